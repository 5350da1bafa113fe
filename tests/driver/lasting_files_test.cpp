// What a run leaves when things go wrong around it: output names that are links, a run that is
// killed, two runs of one job at once, a data file that changes while it is read. In every case
// an earlier report (and TEMP.DAT, and the optional outputs) must survive whole, and no run may
// claim success for a report it did not write whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/lines.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\n";
}

// How a run is started besides its arguments.
struct Launch {
  std::vector<std::string> wrapper = {};  // a program that runs it (strace), with its options
  bool namedTemporaries = false;          // no unnamed files, as on some file systems
  rlim_t fileSizeLimit = 0;               // bytes, 0 for none; SIGXFSZ as the system sets it
};

class LastingFilesTest : public ::testing::Test {
 protected:
  // A small job of two items with record layout code -1 (so that it also writes TEMP.DAT).
  void writeSmallJob() {
    writeLines(folder_ / "job.txt",
               {"1 2 1 1 -1 1.0", "2", "0", "0 1", "1", "labels.txt", "items.txt", "booklets.txt",
                "data.txt", "(I1,I1,2I1)", "report.txt"});
    writeLines(folder_ / "labels.txt", {"all persons", "halves", "first item", "second item"});
    writeLines(folder_ / "items.txt", {"1 1 1 1 -0.5 1", "2 1 1 1 0.5 2"});
    writeLines(folder_ / "booklets.txt", {"2", "1 2"});
    writeLines(folder_ / "data.txt", {"1110", "1101", "1111", "1100", "1110"});
  }

  // A simulated job of long booklets whose analysis takes about a second.
  fs::path simulateLongJob(const std::string& name, int seed, int records = 400) {
    const fs::path dir = folder_ / name;
    const std::string command = std::string(PROFILE_SIMULATOR) + " --out " + dir.string() +
                                " --seed " + std::to_string(seed) + " --records " +
                                std::to_string(records) +
                                " --items-per-booklet 150 --partial-credit-share 0.5"
                                " --max-score 6 --exclusion-rate 0.05 --booklets 4"
                                " --blocks-per-booklet 2 --layout-code -1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir;
  }

  // Starts the program in `dir` on `job` with `extra` arguments; its output goes to files there.
  static pid_t start(const fs::path& dir, const std::vector<std::string>& arguments,
                     const Launch& launch = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int out = ::open("stdout.run", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("stderr.run", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (launch.namedTemporaries) ::setenv("PROFILE_NAMED_TEMPORARIES", "1", 1);
      if (launch.fileSizeLimit != 0) {
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      for (const std::string& a : launch.wrapper) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(const_cast<char*>(PROFILE_PROGRAM));
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits for the program; returns its exit status, or -1 when a signal ended it.
  static int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static int run(const fs::path& dir, const std::vector<std::string>& arguments,
                 const Launch& launch = {}) {
    return finish(start(dir, arguments, launch));
  }

  // Runs the small job with its data file a pipe, and does `meanwhile` while the run waits in
  // the middle of its data pass (its optional outputs and TEMP.DAT created, the report not yet).
  // Returns the exit status.
  int runPausedInTheDataPass(const std::vector<std::string>& arguments,
                             const std::function<void()>& meanwhile, const Launch& launch = {}) {
    fs::remove(folder_ / "data.txt");
    EXPECT_EQ(::mkfifo((folder_ / "data.txt").c_str(), 0644), 0);
    const pid_t pid = start(folder_, arguments, launch);
    const int feed = ::open((folder_ / "data.txt").c_str(), O_WRONLY);
    EXPECT_GE(feed, 0);
    const std::string head = "1110\n1101\n1111\n";
    const std::string rest = "1100\n1110\n";
    EXPECT_EQ(::write(feed, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    meanwhile();
    EXPECT_EQ(::write(feed, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(feed);
    return finish(pid);
  }

  // The program's temporary files in `dir`.
  static std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".profile-analysis-")) names.push_back(name);
    }
    return names;
  }

  // Points the link `link` in the folder at `target`, in one step.
  void repoint(const std::string& link, const std::string& target) const {
    fs::create_symlink(target, folder_ / "repointed.link");
    fs::rename(folder_ / "repointed.link", folder_ / link);
  }

  // Every file of `dir` and its content, without the files of the program's own console.
  static std::vector<std::pair<std::string, std::string>> contents(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdout.run" && name != "stderr.run") names.insert(name);
    }
    std::vector<std::pair<std::string, std::string>> all;
    for (const std::string& name : names) {
      const fs::path path = dir / name;
      const bool plain = fs::is_regular_file(fs::symlink_status(path));
      // Short texts as they are, long ones by their size and hash, so a failure stays readable.
      std::string content = plain ? readFile(path) : std::string("(not a plain file)");
      if (content.size() > 80) {
        content = std::to_string(content.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(content));
      }
      all.emplace_back(name, content);
    }
    return all;
  }

  std::string console(const fs::path& dir) const { return readFile(dir / "stdout.run"); }

  // Earlier outputs of a job, as a user keeps them from the run before.
  static void writeEarlierOutputs(const fs::path& dir) {
    writeLines(dir / "report.txt", {"the report of an earlier run"});
    writeLines(dir / "TEMP.DAT", {"the listing of an earlier run"});
    writeLines(dir / "persons.csv", {"the per-person results of an earlier run"});
    writeLines(dir / "report.html", {"the page of an earlier run"});
  }

  support::TempFolder temp_{"lasting-files"};
  const fs::path folder_ = temp_.path();
};

// A name that is a link whose target does not exist yet is the file the link would create.
TEST_F(LastingFilesTest, OutputNamesAreCheckedAtTheEndOfTheirLinks) {
  struct Case {
    const char* name;
    const char* link;    // made in the folder, pointing to `target`
    const char* target;  // missing when the run starts
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {"report to a missing TEMP.DAT",
       "report.txt",
       "TEMP.DAT",
       {},
       " ***Error: the report file report.txt is the listing file TEMP.DAT\r\n"},
      {"TEMP.DAT to a missing report",
       "TEMP.DAT",
       "report.txt",
       {},
       " ***Error: the report file report.txt is the listing file TEMP.DAT\r\n"},
      {"report to a missing per-person file",
       "report.txt",
       "p.csv",
       {"--persons", "p.csv"},
       " ***Error: the per-person results file p.csv would replace the report file report.txt\r\n"},
      {"two levels of links",
       "report.txt",
       "second-link",
       {"--persons", "p.csv"},
       " ***Error: the per-person results file p.csv would replace the report file report.txt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeSmallJob();
    fs::create_symlink(c.target, folder_ / c.link);
    if (std::string(c.target) == "second-link") fs::create_symlink("p.csv", folder_ / c.target);
    const auto before = contents(folder_);
    std::vector<std::string> arguments{"job.txt"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run(folder_, arguments), 1);
    EXPECT_EQ(console(folder_), c.message);
    EXPECT_EQ(contents(folder_), before) << "nothing is written";
  }
}

// Killed in the data pass: the data file is a pipe that the test feeds, so the run waits in
// the middle of its pass for the rest of it.
TEST_F(LastingFilesTest, KilledInTheDataPassLeavesEarlierFilesWhole) {
  writeSmallJob();
  writeEarlierOutputs(folder_);
  fs::remove(folder_ / "data.txt");
  ASSERT_EQ(::mkfifo((folder_ / "data.txt").c_str(), 0644), 0);
  const auto before = contents(folder_);
  const pid_t pid =
      start(folder_, {"job.txt", "--persons", "persons.csv", "--html", "report.html"});
  const int feed = ::open((folder_ / "data.txt").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const std::string lines = "1110\n1101\n1111\n";
  ASSERT_EQ(::write(feed, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(finish(pid), -1);
  ::close(feed);
  EXPECT_EQ(contents(folder_), before);
}

// Killed in the analysis: the data pass has ended (the pipe is closed) and the analysis of long
// booklets on one thread takes more than a second.
TEST_F(LastingFilesTest, KilledInTheAnalysisLeavesEarlierFilesWhole) {
  const fs::path dir = simulateLongJob("long", 3, 6000);
  writeEarlierOutputs(dir);
  const std::string data = readFile(dir / "responses.dat");
  fs::remove(dir / "responses.dat");
  ASSERT_EQ(::mkfifo((dir / "responses.dat").c_str(), 0644), 0);
  const auto before = contents(dir);
  const pid_t pid = start(dir, {"simulated.job", "--persons", "persons.csv", "--html",
                                "report.html", "--threads", "1"});
  const int feed = ::open((dir / "responses.dat").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  ASSERT_EQ(::write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(feed);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended before it could be killed";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(finish(pid), -1);
  EXPECT_EQ(contents(dir), before);
}

// A run stopped by SIGTERM or SIGINT leaves no temporary file either.
TEST_F(LastingFilesTest, TerminatedRunLeavesEarlierFilesWhole) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeSmallJob();
    writeEarlierOutputs(folder_);
    fs::remove(folder_ / "data.txt");
    ASSERT_EQ(::mkfifo((folder_ / "data.txt").c_str(), 0644), 0);
    const auto before = contents(folder_);
    const pid_t pid = start(folder_, {"job.txt", "--persons", "persons.csv"});
    const int feed = ::open((folder_ / "data.txt").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, signal);
    EXPECT_EQ(finish(pid), -1);
    ::close(feed);
    EXPECT_EQ(contents(folder_), before);
  }
}

// Two runs of one job at once, on different data: the report is one run's whole report.
TEST_F(LastingFilesTest, ConcurrentRunsLeaveOneWholeReport) {
  const fs::path dir = simulateLongJob("concurrent", 5);
  const fs::path other = simulateLongJob("other", 6);
  fs::copy_file(other / "responses.dat", dir / "other.dat");
  std::string job = readFile(dir / "simulated.job");
  job.replace(job.find("responses.dat"), 13, "other.dat");
  std::ofstream(dir / "other.job", std::ios::binary) << job;
  // Each run alone, for the reports to compare with.
  ASSERT_EQ(run(dir, {"simulated.job"}), 0);
  const std::string first = support::withoutClock(readFile(dir / "report.txt"));
  ASSERT_EQ(run(dir, {"other.job"}), 0);
  const std::string second = support::withoutClock(readFile(dir / "report.txt"));
  ASSERT_NE(first, second);

  const pid_t a = start(dir, {"simulated.job"});
  const pid_t b = start(dir, {"other.job"});
  EXPECT_EQ(finish(a), 0);
  EXPECT_EQ(finish(b), 0);
  const std::string report = support::withoutClock(readFile(dir / "report.txt"));
  EXPECT_TRUE(report == first || report == second) << "a spliced report";
}

// An output name that is a link, turned to an input file while the run works: the run writes
// where the link led when the file was created, or ends with an error; the input never changes.
// Every output (the report, TEMP.DAT, the optional outputs) is created before the data pass.
TEST_F(LastingFilesTest, ALinkTurnedToAnInputDuringTheRunNeverLeadsAnOutputThere) {
  struct Case {
    const char* what;
    const char* link;    // the output's name, a link to `target` when the run starts
    const char* target;  // a free name
    std::vector<std::string> options;
    std::string message;  // empty: the run succeeds with the output in `target`
  };
  const Case cases[] = {
      {"report", "report.txt", "free.txt", {}, ""},
      {"listing file", "TEMP.DAT", "free.dat", {}, ""},
      {"web page", "page.html", "free.html", {"--html", "page.html"}, ""},
      {"per-person results", "p.csv", "free.csv", {"--persons", "p.csv"}, ""},
      {"group tests", "g.csv", "free-g.csv", {"--groups", "g.csv"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeSmallJob();
    const std::string labels = readFile(folder_ / "labels.txt");
    fs::create_symlink(c.target, folder_ / c.link);
    std::vector<std::string> arguments{"job.txt"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const int status = runPausedInTheDataPass(arguments, [&] { repoint(c.link, "labels.txt"); });
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "labels.txt")));
    EXPECT_EQ(readFile(folder_ / "labels.txt"), labels);
    if (c.message.empty()) {
      EXPECT_EQ(status, 0) << console(folder_);
      EXPECT_GT(fs::file_size(folder_ / c.target), 0u);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(console(folder_), c.message);
      EXPECT_FALSE(fs::exists(folder_ / c.target));
    }
    EXPECT_EQ(temporaries(folder_), std::vector<std::string>{});
  }
}

// The entry that an output is to be renamed over made an input file (a second name of it) while
// the run works: the run ends with an error before any file takes its name.
TEST_F(LastingFilesTest, AnOutputsPlaceTakenByAnInputIsNotReplaced) {
  writeSmallJob();
  writeEarlierOutputs(folder_);
  const int status =
      runPausedInTheDataPass({"job.txt", "--persons", "persons.csv", "--html", "report.html"}, [&] {
        fs::remove(folder_ / "report.html");
        fs::create_hard_link(folder_ / "labels.txt", folder_ / "report.html");
      });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console(folder_),
            " ***Error: the HTML report file report.html would replace the label file "
            "labels.txt\r\n");
  EXPECT_EQ(readFile(folder_ / "report.txt"), "the report of an earlier run\n");
  EXPECT_EQ(readFile(folder_ / "TEMP.DAT"), "the listing of an earlier run\n");
  EXPECT_EQ(readFile(folder_ / "persons.csv"), "the per-person results of an earlier run\n");
  EXPECT_EQ(temporaries(folder_), std::vector<std::string>{});
}

// A failure of the last output (beyond a file-size limit, with SIGXFSZ as the system sets it)
// comes before any file takes its name: every earlier file stays as it was, and the run ends
// with a message instead of the signal.
TEST_F(LastingFilesTest, AFailureOfTheLastOutputLeavesEveryEarlierFileAsItWas) {
  writeSmallJob();
  writeEarlierOutputs(folder_);
  writeLines(folder_ / "groups.csv", {"the group tests of an earlier run"});
  const auto before = contents(folder_);
  const int status = run(
      folder_,
      {"job.txt", "--persons", "persons.csv", "--html", "report.html", "--groups", "groups.csv"},
      {.fileSizeLimit = 10000});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console(folder_), " ***Error while writing the HTML report file report.html\r\n");
  EXPECT_EQ(readFile(folder_ / "stderr.run"), " Program aborted.\r\n");
  EXPECT_EQ(contents(folder_), before);
}

// Killed between the renames at the end (strace ends the run at its n-th rename): the files
// renamed before it are new, the others as they were, and the next run in the folder removes
// the temporary files the killed run left, with unnamed files and without.
TEST_F(LastingFilesTest, KilledBetweenTheRenamesLeavesEachFileOldOrNew) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::vector<std::string> arguments = {"job.txt", "--persons", "persons.csv", "--html",
                                              "report.html"};
  const char* const inOrder[] = {"report.txt", "TEMP.DAT", "persons.csv", "report.html"};
  for (const bool named : {false, true}) {
    for (int rename = 1; rename <= 4; ++rename) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary files, rename " +
                   std::to_string(rename));
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      writeSmallJob();
      writeEarlierOutputs(folder_);
      const auto earlier = contents(folder_);
      const std::string renames = "renameat,renameat2,rename";
      const Launch launch{
          .wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                      "inject=" + renames +
                          ":error=EIO:signal=SIGKILL:when=" + std::to_string(rename)},
          .namedTemporaries = named};
      EXPECT_EQ(run(folder_, arguments, launch), -1);
      for (int i = 0; i < 4; ++i) {
        const std::string content = readFile(folder_ / inOrder[i]);
        const bool old =
            std::find(earlier.begin(), earlier.end(),
                      std::pair<std::string, std::string>(inOrder[i], content)) != earlier.end();
        EXPECT_EQ(old, i >= rename - 1) << inOrder[i];
      }
      EXPECT_FALSE(temporaries(folder_).empty());
      EXPECT_EQ(run(folder_, arguments, {.namedTemporaries = named}), 0);
      EXPECT_EQ(temporaries(folder_), std::vector<std::string>{});
    }
  }
}

// Names as long as the file system allows (255 bytes) have temporary files as well.
TEST_F(LastingFilesTest, OutputNamesAsLongAsTheFileSystemAllows) {
  const std::string report(255, 'r');
  const std::string page = std::string(250, 'p') + ".html";
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeSmallJob();
    writeLines(folder_ / "job.txt",
               {"1 2 1 1 -1 1.0", "2", "0", "0 1", "1", "labels.txt", "items.txt", "booklets.txt",
                "data.txt", "(I1,I1,2I1)", report});
    EXPECT_EQ(run(folder_, {"job.txt", "--html", page}, {.namedTemporaries = named}), 0)
        << console(folder_);
    EXPECT_GT(fs::file_size(folder_ / report), 0u);
    EXPECT_GT(fs::file_size(folder_ / page), 0u);
    EXPECT_EQ(temporaries(folder_), std::vector<std::string>{});
  }
}

// At its start a run removes the temporary files that ended runs left in the folders it writes:
// those whose process is gone and whose lock nobody holds. The files of a live process, a file
// still locked and files of other names stay.
TEST_F(LastingFilesTest, TheTemporaryFilesOfEndedRunsAreRemoved) {
  writeSmallJob();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string gone = ".profile-analysis-" + std::to_string(ended) + "-abcdef.tmp";
  const std::string alive = ".profile-analysis-" + std::to_string(::getpid()) + "-abcdef.tmp";
  const std::string locked = ".profile-analysis-" + std::to_string(ended) + "-ghijkl.tmp";
  const std::string other = ".profile-analysis-notes.tmp";
  for (const std::string& name : {gone, alive, locked, other}) writeLines(folder_ / name, {"x"});
  const int lock = ::open((folder_ / locked).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  EXPECT_EQ(run(folder_, {"job.txt"}), 0);
  ::close(lock);
  std::vector<std::string> left = temporaries(folder_);
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept = {alive, locked, other};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

// A name of a descriptor the run was given (/dev/stdout, /dev/fd/N) is written into that
// descriptor: appended where it appends, into a pipe as well, and never in place of the file
// behind it.
TEST_F(LastingFilesTest, DescriptorNamesAreWrittenIntoTheirDescriptor) {
  writeSmallJob();
  ASSERT_EQ(run(folder_, {"job.txt", "--persons", "p.csv"}), 0);
  const std::string csv = readFile(folder_ / "p.csv");
  ASSERT_FALSE(csv.empty());
  writeLines(folder_ / "appended.csv", {"earlier"});
  const std::string program = std::string("cd ") + folder_.string() + " && " + PROFILE_PROGRAM;
  struct Case {
    std::string command;
    const char* file;
    std::string content;
  };
  const Case cases[] = {
      {program + " job.txt --persons /dev/stdout >>appended.csv", "appended.csv",
       "earlier\n" + csv},
      {program + " job.txt --persons /dev/stdout | cat >piped.csv", "piped.csv", csv},
      {program + " job.txt --persons /dev/fd/3 3>third.csv", "third.csv", csv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(std::system((c.command + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(readFile(folder_ / c.file), c.content);
  }
}

}  // namespace
