// One run of the program: the steps of the run in order, the abort path and the status line.
#include "driver/run_driver.h"

#include <csignal>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/categorization_driver.h"
#include "datapass/data_file.h"
#include "datapass/data_pass.h"
#include "datapass/person_record.h"
#include "datapass/run_summary.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/data_pass_options.h"
#include "driver/extra_outputs.h"
#include "driver/guarded_files.h"
#include "driver/output_file.h"
#include "driver/progress_line.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"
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

// A run ended by too many failed estimates: the report file holds only their diagnosis, and
// it alone takes its name.
[[noreturn]] void reportFailures(const JobSettings& settings,
                                 const TooManyEstimationFailures& failures, GuardedFiles& guarded) {
  OutputFile report = reportFile(settings);
  try {
    report.create(guarded);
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

// Reads the open data file into the scratch file, with the listing file under record layout
// code -1; after the pass the data file is closed, the listing's writes are checked (it takes
// its name with the report) and the scratch file is rewound for the analysis. Returns the
// counts of the pass.
DataPassCounts passData(const Job& job, DataFile& data, ScratchFile& scratch, OutputFile& listing,
                        ExtraOutputs& outputs, const DataPassOptions& options,
                        GuardedFiles& guarded) {
  if (job.settings.recordLayoutCode == -1) listing.create(guarded);
  DataPassCounts counts;
  try {
    counts =
        runDataPass(job.settings, job.items, job.booklets, job.recordLayout, data, scratch,
                    listing.isOpen() ? &listing.sink() : nullptr, outputs.recordDetails(), options);
  } catch (const TooManyEstimationFailures& failures) {
    reportFailures(job.settings, failures, guarded);
  }
  listing.finishWriting();
  data.close();
  scratch.rewind();
  return counts;
}

// Writes the report: the opening block, the analysis of every categorization and the closing
// block; then the rest of the optional outputs, and every file of the run takes its name. The
// scratch file is closed, and with it deleted, before the report file takes its name.
void writeReport(const Job& job, float clockStart, ScratchFile& scratch, OutputFile& listing,
                 const DataPassCounts& counts, Model2Expectations method,
                 const AnalysisSpread& spread, ExtraOutputs& outputs, ProgressLine* progress,
                 GuardedFiles& guarded) {
  OutputFile report = reportFile(job.settings);
  report.create(guarded);
  writeRunSummary(report.writer(), job.settings, counts,
                  model2ExpectationLines(job.settings, method, counts));

  // The analysis of every categorization rereads the scratch file (rewound) once per
  // categorization.
  AnalysisOptions options;
  options.model2Expectations = method;
  options.dataPass = &counts;
  options.threads = spread.threads;
  options.blockRecords = spread.blockRecords;
  analyseCategorizations(job.settings, job.labels, job.items, job.booklets, counts.validRecordCount,
                         scratch, report.writer(), outputs.observer(), options, progress);
  // Nothing more to show: the line goes before the optional outputs reach standard output.
  if (progress != nullptr) progress->clear();

  // One reading of the clock for the report and the optional outputs.
  const float elapsed = elapsedSeconds(clockStart, secondsSinceMidnight());
  const CalendarTime date = localCalendarTime();
  writeRunClosingAt(report.writer(), job.settings.reportFileName, elapsed, date);
  outputs.writeLast(counts, elapsed, date);
  scratch.close();
  std::vector<OutputFile*> files = {&report, &listing};
  for (OutputFile* file : outputs.files()) files.push_back(file);
  commitOutputs(files, guarded);
}

// The data pass and the report. The files of the pass are opened in the order data file,
// scratch file, listing file; the scratch file lives on to the end of the report.
//
// The optional outputs asked for on the command line are set up before the data pass, so that
// a file that cannot be written costs no time; they take their names once the report is done.
// `threadsRunning` tells, for the message of a lack of memory, how many threads work.
void passDataAndReport(const Job& job, float clockStart, const CommandLine& commandLine,
                       ProgressLine* progress, int& threadsRunning) {
  GuardedFiles guarded(jobFiles(job.settings));
  ExtraOutputs outputs(commandLine.personsFileName, commandLine.htmlFileName,
                       commandLine.groupsFileName);
  outputs.open(job.settings, job.labels, guarded);
  DataFile data(maxRecordLength);
  data.open(job.settings.dataFileName);
  ScratchFile scratch;
  OutputFile listing("file", listingFileName, OutputFile::Placement::RenamedWhenComplete);
  DataPassOptions options = dataPassOptions(commandLine);
  options.progress = progress;
  threadsRunning = options.threads;
  const DataPassCounts counts = passData(job, data, scratch, listing, outputs, options, guarded);
  const AnalysisSpread spread = analysisSpread(commandLine);
  threadsRunning = spread.threads;
  writeReport(job, clockStart, scratch, listing, counts,
              commandLine.model2Expectations.value_or(Model2Expectations::warmGrid), spread,
              outputs, progress, guarded);
  threadsRunning = 1;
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
  Console console;
  std::unique_ptr<ProgressLine> progress;
  int threadsRunning = 1;
  // The steps of a run, in order; each completes before the next begins, and the first failure
  // ends the run by the abort path. The clock starts once the name is known, so that the time
  // spent at the prompt does not count.
  try {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // A request for a text is not a run: the text alone, and no status line.
    if (commandLine.request == CommandLine::Request::Help) {
      console.message(helpText());
      return 0;
    }
    if (commandLine.request == CommandLine::Request::Version) {
      console.message({versionLine()});
      return 0;
    }
    const std::string jobFileName = obtainJobFileName(commandLine, console);
    const float clockStart = secondsSinceMidnight();
    progress = ProgressLine::onStandardError();
    const Job job = loadJob(jobFileName);
    passDataAndReport(job, clockStart, commandLine, progress.get(), threadsRunning);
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
  console.status(" Program successful.");
  return 0;
}
