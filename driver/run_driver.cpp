// One run of the program: the steps of the run in order, the abort path and the status line.
#include "driver/run_driver.h"

#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_warnings.h"
#include "analysis/categorization_driver.h"
#include "datapass/data_file.h"
#include "datapass/data_pass.h"
#include "datapass/data_pass_warnings.h"
#include "datapass/person_record.h"
#include "datapass/run_summary.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/data_pass_options.h"
#include "driver/extra_outputs.h"
#include "driver/guarded_files.h"
#include "driver/output_file.h"
#include "driver/progress_line.h"
#include "driver/weighted_run.h"
#include "recordio/job_error.h"
#include "recordio/job_warning.h"
#include "recordio/layout.h"
#include "setup/file_checks.h"
#include "setup/item_covariance.h"
#include "setup/job.h"

namespace {

// The job definition file name: the first argument, or the answer to the prompt.
std::string obtainJobFileName(const CommandLine& commandLine, Console& console) {
  if (commandLine.jobFileName) return checkedJobFileName(*commandLine.jobFileName);
  console.prompt();
  return checkedJobFileName(readJobFileNameAnswer());
}

// The report file and the listing file are written beside their names and renamed over them
// when complete, so that an earlier report survives a run that fails or is killed.
OutputFile reportFile(const JobSettings& settings) {
  return OutputFile("the report file", settings.reportFileName,
                    OutputFile::Placement::RenamedWhenComplete);
}

// Ends the run as an error when --strict asks for it and there are warnings: the warnings, then
// the error line. Called before any output file takes its name, so that none is replaced.
void refuseWarnings(const CommandLine& commandLine, const std::vector<JobWarning>& warnings) {
  if (!commandLine.strict || warnings.empty()) return;
  std::vector<std::string> lines = warningConsoleLines(warnings);
  lines.push_back(" ***Error: the run has " + std::to_string(warnings.size()) +
                  (warnings.size() == 1 ? " warning" : " warnings") +
                  " and --strict ends it; no output file has been written");
  throw JobError(lines);
}

// The warnings known before the data pass: of the job definition file (values it ignored, the
// input files' names), of the booklets (a category without items) and of the settings.
std::vector<JobWarning> setupWarnings(const JobSettings& settings,
                                      const std::vector<JobWarning>& booklets) {
  std::vector<JobWarning> warnings = jobFileWarnings(settings);
  warnings.insert(warnings.end(), booklets.begin(), booklets.end());
  for (JobWarning& warning : settingWarnings(settings)) warnings.push_back(std::move(warning));
  return warnings;
}

// A run ended by too many failed estimates: the report file holds only their diagnosis, and
// it alone takes its name.
[[noreturn]] void reportFailures(const JobSettings& settings, OutputFile& report,
                                 const TooManyEstimationFailures& failures, GuardedFiles& guarded) {
  try {
    if (!writeFailureDiagnosis(report.sink(), failures.failures())) {
      throw JobError(" ***Error while writing the report file " + settings.reportFileName);
    }
    commitOutputs({&report}, guarded);
  } catch (const JobError& error) {
    std::vector<std::string> lines = failures.lines();
    lines.insert(lines.end(), error.lines().begin(), error.lines().end());
    throw JobError(lines);
  }
  throw JobError(failures.lines());
}

// Whether the outputs asked for show the items' deviations inside the categories: the web page
// and the group tests do (not the weighted group tests of --person-variables). Only then do
// the scratch records carry the items' scores.
bool showsItemDeviations(const CommandLine& commandLine) {
  return !commandLine.outputFiles[OptionalOutput::html].empty() ||
         (!commandLine.outputFiles[OptionalOutput::groups].empty() &&
          commandLine.personVariables.fileName.empty());
}

// The largest response category of any item: the width of the items' scores on the scratch
// file.
int16 largestItemScore(const ItemTable& items) {
  int16 largest = 0;
  for (size_t item = 1; item < items.maxScore.size(); ++item) {
    largest = std::max(largest, items.maxScore[item]);
  }
  return largest;
}

// Reads the open data file into the scratch file, with the listing file under record layout
// code -1; after the pass the data file is closed, the listing's writes are checked (it takes
// its name with the report) and the scratch file is rewound for the analysis. Returns the
// counts of the pass.
DataPassCounts passData(const Job& job, DataFile& data, ScratchFile& scratch, OutputFile& listing,
                        OutputFile& report, ExtraOutputs& outputs, const DataPassOptions& options,
                        GuardedFiles& guarded, WeightedRun* weighted) {
  RecordDetailsSink* details = outputs.recordDetails();
  if (weighted != nullptr) details = weighted->recordDetails(details);
  if (job.settings.recordLayoutCode == -1) listing.create(guarded);
  DataPassCounts counts;
  try {
    counts = runDataPass(job.settings, job.items, job.booklets, job.recordLayout, data, scratch,
                         listing.isOpen() ? &listing.sink() : nullptr, details, options);
  } catch (const TooManyEstimationFailures& failures) {
    reportFailures(job.settings, report, failures, guarded);
  }
  listing.finishWriting();
  data.close();
  scratch.rewind();
  if (weighted != nullptr) weighted->join(job.settings.groupCount);
  return counts;
}

// Copies the lines held in memory to the report. Throws JobError naming the report file when
// it refuses one.
void copyLines(const recordio::RecordingSink& lines, OutputFile& report) {
  for (const std::string& line : lines.lines()) {
    if (!report.sink().put(line) || !report.sink().endLine()) {
      throw JobError(" ***Error while writing the report file " + report.name());
    }
  }
}

// Writes the report: the opening block, the analysis of every categorization and the closing
// block; then the rest of the optional outputs, and every file of the run takes its name. The
// analysis is held in memory until it is done, since the opening block warns of what it found.
// The scratch file is closed, and with it deleted, before the report file takes its name.
// Returns every warning of the run, in the order of the opening block.
std::vector<JobWarning> writeReport(
    const Job& job, float clockStart, ScratchFile& scratch, OutputFile& report, OutputFile& listing,
    const DataPassCounts& counts, std::vector<JobWarning> analysisWarnings,
    const CommandLine& commandLine, ExtraOutputs& outputs, ProgressLine* progress,
    GuardedFiles& guarded, const ItemCovariance* itemCovariance, const WeightedRun* weighted) {
  const Model2Expectations method =
      commandLine.model2Expectations.value_or(Model2Expectations::mixture);
  const AbilityDistributionForm form =
      commandLine.abilityDistribution.value_or(AbilityDistributionForm::histogram);
  const AnalysisSpread spread = analysisSpread(commandLine);
  // The analysis of every categorization rereads the scratch file (rewound) once per
  // categorization.
  AnalysisOptions options;
  options.model2Expectations = method;
  options.abilityDistribution = form;
  options.dataPass = &counts;
  options.threads = spread.threads;
  options.blockRecords = spread.blockRecords;
  options.itemCovariance = itemCovariance;
  options.itemDeviations = showsItemDeviations(commandLine);
  recordio::RecordingSink sections;
  recordio::LineWriter sectionWriter(sections);
  const AnalysisCounts analysed = analyseCategorizations(
      job.settings, job.labels, job.items, job.booklets, counts.validRecordCount, scratch,
      sectionWriter, outputs.observer(), options, progress);
  // Nothing more to show: the line goes before the optional outputs reach standard output.
  if (progress != nullptr) progress->clear();

  for (JobWarning& warning :
       dispositionWarnings(job.labels, counts.validRecordCount, analysed.dispositions)) {
    analysisWarnings.push_back(std::move(warning));
  }
  analysisWarnings.insert(analysisWarnings.end(), analysed.fitWarnings.begin(),
                          analysed.fitWarnings.end());
  std::vector<JobWarning> warnings = runSummaryWarnings(job.settings, counts, analysisWarnings);
  refuseWarnings(commandLine, warnings);

  std::vector<std::string> settingLines =
      model2ExpectationLines(job.settings, method, form, counts);
  if (weighted != nullptr) settingLines.push_back(weighted->reportLine());
  writeRunSummary(report.writer(), job.settings, counts, settingLines, analysisWarnings);
  copyLines(sections, report);

  // One reading of the clock for the report and the optional outputs.
  const float elapsed = elapsedSeconds(clockStart, secondsSinceMidnight());
  const CalendarTime date = localCalendarTime();
  writeRunClosingAt(report.writer(), job.settings.reportFileName, elapsed, date);
  outputs.writeLast(counts, analysisWarnings, elapsed, date);
  scratch.close();
  std::vector<OutputFile*> files = {&report, &listing};
  for (OutputFile* file : outputs.files()) files.push_back(file);
  commitOutputs(files, guarded);
  return warnings;
}

// The data pass and the report. The files of the pass are opened in the order data file,
// scratch file, listing file; the scratch file lives on to the end of the report.
//
// The report and the optional outputs asked for on the command line are set up before the data
// pass, so that a file that cannot be written costs no time; they take their names once the
// report is done. With --strict, the warnings known so far end the run before the data pass,
// after it and after the analysis. `threadsRunning` tells, for the message of a lack of memory,
// how many threads work. Returns every warning of the run.
std::vector<JobWarning> passDataAndReport(const Job& job, float clockStart,
                                          const CommandLine& commandLine, ProgressLine* progress,
                                          int& threadsRunning) {
  std::vector<JobWarning> analysisWarnings =
      bookletWarnings(job.settings, job.labels, job.booklets);
  refuseWarnings(commandLine, setupWarnings(job.settings, analysisWarnings));
  const std::unique_ptr<WeightedRun> weighted = weightedRun(commandLine, job.settings);
  // The covariance of the item parameters is read with the job, before any output is made; a
  // matrix of 0 leaves the parameters known, and every output as without it.
  std::vector<JobFile> inputs = jobFiles(job.settings);
  std::optional<ItemCovariance> itemCovariance;
  if (!commandLine.itemCovarianceFileName.empty()) {
    itemCovariance =
        readItemCovariance(commandLine.itemCovarianceFileName, job.items, job.settings.modelCode);
    inputs.push_back({"item covariance file", commandLine.itemCovarianceFileName, true});
    if (itemCovariance->isZero()) itemCovariance.reset();
  }
  if (weighted != nullptr) {
    inputs.push_back({"person-variables file", commandLine.personVariables.fileName, true});
  }
  GuardedFiles guarded(inputs);
  OutputFile report = reportFile(job.settings);
  report.create(guarded);
  ExtraOutputs outputs(commandLine.outputFiles);
  outputs.setAdjustment(commandLine.adjust.value_or(PAdjustment::holm));
  outputs.setWeighting(weighted.get());
  outputs.open(job.settings, job.labels, guarded);
  DataFile data(maxRecordLength);
  data.open(job.settings.dataFileName);
  ScratchFile scratch;
  if (showsItemDeviations(commandLine)) scratch.keepItemScores(largestItemScore(job.items));
  OutputFile listing("file", listingFileName, OutputFile::Placement::RenamedWhenComplete);
  DataPassOptions options = dataPassOptions(commandLine);
  options.progress = progress;
  threadsRunning = options.threads;
  const DataPassCounts counts =
      passData(job, data, scratch, listing, report, outputs, options, guarded, weighted.get());
  refuseWarnings(commandLine, runSummaryWarnings(job.settings, counts, analysisWarnings));
  threadsRunning = analysisSpread(commandLine).threads;
  std::vector<JobWarning> warnings = writeReport(
      job, clockStart, scratch, report, listing, counts, std::move(analysisWarnings), commandLine,
      outputs, progress, guarded, itemCovariance ? &*itemCovariance : nullptr, weighted.get());
  threadsRunning = 1;
  return warnings;
}

// The lines of a run that ran out of memory. Every thread of the data pass and of the analysis
// holds tables of its own, so that fewer threads may fit where many did not.
std::vector<std::string> outOfMemory(int threadsRunning) {
  std::vector<std::string> lines = {" ***Error: not enough memory for the tables of this job"};
  if (threadsRunning > 1) {
    lines.push_back(" The run had " + std::to_string(threadsRunning) +
                    " threads working; with --threads 1 it needs the least memory.");
  }
  return lines;
}

// The abort path: the progress line removed, the lines that explain the failure, then the status
// line. Returns the exit status of an aborted run.
int abortRun(Console& console, ProgressLine* progress, const std::vector<std::string>& lines) {
  if (progress != nullptr) progress->clear();
  console.message(lines);
  console.status(" Program aborted.");
  return 1;
}

}  // namespace

int runProgram(int argc, char** argv) {
  // Beyond a file-size limit a write fails as on a full disk, and the run ends by the abort
  // path with a message naming the file, instead of being killed without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // The threads of the analysis allocate little, and seldom; an arena of the allocator for each
  // would take 64 MB of address space apiece, which a limit on it may not leave.
  mallopt(M_ARENA_MAX, 2);
  // With the per-person results on standard output, the messages keep off it.
  Console console(asksForPersonsOnStandardOutput(argc, argv) ? Console::Messages::onStandardError
                                                             : Console::Messages::onStandardOutput);
  std::unique_ptr<ProgressLine> progress;
  std::vector<JobWarning> warnings;
  int threadsRunning = 1;
  // The steps of a run, in order; each completes before the next begins, and the first failure
  // ends the run by the abort path. The clock starts once the name is known, so that the time
  // spent at the prompt does not count.
  try {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // A request for a text is not a run: the text alone, and no status line.
    if (commandLine.request == CommandLine::Request::Help) {
      Console().message(helpText());
      return 0;
    }
    if (commandLine.request == CommandLine::Request::Version) {
      Console().message({versionLine()});
      return 0;
    }
    const std::string jobFileName = obtainJobFileName(commandLine, console);
    const float clockStart = secondsSinceMidnight();
    progress = ProgressLine::onStandardError();
    const Job job = loadJob(jobFileName);
    warnings = passDataAndReport(job, clockStart, commandLine, progress.get(), threadsRunning);
  } catch (const JobError& error) {
    return abortRun(console, progress.get(), error.lines());
  } catch (const std::bad_alloc&) {
    return abortRun(console, progress.get(), outOfMemory(threadsRunning));
  } catch (const std::length_error&) {
    // A table larger than the library can size is out of reach in the same way.
    return abortRun(console, progress.get(), outOfMemory(threadsRunning));
  } catch (const std::exception& error) {
    return abortRun(console, progress.get(), {std::string(" ***Error: ") + error.what()});
  }
  if (progress != nullptr) progress->clear();
  // The files are written: what makes their results doubtful comes last, before the status.
  console.message(warningConsoleLines(warnings));
  console.status(" Program successful.");
  return 0;
}
