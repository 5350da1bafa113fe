// End-to-end tests of faults of the machine rather than of the job: a report file that cannot be
// created, a disk that fills up while the report, the scratch file or the listing file is
// written, input files that are folders or cannot be read, and too little memory for the
// tables of a job. The program runs in a forked child with the fault arranged (file-size and
// address-space limits, permissions); every fault must end the run by the abort path, with
// one " ***Error" line that names the file, exit status 1, no scratch file left in TMPDIR
// and every input file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program_run.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string aborted = " Program aborted.\r\n";

// What the child is run with besides the job: limits in bytes, 0 for none.
struct Limits {
  rlim_t fileSize = 0;
  rlim_t addressSpace = 0;
};

using Outcome = support::RunResult;
using support::readFile;

class MachineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& path : {folder_, scratch_, capture_}) fs::create_directories(path);
    // One booklet of two items, one categorization of two categories, one group.
    write("labels.txt", {"all persons", "halves", "first item", "second item"});
    write("items.txt", {"1 1 1 1 -0.5 1", "2 1 1 1 0.5 2"});
    write("booklets.txt", {"2", "1 2"});
    write("data.txt", {"1110", "1101", "1111", "1100", "1110"});
    writeJob(jobLines());
  }
  void TearDown() override {
    std::error_code ignored;  // the folder is there only in some tests
    fs::permissions(folder_ / "locked", fs::perms::owner_all, ignored);
  }

  static std::vector<std::string> jobLines() {
    return {"1 2 1 1 0 1.0", "2",        "0",           "0 1",       "1", "labels.txt", "items.txt",
            "booklets.txt",  "data.txt", "1 1 2 1 3 1", "report.txt"};
  }

  void write(const std::string& name, const std::vector<std::string>& lines) {
    support::writeLines(folder_ / name, lines);
  }
  void writeJob(const std::vector<std::string>& lines) { write("job.txt", lines); }

  // The bytes of every file of the job folder, by name.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path());
    }
    return files;
  }

  // Runs the program in the job folder on the arguments (job.txt) with standard input from
  // `input`, with the limits, and with TMPDIR pointing at a folder of its own.
  Outcome run(const Limits& limits = {}, const std::vector<std::string>& arguments = {"job.txt"},
              const char* input = "/dev/null") {
    return support::runProgram(PROFILE_PROGRAM, {.folder = folder_,
                                                 .arguments = arguments,
                                                 .inputFile = input,
                                                 .tmpdir = scratch_.string(),
                                                 .fileSizeLimit = limits.fileSize,
                                                 .addressSpaceLimit = limits.addressSpace});
  }

  // Runs the program and checks everything an aborted run must leave: the one error line
  // (which must mention `name`), the status line, the exit status, an empty TMPDIR and the
  // input files unchanged. Returns the error line.
  std::string runAborting(const std::string& what, const std::string& name,
                          const Limits& limits = {}) {
    std::map<std::string, std::string> before = snapshot();
    const Outcome outcome = run(limits);
    EXPECT_EQ(outcome.err, aborted) << what;
    EXPECT_EQ(outcome.status, 1) << what;
    EXPECT_TRUE(outcome.out.starts_with(" ***Error")) << what << ": " << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\r\n")) << what << ": " << outcome.out;
    EXPECT_EQ(outcome.out.find("\r\n"), outcome.out.size() - 2) << what << ": one line only";
    EXPECT_NE(outcome.out.find(name), std::string::npos) << what << ": " << outcome.out;
    EXPECT_TRUE(fs::is_empty(scratch_)) << what << ": a file was left in TMPDIR";
    std::map<std::string, std::string> after = snapshot();
    for (const char* output : {"report.txt", "TEMP.DAT"}) {
      before.erase(output);
      after.erase(output);
    }
    EXPECT_EQ(after, before) << what << ": an input file changed";
    return outcome.out;
  }

  support::TempFolder root_{"machine-faults"};
  const fs::path folder_ = root_ / "job";
  const fs::path scratch_ = root_ / "tmp";      // TMPDIR of the runs
  const fs::path capture_ = root_ / "capture";  // files given as standard input
};

TEST_F(MachineFaults, AValidJobSucceedsUnderTheTestHarness) {
  const Outcome outcome = run();
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, " Program successful.\r\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(MachineFaults, ReportFileThatCannotBeCreated) {
  struct Case {
    const char* what;
    std::string report;  // line 11 of the job
    bool needsPermissions;
  };
  const Case cases[] = {
      {"missing folder", "no-such-folder/report.txt", false},
      {"folder without write permission", "locked/report.txt", true},
      {"a folder", "locked", false},
  };
  fs::create_directory(folder_ / "locked");
  for (const Case& c : cases) {
    if (c.needsPermissions && ::geteuid() == 0) {
      std::cout << "[ SKIPPED  ] " << c.what << ": permissions do not bind the root user\n";
      continue;
    }
    fs::permissions(folder_ / "locked", c.needsPermissions
                                            ? fs::perms::owner_read | fs::perms::owner_exec
                                            : fs::perms::owner_all);
    std::vector<std::string> job = jobLines();
    job[10] = c.report;
    writeJob(job);
    runAborting(c.what, c.report);
  }
}

// A file-size limit makes every write beyond it fail, as a full disk would. The report of the
// small job has about 1900 bytes, its scratch file 50; 2000 records make a scratch file of
// 20000 bytes. TEMP.DAT has 32 bytes a record.
TEST_F(MachineFaults, DiskFullWhileWriting) {
  struct Case {
    const char* what;
    const char* layoutCode;
    int records;
    rlim_t limit;
    std::string name;  // what the message must name
  };
  const Case cases[] = {
      {"report", "0", 5, 1000, "report.txt"},
      {"report within its first lines", "0", 5, 60, "report.txt"},
      {"scratch file", "0", 2000, 8192, "scratch file"},
      {"listing file", "-1", 2000, 8192, "TEMP.DAT"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> job = jobLines();
    job[0] = std::string("1 2 1 1 ") + c.layoutCode + " 1.0";
    writeJob(job);
    write("data.txt", std::vector<std::string>(static_cast<size_t>(c.records), "1110"));
    runAborting(c.what, c.name, Limits{.fileSize = c.limit});
    fs::remove(folder_ / "TEMP.DAT");
  }
}

// Every input file of a job in turn is a folder, or a file that cannot be read. Permissions
// do not stop the root user, but /proc/self/mem is a file that every read of fails. A device
// without line ends as the data file once kept the run reading for ever.
TEST_F(MachineFaults, InputFileThatIsAFolderOrCannotBeRead) {
  const bool root = ::geteuid() == 0;
  const std::string unreadable = root ? "/proc/self/mem" : "unreadable.txt";
  if (root && !fs::exists(unreadable)) GTEST_SKIP() << "no " << unreadable << " on this system";
  if (!root) {
    write("unreadable.txt", {"1 2 3"});
    fs::permissions(folder_ / "unreadable.txt", fs::perms::none);
  }
  fs::create_directory(folder_ / "a-folder");
  const char* const roles[] = {"label", "item", "booklet", "data"};
  for (int role = 0; role < 4; ++role) {
    for (const std::string& name : {std::string("a-folder"), unreadable}) {
      std::vector<std::string> job = jobLines();
      job[static_cast<size_t>(5 + role)] = name;
      writeJob(job);
      runAborting(std::string(roles[role]) + " file " + name, name);
    }
  }
  if (!root) fs::permissions(folder_ / "unreadable.txt", fs::perms::owner_all);
  if (fs::exists("/dev/zero")) {
    std::vector<std::string> job = jobLines();
    job[8] = "/dev/zero";
    writeJob(job);
    EXPECT_EQ(runAborting("data file /dev/zero", "/dev/zero"),
              " ***Error in file /dev/zero, line 1: the line is longer than 16777216 "
              "characters\r\n");
  }
}

// Too little memory for the tables of a job ends the run with the out-of-memory message,
// never with a crash. An address-space limit brings the lack about; the sanitizer reserves
// far more address space than any limit leaves, so the test needs a build without it.
TEST_F(MachineFaults, TablesBeyondTheMemoryGiveTheOutOfMemoryMessage) {
  if (support::underSanitizer)
    GTEST_SKIP() << "an address-space limit cannot work under a sanitizer";
  struct Case {
    const char* what;
    std::vector<std::string> job;             // lines 1 to 5
    int groups, categorizations, categories;  // labels to write
    std::vector<std::string> items, booklets;
  };
  // 32767 items in 16383 categorizations: the category of every item in every
  // categorization takes 1 GB before the item file is read.
  std::vector<std::string> manyItems;
  for (int i = 1; i <= 32767; ++i) manyItems.push_back(std::to_string(i) + " 1 1 1 0.0 16383*1");
  // 30000 booklets of 30000 items: 1.8 GB of booklet lists.
  std::vector<std::string> longBooklets = {"30000*30000"};
  longBooklets.insert(longBooklets.end(), 30000, "1-30000");
  std::vector<std::string> plainItems;
  for (int i = 1; i <= 30000; ++i) plainItems.push_back(std::to_string(i) + " 1 1 1 0.0 1");
  const Case cases[] = {
      {"categories of every item",
       {"1 32767 16383 1 0 1.0", "16383*2", "0", "0 1", "1"},
       1,
       16383,
       2,
       manyItems,
       {"0"}},
      {"booklet lists",
       {"30000 30000 1 1 0 1.0", "2", "0", "0 1", "1"},
       1,
       1,
       2,
       plainItems,
       longBooklets},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels(static_cast<size_t>(c.groups), "group");
    for (int j = 0; j < c.categorizations; ++j) {
      labels.push_back("categorization");
      labels.insert(labels.end(), static_cast<size_t>(c.categories), "category");
    }
    write("labels.txt", labels);
    write("items.txt", c.items);
    write("booklets.txt", c.booklets);
    std::vector<std::string> job = c.job;
    const std::vector<std::string> rest = jobLines();
    job.insert(job.end(), rest.begin() + 5, rest.end());
    writeJob(job);
    const std::map<std::string, std::string> before = snapshot();
    const Outcome outcome = run(Limits{.addressSpace = rlim_t{512} << 20});
    EXPECT_EQ(outcome.out, " ***Error: not enough memory for the tables of this job\r\n") << c.what;
    EXPECT_EQ(outcome.err, aborted) << c.what;
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_TRUE(fs::is_empty(scratch_)) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
}

// The largest counts a job may give either run, or stop with a message of their own: tables of
// 32767 groups or booklets are small, 32767 categorizations need more categories than a job
// may have, and a booklet of 32767 items needs records longer than 2047 characters.
TEST_F(MachineFaults, LargestCountsRunOrGiveAClearError) {
  struct Case {
    const char* what;
    std::vector<std::string> job;  // lines 1 to 5
    std::vector<std::string> labels, items, booklets;
    std::string out;  // empty: the run succeeds
  };
  std::vector<std::string> groupLabels(32767, "group");
  groupLabels.insert(groupLabels.end(), {"halves", "first", "second"});
  std::vector<std::string> manyBooklets = {"32767*2"};
  manyBooklets.insert(manyBooklets.end(), 32767, "1 2");
  std::vector<std::string> manyItems;
  for (int i = 1; i <= 32767; ++i) manyItems.push_back(std::to_string(i) + " 0 1 1 1");
  const std::vector<std::string> labels = {"all", "halves", "first", "second"};
  const std::vector<std::string> items = {"1 1 1 1 -0.5 1", "2 1 1 1 0.5 2"};
  const Case cases[] = {
      {"32767 groups",
       {"1 2 1 1 0 1.0", "2", "0", "0 1", "32767"},
       groupLabels,
       items,
       {"2", "1 2"},
       ""},
      {"32767 booklets",
       {"32767 2 1 1 0 1.0", "2", "0", "0 1", "1"},
       labels,
       items,
       manyBooklets,
       ""},
      {"32767 categorizations",
       {"1 2 32767 1 0 1.0", "32767*2", "0", "0 1", "1"},
       labels,
       items,
       {"2", "1 2"},
       " ***Error: the 32767 categorizations have more than 32767 categories in all\r\n"},
      {"a booklet of 32767 items",
       {"1 32767 1 1 0 1.0", "2", "0", "0 1", "1"},
       labels,
       manyItems,
       {"32767", "1-32767"},
       " ***Error in format specification\r\n"
       "    The format reaches beyond column 2047, the last column of a data record that is "
       "read\r\n"},
  };
  for (const Case& c : cases) {
    write("labels.txt", c.labels);
    write("items.txt", c.items);
    write("booklets.txt", c.booklets);
    std::vector<std::string> job = c.job;
    const std::vector<std::string> rest = jobLines();
    job.insert(job.end(), rest.begin() + 5, rest.end());
    writeJob(job);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, c.out.empty() ? " Program successful.\r\n" : aborted) << c.what;
    EXPECT_EQ(outcome.status, c.out.empty() ? 0 : 1) << c.what;
  }
}

// The name of the job definition file is asked for on the console when no argument gives it.
// An endless standard input (a device) once kept the program reading, and its memory growing,
// for ever; a name longer than 255 characters was cut and could name another file.
TEST_F(MachineFaults, EndlessOrOverlongJobFileNameIsRefused) {
  const std::string message =
      " ***Error: the name of the job definition file is longer than 255 characters\r\n";
  const std::string prompt = " Name of Job Definition File (incl. path) = ";
  std::ofstream(capture_ / "answer") << std::string(256, 'j') << "\n";
  std::ofstream(capture_ / "padded") << "job.txt" << std::string(300, ' ') << "\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"endless input", {}, "/dev/zero", prompt + message},
      {"answer of 256 characters", {}, (capture_ / "answer").string(), prompt + message},
      {"argument of 256 characters", {std::string(256, 'j')}, "/dev/null", message},
      {"answer with blanks after the name", {}, (capture_ / "padded").string(), prompt},
  };
  for (const Case& c : cases) {
    if (!fs::exists(c.input)) continue;
    const Outcome outcome = run({}, c.arguments, c.input.c_str());
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, c.out == prompt ? " Program successful.\r\n" : aborted) << c.what;
  }
}

}  // namespace
