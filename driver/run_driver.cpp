// One run of the program: the steps of the run in order, the abort path and the status line.
#include "driver/run_driver.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/categorization_driver.h"
#include "datapass/data_file.h"
#include "datapass/data_pass.h"
#include "datapass/person_record.h"
#include "datapass/run_summary.h"
#include "driver/command_line.h"
#include "driver/extra_outputs.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/booklet_file.h"
#include "setup/file_checks.h"
#include "setup/item_file.h"
#include "setup/job_definition.h"
#include "setup/label_file.h"
#include "setup/record_layout.h"

namespace {

// Standard output and standard error as line writers, so that every console line ends with
// CR LF like every other line the program writes, and the prompt can leave its line open.
class Console {
 public:
  // The prompt for the job definition file name, with no line end; flushed so that it shows
  // before the answer is read.
  void prompt() {
    static const recordio::Layout layout =
        recordio::parseLayout("(\" Name of Job Definition File (incl. path) = \",$)");
    out_.write(layout, {});
    std::fflush(stdout);
  }

  // Lines on standard output (messages).
  void message(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) writeText(out_, line);
    std::fflush(stdout);
  }

  // The status line on standard error, after everything written to standard output.
  void status(std::string_view text) {
    std::fflush(stdout);
    writeText(err_, text);
    std::fflush(stderr);
  }

 private:
  static void writeText(recordio::LineWriter& writer, std::string_view text) {
    static const recordio::Layout layout = recordio::parseLayout("(A)");
    const recordio::OutputValue values[] = {text};
    writer.write(layout, values);
  }

  recordio::FileSink outSink_{stdout};
  recordio::FileSink errSink_{stderr};
  recordio::LineWriter out_{outSink_};
  recordio::LineWriter err_{errSink_};
};

const char* const nameTooLong =
    " ***Error: the name of the job definition file is longer than 255 characters";

// The name blank padded to 255 characters. A longer name (trailing blanks aside) is refused:
// cut, it could name another file.
std::string paddedName(std::string_view name) {
  const size_t end = name.find_last_not_of(' ');
  if (end != std::string_view::npos && end >= static_cast<size_t>(fileNameLength)) {
    throw JobError(nameTooLong);
  }
  std::string text(name.substr(0, std::min<size_t>(name.size(), fileNameLength)));
  text.resize(fileNameLength, ' ');
  return text;
}

// One whole line from standard input, without its line end (and a CR before it). Only what a
// name can hold is kept: beyond it the line may go on with blanks, and anything else ends the
// run, so that an endless input (a device) is not read for ever.
std::string readAnswer() {
  std::string line;
  int c = std::getchar();
  if (c == EOF) {
    throw JobError(
        " ***Error: end of standard input; expected the name of the job definition file");
  }
  while (c != EOF && c != '\n') {
    // Room for the name and the CR of a CR LF line end.
    if (line.size() <= static_cast<size_t>(fileNameLength)) {
      line.push_back(static_cast<char>(c));
    } else if (c != ' ' && c != '\r') {
      throw JobError(nameTooLong);
    }
    c = std::getchar();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The job definition file name: the first argument, or the answer to the prompt.
void obtainJobFileName(RunState& run, const CommandLine& commandLine, Console& console) {
  if (commandLine.jobFileName) {
    run.jobFileName = paddedName(*commandLine.jobFileName);
    return;
  }
  console.prompt();
  run.jobFileName = paddedName(readAnswer());
}

// The job definition file, which must exist; its reader checks the input files it names.
void readJob(RunState& run) {
  requireExistingFile(run.jobFileName);
  run.settings = readJobDefinition(run.jobFileName);
}

// The three catalogue files, in this order, each closed before the next is opened; the booklet
// reader also derives the booklet tables and, for six layout numbers, builds the layout text.
void readCatalogues(RunState& run) {
  run.labels = readLabelFile(run.settings);
  run.items = readItemFile(run.settings);
  run.booklets = readBookletFile(run.settings, run.items);
}

// The trial of the data record layout, which fixes how many characters of a data line are read.
void tryLayout(RunState& run) {
  RecordLayout trial = tryRecordLayout(run.settings.recordFormat, run.settings.responseFieldCount);
  run.recordLayout = std::move(trial.layout);
  run.settings.recordLength = trial.recordLength;
}

// A text file that the run writes (the report file, the listing file), created or replaced,
// with its lines going through one line writer. Closing it is part of writing it: a failure to
// flush the last lines (a full disk) is an error like a failed write.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Creates the file `name` (trimmed), which messages call `role` followed by the name.
  void create(const std::string& name, const std::string& role) {
    description_ = role + trimmed(name);
    file_ = std::fopen(trimmed(name).c_str(), "wb");
    if (file_ == nullptr) throw JobError(" ***Error: cannot create " + description_);
    sink_ = std::make_unique<recordio::FileSink>(file_);
    writer_ = std::make_unique<recordio::LineWriter>(*sink_);
  }

  bool isOpen() const { return file_ != nullptr; }
  recordio::LineSink& sink() { return *sink_; }
  recordio::LineWriter& writer() { return *writer_; }

  // Flushes and closes the file; throws naming it when that fails.
  void close() {
    if (file_ == nullptr) return;
    const bool failed = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed || !closed) throw JobError(" ***Error while writing " + description_);
  }

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<recordio::FileSink> sink_;
  std::unique_ptr<recordio::LineWriter> writer_;
  std::string description_;
};

// Reads the open data file into the scratch file, with the listing file under record layout
// code -1; after the pass both files are closed and the scratch file is rewound for the
// analysis. Returns the counts of the pass.
DataPassCounts passData(RunState& run, DataFile& data, ScratchFile& scratch,
                        ExtraOutputs& outputs) {
  OutputFile listing;
  if (run.settings.recordLayoutCode == -1) listing.create(listingFileName, "file ");
  const DataPassCounts counts =
      runDataPass(run.settings, run.items, run.booklets, run.recordLayout, data, scratch,
                  listing.isOpen() ? &listing.sink() : nullptr, outputs.recordDetails());
  listing.close();
  data.close();
  scratch.rewind();
  return counts;
}

// Writes the report: the opening block, the analysis of every categorization and the closing
// block. The scratch file is closed, and with it deleted, before the report file is closed.
void writeReport(RunState& run, ScratchFile& scratch, const DataPassCounts& counts,
                 ExtraOutputs& outputs) {
  OutputFile report;
  report.create(run.settings.reportFileName, "the report file ");
  writeRunSummary(report.writer(), run.settings, counts);

  // The analysis of every categorization rereads the scratch file (rewound) once per
  // categorization, with MINSC as the opening block corrected it.
  analyseCategorizations(run.settings, run.labels, run.items, run.booklets, counts.validRecordCount,
                         scratch, report.writer(), outputs.observer());

  // One reading of the clock for the report and the optional outputs.
  const float elapsed = elapsedSeconds(run.clockStart, secondsSinceMidnight());
  const CalendarTime date = localCalendarTime();
  writeRunClosingAt(report.writer(), run.settings.reportFileName, elapsed, date);
  scratch.close();
  report.close();
  outputs.finish(counts, elapsed, date);
}

// The data pass and the report. The files of the pass are opened in the order data file,
// scratch file, listing file; the scratch file lives on to the end of the report.
//
// The optional outputs asked for on the command line are set up before the data pass, so that
// a file that cannot be written costs no time; they take their names once the report is done.
void passDataAndReport(RunState& run, const CommandLine& commandLine) {
  ExtraOutputs outputs(commandLine.personsFileName, commandLine.htmlFileName);
  outputs.open(run.settings, run.labels);
  DataFile data(maxRecordLength);
  data.open(run.settings.dataFileName);
  ScratchFile scratch;
  const DataPassCounts counts = passData(run, data, scratch, outputs);
  writeReport(run, scratch, counts, outputs);
}

const char* const outOfMemory = " ***Error: not enough memory for the tables of this job";

// The abort path: the lines that explain the failure, then the status line. Returns the exit
// status of an aborted run.
int abortRun(Console& console, const std::vector<std::string>& lines) {
  console.message(lines);
  console.status(" Program aborted.");
  return 1;
}

}  // namespace

int runProgram(int argc, char** argv) {
  Console console;
  RunState run;
  // The steps of a run, in order; each completes before the next begins, and the first failure
  // ends the run by the abort path. The clock starts once the name is known, so that the time
  // spent at the prompt does not count.
  try {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    obtainJobFileName(run, commandLine, console);
    run.clockStart = secondsSinceMidnight();
    readJob(run);
    readCatalogues(run);
    tryLayout(run);
    passDataAndReport(run, commandLine);
  } catch (const JobError& error) {
    return abortRun(console, error.lines());
  } catch (const std::bad_alloc&) {
    return abortRun(console, {outOfMemory});
  } catch (const std::length_error&) {
    // A table larger than the library can size is out of reach in the same way.
    return abortRun(console, {outOfMemory});
  } catch (const std::exception& error) {
    return abortRun(console, {std::string(" ***Error: ") + error.what()});
  }
  console.status(" Program successful.");
  return 0;
}
