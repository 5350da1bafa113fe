// The program on one thread and on many: the report, the per-person results, the group tests,
// the web page and the listing file are the same to the byte for any --threads and any block
// size of the data pass and of the analysis (PROFILE_BLOCK_LINES and PROFILE_BLOCK_RECORDS,
// sizes that divide no file here), and a run that
// fails fails with the same messages, exit status and files left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recordio/line_reader.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// How a run spreads its data pass and its analysis: the --threads argument (empty: the
// default, every core the process may use), PROFILE_BLOCK_LINES and PROFILE_BLOCK_RECORDS
// (empty: not set).
struct Spread {
  std::string threads;
  std::string blockLines;
  std::string blockRecords;
};

const Spread oneThread = {"1", "", ""};
const Spread otherSpreads[] = {{"2", "", ""},    {"2", "7", "13"}, {"4", "100", "1"}, {"", "", ""},
                               {"", "7", "333"}, {"3", "1", ""},   {"1", "", "17"}};

std::string shown(const Spread& spread) {
  const auto or_default = [](const std::string& value) {
    return value.empty() ? std::string("(default)") : value;
  };
  return "--threads " + (spread.threads.empty() ? "(all cores)" : spread.threads) + ", blocks of " +
         or_default(spread.blockLines) + " lines and " + or_default(spread.blockRecords) +
         " records";
}

// What a run left: its console, its exit status and every file of its folder, with the lines
// of the report and the web page that give the time of the run left out.
struct RunTrace {
  std::string out;
  std::string err;
  int status = 0;
  std::map<std::string, std::string> files;
  bool operator==(const RunTrace&) const = default;
};

void PrintTo(const RunTrace& trace, std::ostream* out) {
  *out << "status " << trace.status << ", out " << testing::PrintToString(trace.out) << ", files";
  for (const auto& [name, text] : trace.files) *out << " " << name << " (" << text.size() << ")";
}

class ThreadsRuns {
 protected:
  // Copies the job's folder, runs the program on the job there and returns what it left.
  RunTrace run(const fs::path& jobFolder, const std::string& job, const Spread& spread,
               const std::vector<std::string>& outputs, rlim_t addressSpaceLimit = 0) {
    const fs::path folder = root_ / ("run-" + std::to_string(++runs_));
    fs::copy(jobFolder, folder, fs::copy_options::recursive);
    std::vector<std::string> arguments = {job};
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    if (!spread.threads.empty()) {
      arguments.push_back("--threads");
      arguments.push_back(spread.threads);
    }
    support::RunOptions options{
        .folder = folder, .arguments = arguments, .addressSpaceLimit = addressSpaceLimit};
    if (!spread.blockLines.empty()) {
      options.environment.emplace_back("PROFILE_BLOCK_LINES", spread.blockLines);
    }
    if (!spread.blockRecords.empty()) {
      options.environment.emplace_back("PROFILE_BLOCK_RECORDS", spread.blockRecords);
    }
    const support::RunResult result = support::runProgram(PROFILE_PROGRAM, options);
    RunTrace trace{result.out, result.err, result.status, {}};
    for (const std::string& name : support::fileNames(folder)) {
      trace.files[name] = support::withoutClock(support::readFile(folder / name));
    }
    fs::remove_all(folder);
    return trace;
  }

  // Simulates a job into `name` below the test's folder.
  fs::path simulate(const std::string& name, const std::string& options) {
    const fs::path folder = root_ / name;
    const support::RunResult result = support::runProgram(
        PROFILE_SIMULATOR,
        {.arguments = support::words("--out " + folder.string() + " " + options)});
    EXPECT_EQ(result.status, 0) << result.err;
    return folder;
  }

  // Replaces line `number` (1-based) of the job's data file by what `change` makes of it.
  template <class Change>
  static void changeLine(const fs::path& job, int number, Change change) {
    std::vector<std::string> lines = support::readLines(job / "responses.dat");
    std::string& line = lines.at(static_cast<size_t>(number - 1));
    line = change(line);
    support::writeLines(job / "responses.dat", lines);
  }

  // Line `number` of a simulated job's data becomes a record whose responses are all the
  // exclusion code 9: a failed Warm estimate under model 2.
  static void excludeAll(const fs::path& job, int number) {
    changeLine(job, number, [](std::string line) {
      for (size_t c = 14; c < line.size(); ++c) line[c] = '9';
      return line.size() > 14 ? line : line + " 99999";
    });
  }

  support::TempFolder root_{"threads"};
  int runs_ = 0;
};

class ThreadsTest : public ThreadsRuns, public ::testing::Test {};

// A job whose outputs every spread must give to the byte: an example or golden job, or one the
// simulator makes, with some of its lines made records whose Warm estimate fails.
struct SpreadJob {
  const char* name;
  const char* folder;  // below the source folder; empty: simulated
  const char* job;
  const char* simulation = "";  // the simulator's options
  std::vector<int> failedEstimates = {};
  // A text the report of one thread holds, and a file the run leaves; empty: none.
  const char* reportHolds = "";
  const char* leaves = "";
};

void PrintTo(const SpreadJob& job, std::ostream* out) { *out << job.name; }

const SpreadJob spreadJobs[] = {
    {"quiz_rasch", "examples/knowledge-quiz", "rasch.job"},
    {"quiz_2pl", "examples/knowledge-quiz", "2pl.job"},
    {"edges", "tests/driver/golden/edges", "edges.job"},
    {"edges_2pl", "tests/driver/golden/edges", "edges-2pl.job"},
    // Exclusions and faulty records, the listing file of record layout code -1.
    {"listed",
     "",
     "simulated.job",
     "--seed 7 --records 3001 --exclusion-rate 0.05 --layout-code -1",
     {},
     "",
     "TEMP.DAT"},
    // Responses by item number, a discrimination scale, four categorizations.
    {"scaled", "", "simulated.job",
     "--seed 9 --records 2500 --model 2 --layout-code 1 --scale 1.7 --categorizations 4"},
    // Nine failed estimates, which the run accepts and the report warns of.
    {"failing",
     "",
     "simulated.job",
     "--seed 8 --records 2999 --model 2 --exclusion-rate 0.03",
     {5, 6, 700, 701, 702, 1500, 2200, 2998, 2999},
     "the Warm estimate failed for 9 records"},
};

class ThreadsPerJob : public ThreadsRuns, public ::testing::TestWithParam<SpreadJob> {};

TEST_P(ThreadsPerJob, SameOutputsOnAnyThreadsAndBlockSize) {
  const SpreadJob& job = GetParam();
  fs::path folder = fs::path(PROFILE_SOURCE_DIR) / job.folder;
  if (job.folder[0] == '\0') folder = simulate(job.name, job.simulation);
  for (const int line : job.failedEstimates) excludeAll(folder, line);

  const std::vector<std::string> outputs = {"--persons", "persons.csv", "--html",
                                            "page.html", "--groups",    "groups.csv"};
  const RunTrace serial = run(folder, job.job, oneThread, outputs);
  ASSERT_EQ(serial.err, " Program successful.\r\n");
  ASSERT_TRUE(serial.files.contains("persons.csv"));
  ASSERT_TRUE(serial.files.contains("page.html"));
  ASSERT_TRUE(serial.files.contains("groups.csv"));
  // What the job is there for did happen.
  if (job.reportHolds[0] != '\0') {
    EXPECT_NE(serial.files.at("report.txt").find(job.reportHolds), std::string::npos);
  }
  if (job.leaves[0] != '\0') {
    EXPECT_TRUE(serial.files.contains(job.leaves));
  }
  for (const Spread& spread : otherSpreads) {
    EXPECT_EQ(run(folder, job.job, spread, outputs), serial) << shown(spread);
  }
}

INSTANTIATE_TEST_SUITE_P(ThreadsTest, ThreadsPerJob, ::testing::ValuesIn(spreadJobs),
                         [](const ::testing::TestParamInfo<SpreadJob>& job) {
                           return std::string(job.param.name);
                         });

// A run that fails in its data pass fails at the same line with the same messages, exit status
// and files, on any threads and blocks; block sizes of 7 put the failing line of each case in
// the middle of a block.
TEST_F(ThreadsTest, SameFailureOnAnyThreadsAndBlockSize) {
  struct Case {
    std::string name;
    std::vector<int> failedEstimates;  // lines made records whose estimate fails
    int undecodable;                   // a line whose booklet cannot be decoded; 0: none
    int tooLong;                       // a line longer than any line may be; 0: none
    std::string out;                   // of the serial run, in part
  };
  const Case cases[] = {
      {"the eleventh failed estimate, then an undecodable line",
       {3, 4, 10, 11, 12, 20, 21, 30, 31, 40, 45, 46},
       60,
       0,
       " More than 10 errors in computing Warm estimate"},
      {"an undecodable line after failed estimates", {3, 11, 19, 25}, 38, 0, "line 38:"},
      {"a line too long after failed estimates, then an undecodable line",
       {2, 9},
       90,
       52,
       "line 52: the line is longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path job = simulate("failures", "--seed 11 --records 200 --model 2");
    for (const int line : c.failedEstimates) excludeAll(job, line);
    if (c.undecodable != 0) {
      changeLine(job, c.undecodable, [](std::string line) {
        line.at(10) = 'x';  // the booklet number's second column
        return line;
      });
    }
    if (c.tooLong != 0) {
      changeLine(job, c.tooLong, [](const std::string& line) {
        return line + std::string(recordio::maxInputLineLength + 1, '1');
      });
    }
    const RunTrace serial = run(job, "simulated.job", oneThread, {"--persons", "persons.csv"});
    EXPECT_EQ(serial.status, 1);
    EXPECT_EQ(serial.err, " Program aborted.\r\n");
    EXPECT_NE(serial.out.find(c.out), std::string::npos) << serial.out;
    for (const Spread& spread : otherSpreads) {
      EXPECT_EQ(run(job, "simulated.job", spread, {"--persons", "persons.csv"}), serial)
          << shown(spread);
    }
    fs::remove_all(job);
  }
}

// Threads that the system cannot give (an address-space limit leaves no room for the stacks
// of 64) are done without: the run ends as on one thread, or at worst with the message of too
// little memory, never by a signal. The sanitizers reserve more address space than any limit
// leaves, so the test needs a build without them.
TEST_F(ThreadsTest, ThreadsTheSystemCannotGiveAreDoneWithout) {
  if (support::underSanitizer)
    GTEST_SKIP() << "an address-space limit cannot work under a sanitizer";
  const fs::path quiz = fs::path(PROFILE_SOURCE_DIR) / "examples/knowledge-quiz";
  const RunTrace serial = run(quiz, "2pl.job", oneThread, {});
  ASSERT_EQ(serial.status, 0);
  int succeeded = 0;
  for (const rlim_t megabytes : {50, 100, 200, 400}) {
    const RunTrace limited = run(quiz, "2pl.job", {"64", "", ""}, {}, megabytes << 20);
    if (limited.status == 0) {
      EXPECT_EQ(limited, serial) << megabytes << " MB";
      ++succeeded;
    } else {
      EXPECT_EQ(limited.status, 1) << megabytes << " MB";
      EXPECT_NE(limited.out.find(" ***Error: not enough memory"), std::string::npos)
          << megabytes << " MB: " << limited.out;
    }
  }
  EXPECT_GT(succeeded, 0);
}

}  // namespace
