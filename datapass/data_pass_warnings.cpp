// The texts of the data pass's warnings.
#include "datapass/data_pass_warnings.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <numeric>

namespace {

// The number is printed in either case and only exactly 1 takes `one`, so 0 reads as a plural.
// Callers pass whole phrases, verb included, to keep the sentence in agreement: 1 gives "1
// response out of range has", 2 gives "2 responses out of range have".
std::string plural(int64 count, const char* one, const char* more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

// "a, b, c, d, e and N more." for the first namedInWarning of the names.
std::string namedList(const std::vector<std::string>& names) {
  std::string list;
  // With seven names, five are listed and the text ends in "and 2 more."; with exactly five no
  // remainder is added. An empty list would give a lone ".", so callers build a warning only when
  // there is something to name.
  const size_t named = std::min(names.size(), static_cast<size_t>(namedInWarning));
  for (size_t n = 0; n < named; ++n) list += (n > 0 ? ", " : "") + names[n];
  if (names.size() > named) list += " and " + std::to_string(names.size() - named) + " more";
  return list + ".";
}

// The share of `part` in `whole` in percent with one decimal; a share that would show as 0.0
// or 100.0 without being so is told as under 0.1 or over 99.9.
std::string percentOf(int64 part, int64 whole) {
  // Keeps the division below from a zero divisor.
  if (whole <= 0) return "0 %";
  const double share = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  // The limits are where "%.1f" would round to 0.0 or 100.0: 1 of 3000 is 0.033 and reads "under
  // 0.1 %", 2999 of 3000 is 99.967 and reads "over 99.9 %". A part of exactly 0 or exactly the
  // whole passes both tests and prints as "0.0 %" or "100.0 %".
  if (part > 0 && share < 0.05) return "under 0.1 %";
  if (part < whole && share >= 99.95) return "over 99.9 %";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", share);
  return text;
}

// The warning of `count` records out of range in the field `field`, numbered 1 to `last`.
JobWarning outOfRangeWarning(int32 count, const char* field, int last,
                             const std::vector<int32>& firstLines, const DataPassCounts& counts,
                             const JobSettings& settings) {
  std::vector<std::string> lines;
  for (const int32 line : firstLines) lines.push_back(std::to_string(line));
  std::string where = lines.empty() ? "in" : lines.size() == 1 ? "on line " : "on lines ";
  for (size_t n = 0; n < lines.size(); ++n) where += (n > 0 ? ", " : "") + lines[n];
  // `count` covers all the records while `firstLines` holds just the first few: 8 records with 5
  // kept lines end in "and 3 more".
  if (!lines.empty() && count > static_cast<int32>(lines.size())) {
    where += " and " + std::to_string(count - static_cast<int32>(lines.size())) + " more";
  }
  if (!lines.empty()) where += " of";
  // The first part ends in a comma because the second continues the same sentence. A negative
  // `last` is shown as 0.
  return {plural(count, "record", "records") + " (" + percentOf(count, counts.totalRecordCount) +
              ") " + (count == 1 ? "has" : "have") + " a " + field + " number outside 1 to " +
              std::to_string(std::max(last, 0)) + ",",
          where + " the data file " + settings.dataFileName + "."};
}

}  // namespace

std::vector<JobWarning> recordCountWarnings(const JobSettings& settings,
                                            const DataPassCounts& counts) {
  std::vector<JobWarning> warnings;
  // The three checks are independent, so a file whose records are all out of range gets this
  // warning and the range warnings too.
  if (counts.validRecordCount == 0) {
    // Totals of 0 and 1 have wordings of their own, since "none of the" needs at least two
    // records. Blank lines count in the total, so a file of blank lines alone is not reported as
    // holding no record.
    warnings.push_back(
        {"no valid record; there is nothing to analyse,",
         counts.totalRecordCount == 0
             ? "the data file " + settings.dataFileName + " holds no record."
         : counts.totalRecordCount == 1
             ? "the one record of the data file " + settings.dataFileName + " is not valid."
             : "none of the " + plural(counts.totalRecordCount, "record", "records") +
                   " of the data file " + settings.dataFileName + " is valid."});
  }
  if (counts.bookletOutOfRangeCount > 0) {
    warnings.push_back(outOfRangeWarning(counts.bookletOutOfRangeCount, "booklet",
                                         settings.bookletCount, counts.firstBookletOutOfRangeLines,
                                         counts, settings));
  }
  if (counts.groupOutOfRangeCount > 0) {
    warnings.push_back(outOfRangeWarning(counts.groupOutOfRangeCount, "group", settings.groupCount,
                                         counts.firstGroupOutOfRangeLines, counts, settings));
  }
  return warnings;
}

std::vector<DataPassWarning> dataPassWarnings(const DataPassCounts& counts) {
  std::vector<DataPassWarning> warnings;
  const std::vector<int64>& outOfRange = counts.outOfRangeResponses;
  // The int64{0} start value sets the type of the sum; a plain 0 would add up in int. An empty
  // vector, when nothing was counted, sums to 0 and gives no warning.
  const int64 responses = std::accumulate(outOfRange.begin(), outOfRange.end(), int64{0});
  if (responses > 0) {
    std::vector<std::string> items;
    // Entry 0 is unused and the index is itself the item number, so the items are named in
    // ascending order.
    for (size_t item = 1; item < outOfRange.size(); ++item) {
      if (outOfRange[item] > 0) items.push_back(std::to_string(item));
    }
    warnings.push_back(
        {plural(responses, "response out of range has", "responses out of range have") +
             " been scored 0,",
         (items.size() == 1 ? "on item " : "on items ") + namedList(items)});
  }
  const std::vector<EstimationFailure>& failures = counts.estimationFailures;
  if (!failures.empty()) {
    std::vector<std::string> records;
    for (const EstimationFailure& failure : failures) {
      // A record is named by its line number in the data file, not by its number among the person
      // records, followed by the estimator's status, as in "12 (code 3)".
      records.push_back(std::to_string(failure.recordNumber) + " (code " +
                        std::to_string(failure.status) + ")");
    }
    warnings.push_back({"the Warm estimate failed for " +
                            plural(static_cast<int64>(failures.size()), "record,", "records,"),
                        (records.size() == 1 ? "record " : "records ") + namedList(records)});
  }
  return warnings;
}

std::vector<JobWarning> jobFileWarnings(const JobSettings& settings) {
  std::vector<JobWarning> warnings;
  for (const JobSettings::IgnoredValues& ignored : settings.ignoredValues) {
    std::string values;
    for (const std::string& value : ignored.values) values += (values.empty() ? "" : " ") + value;
    warnings.push_back(
        {"line " + std::to_string(ignored.line) +
             " of the job definition file holds more values than are read from it;",
         "ignored: " + values +
             (ignored.decimalComma ? " (a comma separates two values: a decimal takes a point)."
                                   : ".")});
  }
  // These go last, after the warnings about surplus values, to keep the order the header promises.
  warnings.insert(warnings.end(), settings.inputFileWarnings.begin(),
                  settings.inputFileWarnings.end());
  return warnings;
}

std::vector<std::string> warningReportLines(const DataPassWarning& warning) {
  // The 15 spaces match the width of "   ***WARNING: ", so the second line starts right under the
  // first one's text. A tight warning has no space after the colon, and its text starts one column
  // further left.
  return {std::string("   ***WARNING:") + (warning.tight ? "" : " ") + warning.what,
          std::string(15, ' ') + warning.where};
}

std::vector<JobWarning> settingWarnings(const JobSettings& settings) {
  std::vector<JobWarning> warnings;
  const std::string file = " of the job definition file " + settings.jobFileName;
  // The test and the text both need MINSC as the job file gave it: had it already been replaced by
  // 1, no warning would appear. The closing `true` marks the warning as tight.
  if (settings.MINSC < 1) {
    warnings.push_back({"the variable MINSC is out of range and has been set to 1",
                        "MINSC is " + std::to_string(settings.MINSC) + " on line 4" + file + ".",
                        true});
  }
  // Having no codes matters only when MAXEXCL is above 0; with MAXEXCL at 0 nothing is reported.
  if (settings.MAXEXCL > 0 && settings.exclusionCodeCount == 0) {
    warnings.push_back({"no codes for exclusion of item responses were provided.",
                        "No records can be excluded: line 3" + file +
                            " gives no codes, and MAXEXCL is " + std::to_string(settings.MAXEXCL) +
                            "."});
  }
  return warnings;
}

std::vector<std::string> warningConsoleLines(const std::vector<JobWarning>& warnings) {
  std::vector<std::string> lines;
  // Each warning gives two lines, kept together and in the order passed in.
  for (const JobWarning& warning : warnings) {
    lines.push_back(std::string(" ***WARNING:") + (warning.tight ? "" : " ") + warning.what);
    lines.push_back("    " + warning.where);
  }
  return lines;
}
