// One run of the program: the steps of the run in order, the abort path and the status line.
#include "setup/run_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/booklet_file.h"
#include "setup/file_checks.h"
#include "setup/item_file.h"
#include "setup/job_definition.h"
#include "setup/label_file.h"
#include "setup/record_layout.h"

namespace {

constexpr float secondsPerDay = 86400.0f;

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

std::string paddedName(std::string_view name) {
  std::string text(name.substr(0, std::min<size_t>(name.size(), fileNameLength)));
  text.resize(fileNameLength, ' ');
  return text;
}

// One whole line from standard input, without its line end (and a CR before it).
std::string readAnswer() {
  std::string line;
  int c = std::getchar();
  if (c == EOF) {
    throw JobError(" ***Error: end of standard input; expected the name of the job definition file");
  }
  while (c != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The job definition file name: the first argument, or the answer to the prompt.
void obtainJobFileName(RunState& run, int argc, char** argv, Console& console) {
  if (argc >= 2 && argv[1] != nullptr) {
    run.jobFileName = paddedName(argv[1]);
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

const char* const outOfMemory = " ***Error: not enough memory for the tables of this job";

// The abort path: the lines that explain the failure, then the status line. Returns the exit
// status of an aborted run.
int abortRun(Console& console, const std::vector<std::string>& lines) {
  console.message(lines);
  console.status(" Program aborted.");
  return 1;
}

}  // namespace

float secondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const double fraction =
      std::chrono::duration<double>(sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch))
          .count();
  return static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + fraction);
}

float elapsedSeconds(float start, float now) {
  const float elapsed = now - start;
  return elapsed < 0.0f ? elapsed + secondsPerDay : elapsed;
}

int runProgram(int argc, char** argv) {
  Console console;
  RunState run;
  // The steps of a run, in order; each completes before the next begins, and the first failure
  // ends the run by the abort path. The clock starts once the name is known, so that the time
  // spent at the prompt does not count.
  try {
    obtainJobFileName(run, argc, argv, console);
    run.clockStart = secondsSinceMidnight();
    readJob(run);
    readCatalogues(run);
    tryLayout(run);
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
