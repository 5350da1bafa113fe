// Fuzz target of a whole run of the program: the run driver on a fuzzed job, from the job
// definition file through the data pass and the analysis to the report, the per-person results
// and the web page.
//
// The input is split like the setup target's into job.txt, labels.txt, items.txt,
// booklets.txt and data.txt in a private working folder, and the run is started on job.txt.
// Whatever the files hold, the run must end with exit status 0 and a report that ends with its
// file creation date, or with status 1 after " ***Error" lines (the first ten failed estimates'
// message excepted) and " Program aborted."; no input file may change. Console output goes to a
// file beside the working folder (where no name of the job can reach it) while the run lasts.
//
// With PROFILE_FUZZ_SHOW set, the console of every run is shown (to reproduce a finding).
//
// Jobs whose names leave the working folder are skipped (the report file could be any file of
// the machine), and so are jobs whose tables would pass a budget (see setup_fuzz.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_driver.h"
#include "fuzz_support.h"
#include "recordio/job_error.h"
#include "setup/job_definition.h"

namespace {

constexpr double tableBudget = 64.0 * 1024 * 1024;  // bytes
constexpr double workBudget = 4e6;  // records times categorizations times booklet length

const char* const fileNames[] = {"job.txt", "labels.txt", "items.txt", "booklets.txt", "data.txt"};

// True when the file names of the job (lines 6 to 9 and 11) stay inside the working folder.
bool namesStayInFolder(std::string_view job) {
  size_t start = 0;
  for (int line = 1; line <= 11 && start <= job.size(); ++line) {
    size_t end = job.find('\n', start);
    if (end == std::string_view::npos) end = job.size();
    if (line >= 6 && line != 10 &&
        job.substr(start, end - start).find('/') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

long lineCount(std::string_view text) {
  long lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + 1;
}

// False when the job would take the fuzzer too long or too much memory; such jobs are tested on
// their own. Unreadable jobs pass: their error is what the run should give.
bool withinBudget(std::string_view data) {
  JobSettings settings;
  try {
    settings = readJobDefinition("job.txt");
  } catch (const JobError&) {
    return true;
  }
  const double booklets = std::max<int>(settings.bookletCount, 0) + 1;
  const double items = std::max<int>(settings.itemCount, 0) + 1;
  const double categorizations = std::max<int>(settings.categorizationCount, 0) + 1;
  const double categories = std::max<int>(settings.maxCategoryCount, 0) + 1;
  const double groups = std::max<int>(settings.groupCount, 0) + 1;
  const double tables = 2 * items * categorizations + 2 * booklets * categories * categorizations +
                        2 * booklets * items + 200 * groups * categorizations +
                        64 * std::max<int>(settings.totalCategoryCount, 0);
  const double work = static_cast<double>(lineCount(data)) * categorizations * items;
  return tables <= tableBudget && work <= workBudget;
}

std::string readFile(const std::string& name) {
  std::string text;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::fclose(file);
  }
  return text;
}

const std::string& consoleFile() {
  static const std::string name = std::string(fuzz::WorkFolder::path()) + ".console";
  // Removed at the end; the handler builds the name again, since `name` may be gone by then.
  static const bool removedAtExit =
      std::atexit(
          [] { std::remove((std::string(fuzz::WorkFolder::path()) + ".console").c_str()); }) == 0;
  (void)removedAtExit;
  return name;
}

// Runs the program with standard output and standard error sent to the console file; returns
// the exit status.
int runWithConsoleInFile() {
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(1);
  const int savedErr = ::dup(2);
  const int console = ::open(consoleFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  fuzz::require(savedOut >= 0 && savedErr >= 0 && console >= 0, "the console can be redirected");
  ::dup2(console, 1);
  ::dup2(console, 2);
  ::close(console);
  char program[] = "profile-analysis";
  char job[] = "job.txt";
  char persons[] = "--persons=persons.csv";
  char html[] = "--html=report.html";
  char* argv[] = {program, job, persons, html, nullptr};
  const int status = runProgram(4, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  return status;
}

void checkOutcome(int status, const std::string& console) {
  const std::string_view text(console);
  if (status == 0) {
    fuzz::require(text.ends_with(" Program successful.\r\n"), "a run that succeeds says so");
    // Before the status line, nothing but warnings: a " ***WARNING" line and one beneath it.
    std::string_view warnings = text.substr(0, text.size() - 22);
    while (!warnings.empty()) {
      const size_t first = warnings.find("\r\n");
      const size_t second =
          first == std::string_view::npos ? first : warnings.find("\r\n", first + 2);
      fuzz::require(warnings.starts_with(" ***WARNING") && second != std::string_view::npos &&
                        warnings.substr(first + 2).starts_with("    "),
                    "a run that succeeds says nothing but its warnings first");
      warnings.remove_prefix(second + 2);
    }
    // The report is complete: it ends with the file creation date.
    const std::string report = readFile(readJobDefinition("job.txt").reportFileName);
    const size_t last = report.rfind("\r\n", report.size() >= 2 ? report.size() - 3 : 0);
    fuzz::require(report.ends_with("\r\n") && last != std::string::npos &&
                      report.compare(last + 2, 20, "File creation date: ") == 0,
                  "a successful run leaves a complete report");
    return;
  }
  fuzz::require(status == 1, "an aborted run exits with status 1");
  fuzz::require(text.ends_with(" Program aborted.\r\n"), "an aborted run says so");
  const std::string_view lines = text.substr(0, text.size() - 19);
  fuzz::require(lines.starts_with(" ***Error") || lines.starts_with(" More than 10 errors"),
                "an aborted run explains itself first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::WorkFolder::enter();
  const std::vector<std::string_view> parts =
      fuzz::splitFiles(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  if (!namesStayInFolder(parts[0])) return -1;
  for (const char* output : {"report.txt", "TEMP.DAT", "persons.csv", "report.html"}) {
    std::remove(output);
  }
  for (size_t i = 0; i < parts.size(); ++i) fuzz::writeFile(fileNames[i], parts[i]);
  if (!withinBudget(parts[4])) return -1;

  const int status = runWithConsoleInFile();
  const std::string console = readFile(consoleFile());
  static const bool show = std::getenv("PROFILE_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "exit status %d:\n%s", status, console.c_str());
  checkOutcome(status, console);
  for (size_t i = 0; i < parts.size(); ++i) {
    fuzz::require(readFile(fileNames[i]) == parts[i], "no input file changes");
  }
  return 0;
}
