// End-to-end tests of the run driver: the program is run on small jobs in a temporary folder,
// and its standard output, standard error, exit status and the files it leaves are checked.
#include "driver/run_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string prompt = " Name of Job Definition File (incl. path) = ";
const std::string successful = " Program successful.\r\n";
const std::string aborted = " Program aborted.\r\n";

using Outcome = support::RunResult;

// A folder holding a small valid job (one booklet of two items, one categorization of two
// categories, one group) with relative file names, in which the program is run.
class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("labels.txt", {"all persons", "halves", "first item", "second item"});
    write("items.txt", {"1 1 1 1 -0.5 1", "2 1 1 1 0.5 2"});
    write("booklets.txt", {"2", "1 2"});
    write("data.txt", {"1110", "1101", "1111", "1100", "1110"});
    writeJob(jobLines());
  }

  static std::vector<std::string> jobLines() {
    return {"1 2 1 1 0 1.0", "2",        "0",           "0 1",       "1", "labels.txt", "items.txt",
            "booklets.txt",  "data.txt", "1 1 2 1 3 1", "report.txt"};
  }

  void write(const std::string& name, const std::vector<std::string>& lines,
             const char* lineEnd = "\n") {
    support::writeLines(folder_ / name, lines, lineEnd);
  }
  void writeJob(const std::vector<std::string>& lines, const char* lineEnd = "\n") {
    write("job.txt", lines, lineEnd);
  }

  std::string read(const std::string& name) const { return support::readFile(folder_ / name); }

  // The lines of the report file, without their CR LF ends.
  std::vector<std::string> reportLines() const {
    const std::string text = read("report.txt");
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "the report does not end with CR LF";
    return support::splitLines(text, "\r\n");
  }

  std::set<std::string> files() const { return support::fileNames(folder_.path()); }

  // Runs the program in the folder with the arguments and the text on standard input.
  Outcome run(const std::string& arguments, const std::string& input = "") {
    return support::runProgram(
        PROFILE_PROGRAM,
        {.folder = folder_.path(), .arguments = support::words(arguments), .input = input});
  }

  support::TempFolder folder_{"run-driver"};
};

TEST_F(RunDriverTest, ValidJobSucceeds) {
  std::ofstream(folder_ / "report.txt") << "an earlier report, longer than the new one\n"
                                        << std::string(10000, 'x') << "\n";
  const std::set<std::string> before = files();
  const Outcome outcome = run("job.txt");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, successful);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(files(), before);  // the report replaced; no listing file, no scratch file left
  const std::vector<std::string> report = reportLines();
  const std::vector<std::string> opening = {
      "Job definition file = job.txt",
      "Label file = labels.txt",
      "Item and categroy file = items.txt",
      "Booklet definition file = booklets.txt",
      "Data file = data.txt",
      "",
      "#Records with booklet number out of range =      0",
      "#Records with group number out of range =        0",
      "Number of valid records =                        5",
      "Total number of records =                        5",
      "",
      "The following variables are set by the user:",
      "   MAXEXCL = 0",
      "   MINSC = 1",
      "",
      "The format has been specified by a sequence of 6 numbers: 1 1 2 1 3 1",
  };
  ASSERT_GE(report.size(), opening.size() + 4);
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 16), opening);
  const size_t end = report.size();
  EXPECT_EQ(report[end - 4], "");
  EXPECT_TRUE(report[end - 3].starts_with("Total computation time =")) << report[end - 3];
  EXPECT_TRUE(report[end - 3].ends_with(" seconds.")) << report[end - 3];
  EXPECT_EQ(report[end - 2], "");
  EXPECT_TRUE(report[end - 1].starts_with("File creation date: ")) << report[end - 1];
}

TEST_F(RunDriverTest, ReportCountsEveryKindOfRecord) {
  struct Case {
    std::vector<std::string> data;
    std::vector<std::string> countLines;
    std::string console;  // the warnings of the counts
  };
  const Case cases[] = {
      {{"", "", "  ", "x"},
       {"#Records with booklet number out of range =      0",
        "#Records with group number out of range =        0",
        "Number of valid records =                        0",
        "Total number of records =                        4"},
       " ***WARNING: no valid record; there is nothing to analyse,\r\n"
       "    none of the 4 records of the data file data.txt is valid.\r\n"},
      {{"1110", "", "0110", "3110", "1210", "1011", "x", "1111"},
       {"#Records with booklet number out of range =      2",
        "#Records with group number out of range =        2",
        "Number of valid records =                        2",
        "Total number of records =                        8"},
       " ***WARNING: 2 records (25.0 %) have a booklet number outside 1 to 1,\r\n"
       "    on lines 3, 4 of the data file data.txt.\r\n"
       " ***WARNING: 2 records (25.0 %) have a group number outside 1 to 1,\r\n"
       "    on lines 5, 6 of the data file data.txt.\r\n"},
  };
  for (const Case& c : cases) {
    write("data.txt", c.data);
    const Outcome outcome = run("job.txt");
    EXPECT_EQ(outcome.out, c.console);
    EXPECT_EQ(outcome.err, successful);
    const std::vector<std::string> report = reportLines();
    ASSERT_GE(report.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(report.begin() + 6, report.begin() + 10), c.countLines);
  }
}

// Record layout code -1 lists every record past the booklet and group checks in TEMP.DAT.
TEST_F(RunDriverTest, ListingFileUnderLayoutCodeMinusOne) {
  std::vector<std::string> job = jobLines();
  job[0] = "1 2 1 1 -1 1.0";
  writeJob(job);
  write("data.txt", {"1110", "", "2101", "1191", "1100"});
  std::ofstream(folder_ / "TEMP.DAT") << std::string(5000, 'x') << "\n";
  const Outcome outcome = run("job.txt");
  EXPECT_EQ(outcome.err, successful);
  const std::string blanks(26, ' ');
  EXPECT_EQ(read("TEMP.DAT"),
            "1110" + blanks + "10\r\n" + "1191" + blanks + "91\r\n" + "1100" + blanks + "00\r\n");
}

TEST_F(RunDriverTest, KnowledgeQuizJobsSucceed) {
  const fs::path source = fs::path(PROFILE_SOURCE_DIR) / "examples" / "knowledge-quiz";
  for (const auto& entry : fs::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("report-")) {
      fs::copy_file(entry.path(), folder_ / name, fs::copy_options::overwrite_existing);
    }
  }
  for (const std::string job : {"rasch", "2pl"}) {
    const Outcome outcome = run(job + ".job");
    EXPECT_EQ(outcome.out, "") << job;
    EXPECT_EQ(outcome.err, successful) << job;
    EXPECT_EQ(outcome.status, 0) << job;
    const std::string report = read("report-" + job + ".txt");
    for (const char* line : {"#Records with booklet number out of range =      0\r\n",
                             "#Records with group number out of range =        0\r\n",
                             "Number of valid records =                     1075\r\n",
                             "Total number of records =                     1075\r\n"}) {
      EXPECT_NE(report.find(line), std::string::npos) << job << ": " << line;
    }
  }
}

// Under model 2 ten failed estimates pass unnoticed; the eleventh ends the run, leaving the
// diagnosis as the whole report.
TEST_F(RunDriverTest, EleventhFailedEstimateAbortsWithTheDiagnosis) {
  std::vector<std::string> job = jobLines();
  job[0] = "1 2 1 2 0 1.0";
  job[2] = "1 9";
  writeJob(job);
  write("items.txt", {"1 1 1 1.0 0.0 -0.5 1", "2 1 1 1.0 0.0 0.5 2"});
  std::vector<std::string> data = {"1110", "1199", "", "1199", "1101"};
  for (int i = 0; i < 7; ++i) data.push_back("1199");
  write("data.txt", data);  // nine failures
  Outcome outcome = run("job.txt");
  EXPECT_TRUE(outcome.out.starts_with(" ***WARNING: the Warm estimate failed for 9 records,\r\n"))
      << outcome.out;
  EXPECT_EQ(outcome.err, successful);

  data.insert(data.begin() + 3, "1199");  // ten
  write("data.txt", data);
  outcome = run("job.txt");
  EXPECT_EQ(outcome.err, successful);

  data.insert(data.begin() + 5, "1199");  // eleven, the last on line 14
  data.push_back("11xx");                 // never read
  write("data.txt", data);
  outcome = run("job.txt");
  EXPECT_EQ(outcome.out, " More than 10 errors in computing Warm estimate\r\n");
  EXPECT_EQ(outcome.err, aborted);
  EXPECT_EQ(outcome.status, 1);
  std::string expected = "\r\nDiagnosis of errors\r\n record     code\r\n";
  for (const char* record : {"2", "4", "5", "6", "8", "9", "10", "11", "12", "13"}) {
    expected += std::string(8 - std::strlen(record), ' ') + record + "       2\r\n";
  }
  EXPECT_EQ(read("report.txt"), expected);

  // A report that cannot be created is refused before the data pass.
  job[10] = "no-such-folder/report.txt";
  writeJob(job);
  outcome = run("job.txt");
  EXPECT_EQ(outcome.out, " ***Error: cannot create the report file no-such-folder/report.txt\r\n");
  EXPECT_EQ(outcome.status, 1);
}

// A report file that cannot be created is refused before the data pass: the bad record after
// it is never read, and nothing is left behind.
TEST_F(RunDriverTest, AReportThatCannotBeCreatedIsRefusedBeforeTheData) {
  std::vector<std::string> job = jobLines();
  job[10] = "reports";
  writeJob(job);
  fs::create_directory(folder_ / "reports");
  write("data.txt", {"1110", "11x1"});
  const std::set<std::string> before = files();
  const Outcome outcome = run("job.txt");
  EXPECT_EQ(outcome.out, " ***Error: cannot create the report file reports: it is a folder\r\n");
  EXPECT_EQ(outcome.err, aborted);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(files(), before);
}

TEST_F(RunDriverTest, DataPassAndReportErrorsAbort) {
  struct Case {
    std::vector<std::string> data;
    std::string report;  // line 11 of the job definition file
    std::string out;
  };
  const Case cases[] = {
      {{"1110", "", "11x0"},
       "report.txt",
       " ***Error in file data.txt, line 3: a field of the data record cannot be read as an "
       "integer\r\n"},
      {{"1110"},
       "no-such-folder/report.txt",
       " ***Error: cannot create the report file no-such-folder/report.txt\r\n"},
      // a full disk shows when the last lines are flushed
      {{"1110"}, "/dev/full", " ***Error while writing the report file /dev/full\r\n"},
  };
  std::ofstream(folder_ / "report.txt") << "an earlier report\n";
  for (const Case& c : cases) {
    std::vector<std::string> job = jobLines();
    job[10] = c.report;
    writeJob(job);
    write("data.txt", c.data);
    const std::set<std::string> before = files();
    const Outcome outcome = run("job.txt");
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, aborted);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(read("report.txt"), "an earlier report\n");
  }
}

// A second name after the job is refused before anything is read: it was most likely meant as
// the file of an option, which a run that succeeded would silently not have written.
TEST_F(RunDriverTest, StrayArgumentAfterTheJobAborts) {
  const std::set<std::string> before = files();
  const Outcome outcome = run("job.txt no-such-file.txt");
  EXPECT_EQ(outcome.out,
            " ***Error: unexpected argument no-such-file.txt; only options may follow the job "
            "definition file name\r\n"
            " Usage: profile-analysis [job-definition-file [--persons FILE] [--html FILE] "
            "[--groups FILE] [--item-covariance FILE] [--threads N] [--model2-expectations METHOD] "
            "[--ability-distribution FORM] [--adjust METHOD] [--strict] [--person-variables FILE] "
            "[--id-columns FROM-TO] [--replicates FORMULA] [--by NAME[,NAME...]]]\r\n");
  EXPECT_EQ(outcome.err, aborted);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(files(), before);
}

// --help and --version print their text on standard output, with no status line, read no job
// and exit 0.
TEST_F(RunDriverTest, HelpAndVersionPrintTheirTextOnly) {
  const std::set<std::string> before = files();
  for (const char* arguments : {"--help", "-h", "job.txt --help"}) {
    const Outcome outcome = run(arguments);
    EXPECT_TRUE(outcome.out.starts_with(
        " Usage: profile-analysis [job-definition-file [--persons FILE] "
        "[--html FILE] [--groups FILE] [--item-covariance FILE] [--threads N] "
        "[--model2-expectations METHOD] [--ability-distribution FORM] [--adjust METHOD] "
        "[--strict] [--person-variables FILE] [--id-columns FROM-TO] [--replicates FORMULA] "
        "[--by NAME[,NAME...]]]\r\n"))
        << arguments << ": " << outcome.out;
    EXPECT_NE(outcome.out.find("docs/user-guide.md"), std::string::npos) << arguments;
    EXPECT_EQ(outcome.err, "") << arguments;
    EXPECT_EQ(outcome.status, 0) << arguments;
  }
  const Outcome version = run("--version");
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex("profile-analysis [0-9]+\\.[0-9]+\\.[0-9]+\r\n")))
      << version.out;
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(files(), before);  // no report
}

TEST_F(RunDriverTest, JobFileWithCrLfLineEndsSucceeds) {
  writeJob(jobLines(), "\r\n");
  const Outcome outcome = run("job.txt");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, successful);
}

TEST_F(RunDriverTest, AsksForTheNameWithoutArguments) {
  struct Case {
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"job.txt\n", prompt, successful, 0},
      {"job.txt\r\n", prompt, successful, 0},
      {"job.txt", prompt, successful, 0},
      {"job.txt   \nmore\n", prompt, successful, 0},  // trailing blanks are not part of it
      // the message follows the prompt on its line, which the answer's echo would have ended
      {"nosuch.job\n", prompt + " ***Error: cannot find file nosuch.job\r\n", aborted, 1},
      {"\n", prompt + " ***Error: cannot find file \r\n", aborted, 1},
      {"",
       prompt + " ***Error: end of standard input; expected the name of the job definition "
                "file\r\n",
       aborted, 1},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run("", c.input);
    EXPECT_EQ(outcome.out, c.out) << c.input;
    EXPECT_EQ(outcome.err, c.err) << c.input;
    EXPECT_EQ(outcome.status, c.status) << c.input;
  }
}

TEST_F(RunDriverTest, MissingJobFileAborts) {
  const std::set<std::string> before = files();
  const Outcome outcome = run("nosuch.job");
  EXPECT_EQ(outcome.out, " ***Error: cannot find file nosuch.job\r\n");
  EXPECT_EQ(outcome.err, aborted);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(files(), before);
}

// A job started from another folder misses the files beside it: the message says where they
// are and how names are taken.
TEST_F(RunDriverTest, MissingFileBesideTheJobDefinitionFileIsPointedOut) {
  fs::create_directories(folder_ / "sub");
  struct Case {
    std::vector<std::string> onlyInSub;  // removed from the starting folder
    std::vector<std::string> nowhere;    // removed from both
    std::string out;
  };
  const std::string hint =
      " beside the job definition file; the names in the job definition file are taken "
      "relative to the folder the program runs in\r\n";
  const Case cases[] = {
      {{"labels.txt"},
       {},
       " ***Error: cannot find file labels.txt\r\n    There is a file sub/labels.txt" + hint},
      {{"data.txt"},
       {},
       " ***Error: cannot find file data.txt\r\n    There is a file sub/data.txt" + hint},
      {{}, {"labels.txt"}, " ***Error: cannot find file labels.txt\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();  // every file back in the starting folder
    for (const char* name : {"job.txt", "labels.txt", "items.txt", "booklets.txt", "data.txt"}) {
      fs::copy_file(folder_ / name, folder_ / "sub" / name, fs::copy_options::overwrite_existing);
    }
    for (const std::string& name : c.onlyInSub) fs::remove(folder_ / name);
    for (const std::string& name : c.nowhere) {
      fs::remove(folder_ / name);
      fs::remove(folder_ / "sub" / name);
    }
    const Outcome outcome = run("sub/job.txt");
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, aborted);
  }
}

// Every setup abort writes its lines on standard output, the status on standard error, and
// creates or changes no file.
TEST_F(RunDriverTest, SetupErrorsAbortWithoutWritingFiles) {
  struct Edit {
    size_t line;  // 0-based line of the job file to replace
    std::string text;
  };
  struct Case {
    std::vector<Edit> edits;
    std::string out;
  };
  const Case cases[] = {
      {{{0, "1 2 2 1 0 1.0"}, {1, "1 5"}},
       " ***Error: Categorization 1 has only one category\r\n"
       " ***Error: Categorization 2 has more than four categories\r\n"},
      {{{5, "nolabels.txt"}}, " ***Error: cannot find file nolabels.txt\r\n"},
      {{{8, "nodata.txt  "}}, " ***Error: cannot find file nodata.txt\r\n"},
      {{{9, "i3"}},
       " ***Error in format specification\r\n"
       "    Line 10 has no ( and so must hold six numbers, but column 1 holds the letter i\r\n"},
      {{{9, "1 1 2 0 3 1"}},
       " ***Error in format specification\r\n"
       "    The width of the group number on line 10 is 0; each of the six numbers must be 1 or "
       "more\r\n"},
      {{{9, "(I1,I1,I1)"}},
       " ***Error in format specification\r\n"
       "    The format has 1 response field where the job needs 2\r\n"},
      {{{0, "1 2 1 5 0 1.0"}}, " ***Error: model code 5 is not known; it must be 1 or 2\r\n"},
      {{{3, "0 x"}},
       " ***Error in file job.txt, line 4: cannot read \"x\" (not a number); "
       "expected MAXEXCL and MINSC on line 4\r\n"},
      {{{10, "data.txt"}},
       " ***Error: the report file data.txt would replace the data file data.txt\r\n"},
  };
  std::ofstream(folder_ / "report.txt") << "an earlier report\n";
  for (const Case& c : cases) {
    std::vector<std::string> lines = jobLines();
    for (const Edit& edit : c.edits) lines[edit.line] = edit.text;
    writeJob(lines);
    const std::set<std::string> before = files();
    const std::string data = read("data.txt");
    const Outcome outcome = run("job.txt");
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, aborted) << c.out;
    EXPECT_EQ(outcome.status, 1) << c.out;
    EXPECT_EQ(files(), before) << c.out;
    EXPECT_EQ(read("report.txt"), "an earlier report\n") << c.out;
    EXPECT_EQ(read("data.txt"), data) << c.out;
  }
}

// A catalogue or layout error stops the run before the data pass: the earlier report stays as it
// was and no listing file appears, even under record layout code -1.
TEST_F(RunDriverTest, CatalogueErrorsAbortWithoutTouchingTheReport) {
  struct Case {
    std::string file;  // the file given the lines below instead of the fixture's
    std::vector<std::string> lines;
    std::string outStart;  // the beginning of the console text
  };
  const Case cases[] = {
      {"labels.txt", {"all persons", "halves"}, " ***Error"},
      {"items.txt", {"1 1 1 1 -0.5 1", "3 1 1 1 0.5 2"}, " ***Error in file items.txt\r\n"},
      {"booklets.txt", {"2", "1"}, " ***Error in file booklets.txt"},
      {"items.txt",
       {"1 1 1 1 -0.5 1", "2 1 1 1 0.5 3"},
       " ***Error: category indicator(s) out of range in categorization 1"},
      {"job.txt",
       [] {
         std::vector<std::string> lines = jobLines();
         lines[9] = "(I1,I1/2I1)";
         return lines;
       }(),
       " ***Error in format specification\r\n"},
  };
  std::ofstream(folder_ / "report.txt") << "an earlier report\n";
  for (const Case& c : cases) {
    std::vector<std::string> job = jobLines();
    job[0] = "1 2 1 1 -1 1.0";  // record layout code -1: the listing file would be written
    writeJob(job);
    write("labels.txt", {"all persons", "halves", "first item", "second item"});
    write("items.txt", {"1 1 1 1 -0.5 1", "2 1 1 1 0.5 2"});
    write("booklets.txt", {"2", "1 2"});
    if (c.file == "job.txt") {
      std::vector<std::string> lines = c.lines;
      lines[0] = job[0];
      writeJob(lines);
    } else {
      write(c.file, c.lines);
    }
    const Outcome outcome = run("job.txt");
    EXPECT_EQ(outcome.out.substr(0, c.outStart.size()), c.outStart) << outcome.out;
    EXPECT_EQ(outcome.err, aborted) << c.file;
    EXPECT_EQ(outcome.status, 1) << c.file;
    EXPECT_EQ(read("report.txt"), "an earlier report\n") << c.file;
    EXPECT_FALSE(fs::exists(folder_ / "TEMP.DAT")) << c.file;
  }
}

}  // namespace
