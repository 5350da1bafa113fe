// The report's opening and closing blocks, each line written with a layout of its own that is
// parsed once, and the clock that times the run.
#include "datapass/run_summary.h"

#include <chrono>
#include <ctime>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "datapass/data_pass_warnings.h"
#include "recordio/job_error.h"

namespace {

// Turns the job's settings, the data pass counts and the warnings into the report's text, from the
// input file names down to the creation date. Layouts are function-local statics, and values are
// handed over as arrays whose order must match the layout's fields. Writing through put turns a
// refused line into a JobError, whereas writeFailureDiagnosis returns false. A run reads
// secondsSinceMidnight at its start and passes that value to writeRunClosing at its end. The
// vectors of recordWarnings and runSummaryWarnings follow the order in which writeRunSummary
// writes, so a change of order there must be made here too.
constexpr float secondsPerDay = 86400.0f;
// Three characters per month without separators, so month m starts at index 3 * (m - 1).
constexpr std::string_view monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

using recordio::OutputValue;

// Writes one layout to the report, or throws naming the report file.
void put(recordio::LineWriter& report, const std::string& reportName,
         const recordio::Layout& layout, std::span<const OutputValue> values,
         std::span<const int> counts = {}) {
  // The counts fill the open repeats (<>) of a layout; layouts without one leave them empty.
  if (!report.write(layout, values, counts)) {
    throw JobError(" ***Error while writing the report file " + reportName);
  }
}

// Writes the report's lines of the warnings.
void putWarnings(recordio::LineWriter& report, const std::string& reportName,
                 std::span<const JobWarning> warnings) {
  static const recordio::Layout line = recordio::parseLayout("(A)");
  for (const JobWarning& warning : warnings) {
    for (const std::string& text : warningReportLines(warning)) {
      // The view points into text, which lives until the end of this pass, after the line has been
      // written.
      const OutputValue values[] = {std::string_view(text)};
      put(report, reportName, line, values);
    }
  }
}

}  // namespace

float secondsSinceMidnight() {
  // Whole seconds and fraction both come from this one reading; two readings could fall on either
  // side of a second and be off by nearly one.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  // What remains after rounding down to a whole second is the fraction, at least 0 and below 1.
  const double fraction = std::chrono::duration<double>(
                              sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch))
                              .count();
  // For example 13:05:09.25 gives 46800 + 300 + 9 + 0.25 = 47109.25. Late in the day a float
  // resolves steps of 1/128 second, enough for the two decimals of the closing block.
  return static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + fraction);
}

float elapsedSeconds(float start, float now) {
  const float elapsed = now - start;
  // A start of 86390 and a now of 15 differ by -86375, which becomes 25 seconds. Only one day is
  // ever added, so the run must be shorter than a day.
  return elapsed < 0.0f ? elapsed + secondsPerDay : elapsed;
}

CalendarTime localCalendarTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::vector<JobWarning> recordWarnings(const JobSettings& settings, const DataPassCounts& counts,
                                       std::span<const JobWarning> laterWarnings) {
  std::vector<JobWarning> warnings = recordCountWarnings(settings, counts);
  for (JobWarning& warning : dataPassWarnings(counts)) warnings.push_back(std::move(warning));
  // These are copied, not moved, because the span gives only const access to the caller's
  // warnings.
  warnings.insert(warnings.end(), laterWarnings.begin(), laterWarnings.end());
  return warnings;
}

std::vector<JobWarning> runSummaryWarnings(const JobSettings& settings,
                                           const DataPassCounts& counts,
                                           std::span<const JobWarning> laterWarnings) {
  std::vector<JobWarning> warnings = jobFileWarnings(settings);
  for (JobWarning& warning : recordWarnings(settings, counts, laterWarnings)) {
    warnings.push_back(std::move(warning));
  }
  // Stands in for the MINSC and exclusion code warnings, which writeRunSummary writes from fixed
  // layouts of its own.
  for (JobWarning& warning : settingWarnings(settings)) warnings.push_back(std::move(warning));
  return warnings;
}

void writeRunSummary(recordio::LineWriter& report, const JobSettings& settings,
                     const DataPassCounts& counts, std::span<const std::string> settingLines,
                     std::span<const JobWarning> laterWarnings) {
  static const recordio::Layout inputFiles = recordio::parseLayout(
      "(\"Job definition file = \",A,/,\"Label file = \",A,/,\"Item and categroy file = \",A)");
  static const recordio::Layout moreInputFiles =
      recordio::parseLayout("(\"Booklet definition file = \",A,/,\"Data file = \",A)");
  static const recordio::Layout recordCounts = recordio::parseCountLayout(
      "(/,\"#Records with booklet number out of range =\",T45,I6,"
      "/,\"#Records with group number out of range =\",T45,I6,"
      "/,\"Number of valid records =\",T45,I6,"
      "/,\"Total number of records =\",T45,I6)");
  static const recordio::Layout userSettings = recordio::parseLayout(
      "(/,\"The following variables are set by the user:\",/,\"   MAXEXCL = \",I0,"
      "/,\"   MINSC = \",I0)");
  static const recordio::Layout minscWarning = recordio::parseLayout(
      "(\"   ***WARNING:the variable MINSC is out of range and has been set to 1\")");
  static const recordio::Layout noCodesWarning = recordio::parseLayout(
      "(\"   ***WARNING: no codes for exclusion of item responses were provided.\","
      "/,\"               No records can be excluded.\")");
  // The empty <> takes its repeat count at the time of writing: with three codes the line ends in
  // three fields of width 3.
  static const recordio::Layout exclusionCodes = recordio::parseCountLayout(
      "(\"Items with responses coded as\",<>I3,/,\"are considered as not-administered.\")");
  static const recordio::Layout formatText =
      recordio::parseLayout("(/,\"The format has been specified by a FORTRAN format: \",A)");
  static const recordio::Layout formatNumbers = recordio::parseLayout(
      "(/,\"The format has been specified by a sequence of 6 numbers:\",6(1X,I0))");

  const std::string& reportName = settings.reportFileName;
  {
    const OutputValue values[] = {settings.jobFileName, settings.labelFileName,
                                  settings.itemFileName};
    put(report, reportName, inputFiles, values);
  }
  {
    const OutputValue values[] = {settings.bookletFileName, settings.dataFileName};
    put(report, reportName, moreInputFiles, values);
  }
  putWarnings(report, reportName, jobFileWarnings(settings));
  {
    // Same order as the four lines of recordCounts; swapping two values would put them under the
    // wrong labels without any error.
    const OutputValue values[] = {
        std::int64_t{counts.bookletOutOfRangeCount}, std::int64_t{counts.groupOutOfRangeCount},
        std::int64_t{counts.validRecordCount}, std::int64_t{counts.totalRecordCount}};
    put(report, reportName, recordCounts, values);
  }
  putWarnings(report, reportName, recordWarnings(settings, counts, laterWarnings));
  {
    // MINSC as read: the correction below does not change what the user is shown.
    const OutputValue values[] = {std::int64_t{settings.MAXEXCL}, std::int64_t{settings.MINSC}};
    put(report, reportName, userSettings, values);
  }
  // A MINSC of 0 is therefore shown as 0 with the warning beneath it, while 1 passes without one.
  if (settings.MINSC < 1) {
    put(report, reportName, minscWarning, {});
  }
  for (const std::string& text : settingLines) {
    static const recordio::Layout line = recordio::parseLayout("(A)");
    const OutputValue values[] = {std::string_view(text)};
    put(report, reportName, line, values);
  }
  // With MAXEXCL at 0 or below, missing codes are not worth a warning.
  if (settings.MAXEXCL > 0 && settings.exclusionCodeCount == 0) {
    put(report, reportName, noCodesWarning, {});
  }
  // Without codes the whole sentence is left out, so the repeat count is at least 1.
  if (settings.exclusionCodeCount > 0) {
    OutputValue values[maxExclusionCodes];
    // The cap keeps the loop inside the array, whatever count the settings carry.
    const int count = std::min<int>(settings.exclusionCodeCount, maxExclusionCodes);
    for (int c = 0; c < count; ++c) values[c] = std::int64_t{settings.exclusionCodes[c]};
    const int repeats[] = {count};
    // Only the filled front of the array is passed, so the number of values equals the repeat
    // count.
    put(report, reportName, exclusionCodes,
        std::span<const OutputValue>(values, static_cast<size_t>(count)), repeats);
  }
  if (settings.formatGiven) {
    const OutputValue values[] = {settings.recordFormat};
    put(report, reportName, formatText, values);
  } else {
    // Six values for the six repeats of formatNumbers, each written after one space.
    OutputValue values[6];
    for (size_t i = 0; i < 6; ++i) values[i] = std::int64_t{settings.layoutNumbers[i]};
    put(report, reportName, formatNumbers, values);
  }
}

void writeRunClosing(recordio::LineWriter& report, const std::string& reportFileName,
                     float clockStart) {
  // Taken before the closing block is written, so the time excludes that writing.
  const float elapsed = elapsedSeconds(clockStart, secondsSinceMidnight());
  writeRunClosingAt(report, reportFileName, elapsed, localCalendarTime());
}

void writeRunClosingAt(recordio::LineWriter& report, const std::string& reportFileName,
                       float elapsed, const CalendarTime& date) {
  static const recordio::Layout time =
      recordio::parseLayout("(/,\"Total computation time =\",F10.2,\" seconds.\")");
  static const recordio::Layout creation = recordio::parseLayout(
      "(/,\"File creation date: \",A3,1X,I0,1X,I4,\" at \",I0,\":\",I0,\":\",I0)");
  {
    const OutputValue values[] = {static_cast<double>(elapsed)};
    put(report, reportFileName, time, values);
  }
  // A month outside 1 to 12 is shown as Jan. Otherwise month 14 would ask for index 39 of a
  // 36-character text, and substr would throw.
  const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  // Month 3 picks index 6, "Mar". I0 pads nothing, so 4 March 2024 at 09:05:07 reads "Mar 4 2024
  // at 9:5:7".
  const OutputValue values[] = {monthNames.substr(static_cast<size_t>(3 * (month - 1)), 3),
                                std::int64_t{date.day},
                                std::int64_t{date.year},
                                std::int64_t{date.hour},
                                std::int64_t{date.minute},
                                std::int64_t{date.second}};
  put(report, reportFileName, creation, values);
}

bool writeFailureDiagnosis(recordio::LineSink& sink, std::span<const EstimationFailure> failures) {
  static const recordio::Layout heading =
      recordio::parseLayout("(/,\"Diagnosis of errors\",/,\" record     code\")");
  // Two right-aligned fields of width 8, so the status ends in column 16, beneath the last letter
  // of "code".
  static const recordio::Layout entry = recordio::parseCountLayout("(2I8)");
  recordio::LineWriter writer(sink);
  // With no failures the heading is still written and the result is true.
  if (!writer.write(heading, {})) return false;
  for (const EstimationFailure& failure : failures) {
    const recordio::OutputValue values[] = {std::int64_t{failure.recordNumber},
                                            std::int64_t{failure.status}};
    // Stops at the first refused line; the lines written before it are not taken back.
    if (!writer.write(entry, values)) return false;
  }
  return true;
}
