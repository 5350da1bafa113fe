// What the whole program writes when the data are not clean or the labels are not ASCII: the
// warnings of the usual mistakes in the report, on the web page and on the console, and with
// --strict an abort that leaves the earlier files as they were; and UTF-8 labels longer than
// their field, cut at a character, in a report that is valid UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Whether the text is valid UTF-8, as the C library's converter judges it.
bool isValidUtf8(const std::string& text) {
  iconv_t converter = iconv_open("UTF-8", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no UTF-8 converter";
    return false;
  }
  std::string input = text;
  std::string output(4 * text.size() + 16, '\0');
  char* in = input.data();
  char* out = output.data();
  size_t inLeft = input.size();
  size_t outLeft = output.size();
  const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  return result != static_cast<size_t>(-1) && inLeft == 0;
}

// A folder with a job of one booklet of three items (model code 2: two dichotomous items and a
// partial credit item of maximum score 2), one categorization of two categories and one group,
// exclusion code 9, MAXEXCL 1 and MINSC 1; the program runs in it.
class ReportNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("job.txt", {"1 3 1 2 0 1.0", "2", "1 9", "1 1", "1", "labels.txt", "items.txt",
                      "booklets.txt", "data.txt", "1 1 2 1 3 1", "report.txt"});
    write("labels.txt", {"everyone", "halves", "first", "second"});
    write("items.txt", {"1 1 1 1.0 0.0 0.0 1", "2 1 1 1.0 0.0 0.5 2", "3 1 2 1.0 0.0 -0.5 0.5 2"});
    write("booklets.txt", {"3", "1 2 3"});
    write("data.txt", {"11012", "11101", "11110", "11002", "11011", "11111"});
  }

  void write(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(folder_ / name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
  }
  std::string read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> reportLines() const {
    const std::string text = read("report.txt");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // Runs the program on the job with the web page; returns its exit status.
  int run() {
    const std::string command = "cd '" + folder_.string() +
                                "' && '" PROFILE_PROGRAM
                                "' job.txt --html page.html </dev/null >out.run 2>err.run";
    const int status = std::system(command.c_str());
    EXPECT_EQ(read("err.run"), " Program successful.\r\n");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  support::TempFolder temp_{"report-notices"};
  const fs::path folder_ = temp_.path();
};

TEST_F(ReportNoticesTest, CleanDataGiveNoWarning) {
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(read("out.run"), "");  // the console holds nothing but the status line
  const support::RunResult strict = support::runProgram(
      PROFILE_PROGRAM, {.folder = folder_, .arguments = {"job.txt", "--strict"}});
  EXPECT_EQ(strict.status, 0);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err, " Program successful.\r\n");
  const std::vector<std::string> report = reportLines();
  ASSERT_GE(report.size(), 11u);
  EXPECT_EQ(report[9], "Total number of records =                        6");
  EXPECT_EQ(report[10], "");
  EXPECT_EQ(read("report.txt").find("WARNING"), std::string::npos);
  const std::string page = read("page.html");
  EXPECT_EQ(page.find("class=\"warning\""), std::string::npos);
  EXPECT_NE(page.find("No response carried an exclusion code, and none was out of range."),
            std::string::npos);
}

// Line 2 has a 7 for the dichotomous item 2, line 5 a 3 for item 3 (maximum score 2): both are
// scored 0. Line 4 has every response excluded, so its Warm estimate fails (code 2).
TEST_F(ReportNoticesTest, OutOfRangeResponsesAndAFailedEstimateAreWarnedOf) {
  write("data.txt", {"11012", "11171", "11110", "11999", "11013", "11112", "11901"});
  ASSERT_EQ(run(), 0);
  const std::vector<std::string> report = reportLines();
  ASSERT_GE(report.size(), 16u);
  const std::vector<std::string> expected = {
      "Total number of records =                        7",
      "   ***WARNING: 2 responses out of range have been scored 0,",
      "               on items 2, 3.",
      "   ***WARNING: the Warm estimate failed for 1 record,",
      "               record 4 (code 2).",
      "",
      "The following variables are set by the user:",
  };
  EXPECT_EQ(std::vector<std::string>(report.begin() + 9, report.begin() + 16), expected);

  const std::string page = read("page.html");
  EXPECT_NE(page.find("<p class=\"warning\">Warning: 2 responses out of range have been scored "
                      "0, on items 2, 3.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<p class=\"warning\">Warning: the Warm estimate failed for 1 record, "
                      "record 4 (code 2).</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td class=\"num\">4</td><td class=\"num\">2</td></tr>"),
            std::string::npos);
  // Per item: responses with the exclusion code, responses out of range.
  for (const char* row : {"<tr><th scope=\"row\">1</th><td class=\"num\">2</td><td "
                          "class=\"num\">0</td></tr>",
                          "<tr><th scope=\"row\">2</th><td class=\"num\">1</td><td "
                          "class=\"num\">1</td></tr>",
                          "<tr><th scope=\"row\">3</th><td class=\"num\">1</td><td "
                          "class=\"num\">1</td></tr>",
                          "<tr class=\"total\"><th scope=\"row\">All items</th><td "
                          "class=\"num\">4</td><td class=\"num\">2</td></tr>"}) {
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
}

// The usual mistakes of a job, each warned of in the report's opening block, on the page and on
// the console after the files are written; with --strict the same warnings end the run before
// any file is replaced.
TEST_F(ReportNoticesTest, EveryUsualMistakeIsWarnedOfAndStrictEndsTheRun) {
  const std::vector<std::string> job = {
      "1 3 1 2 0 1.0", "2",        "1 9",         "1 1",       "1", "labels.txt", "items.txt",
      "booklets.txt",  "data.txt", "1 1 2 1 3 1", "report.txt"};
  const std::vector<std::string> items = {"1 1 1 1.0 0.0 0.0 1", "2 1 1 1.0 0.0 0.5 2",
                                          "3 1 2 1.0 0.0 -0.5 0.5 2"};
  const std::vector<std::string> data = {"11012", "11101", "11110", "11002", "11011", "11111"};
  struct Case {
    const char* name;
    int jobLine;  // 1 to 11: the line of the job definition file replaced by `jobText`; 0: none
    std::string jobText;
    std::vector<std::string> items;
    std::vector<std::string> data;
    std::vector<std::string> warnings;  // the first lines, after " ***WARNING: "
    std::string where;                  // the second line of the first warning
  };
  std::vector<std::string> shifted;
  for (const std::string& line : data) shifted.push_back(" " + line);
  std::vector<std::string> threeGroups = data;
  threeGroups[1] = "12101";
  threeGroups[4] = "13011";
  const Case cases[] = {
      {"an empty data file",
       0,
       "",
       items,
       {},
       {"no valid record; there is nothing to analyse,"},
       "the data file data.txt holds no record."},
      {"the booklet column off by one",
       0,
       "",
       items,
       shifted,
       {"no valid record; there is nothing to analyse,",
        "6 records (100.0 %) have a booklet number outside 1 to 1,"},
       "none of the 6 records of the data file data.txt is valid."},
      {"one group declared where the data have three",
       0,
       "",
       items,
       threeGroups,
       {"2 records (33.3 %) have a group number outside 1 to 1,"},
       "on lines 2, 5 of the data file data.txt."},
      {"the response columns off by one",
       10,
       "1 1 2 1 4 1",
       items,
       data,
       {"2 responses out of range have been scored 0,"},
       "on item 2."},
      {"a category with no items",
       0,
       "",
       {"1 1 1 1.0 0.0 0.0 1", "2 1 1 1.0 0.0 0.5 1", "3 1 2 1.0 0.0 -0.5 0.5 1"},
       data,
       {"categorization 1 (halves) has a category without items in 1 of 1 booklets,",
        "no record is in the analyses of categorization 1 (halves),"},
       "booklet 1; its records are not applicable."},
      {"a failed estimate",
       0,
       "",
       items,
       {"11012", "11999", "11110"},
       {"the Warm estimate failed for 1 record,"},
       "record 2 (code 2)."},
      {"a decimal comma on line 1",
       1,
       "1 3 1 2 0 1,7",
       items,
       data,
       {"line 1 of the job definition file holds more values than are read from it;"},
       "ignored: 7 (a comma separates two values: a decimal takes a point)."},
      {"MINSC below 1",
       4,
       "1 0",
       items,
       data,
       {"the variable MINSC is out of range and has been set to 1"},
       "MINSC is 0 on line 4 of the job definition file job.txt."},
      {"MAXEXCL without exclusion codes",
       3,
       "0",
       items,
       data,
       {"no codes for exclusion of item responses were provided."},
       "No records can be excluded: line 3 of the job definition file job.txt gives no codes, "
       "and MAXEXCL is 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> jobLines = job;
    if (c.jobLine > 0) jobLines[static_cast<size_t>(c.jobLine - 1)] = c.jobText;
    write("job.txt", jobLines);
    write("items.txt", c.items);
    write("data.txt", c.data);
    const support::RunResult run = support::runProgram(
        PROFILE_PROGRAM, {.folder = folder_, .arguments = {"job.txt", "--html", "page.html"}});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, " Program successful.\r\n");
    const std::vector<std::string> console = support::splitLines(run.out, "\r\n");
    ASSERT_EQ(console.size(), 2 * c.warnings.size()) << run.out;
    EXPECT_EQ(console[1], "    " + c.where);
    const std::string report = read("report.txt");
    const std::string opening = report.substr(0, report.find("\r\n\r\nThe format has been"));
    const std::string page = read("page.html");
    for (size_t w = 0; w < c.warnings.size(); ++w) {
      const bool tight = c.warnings[w].starts_with("the variable MINSC");
      EXPECT_EQ(console[2 * w], (tight ? " ***WARNING:" : " ***WARNING: ") + c.warnings[w]);
      // The report's line is the console's with its indent.
      EXPECT_NE(opening.find("\r\n  " + console[2 * w] + "\r\n"), std::string::npos)
          << c.warnings[w] << "\n"
          << opening;
      EXPECT_NE(page.find("<p class=\"warning\">Warning: "), std::string::npos);
    }
    // The new warnings name what and where on the page.
    if (c.jobLine == 0) {
      EXPECT_NE(page.find(c.warnings.back()), std::string::npos) << c.warnings.back();
    }

    // --strict: the same warnings, then the error; the earlier files stay as they were.
    support::writeFile(folder_ / "report.txt", "an earlier report\n");
    support::writeFile(folder_ / "page.html", "an earlier page\n");
    const std::set<std::string> before = support::fileNames(folder_);
    const support::RunResult strict = support::runProgram(
        PROFILE_PROGRAM,
        {.folder = folder_, .arguments = {"job.txt", "--html", "page.html", "--strict"}});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, " Program aborted.\r\n");
    const std::vector<std::string> aborted = support::splitLines(strict.out, "\r\n");
    ASSERT_FALSE(aborted.empty());
    EXPECT_TRUE(aborted.back().starts_with(" ***Error: the run has ")) << aborted.back();
    EXPECT_TRUE(aborted.back().ends_with(" and --strict ends it; no output file has been written"))
        << aborted.back();
    EXPECT_EQ(std::vector<std::string>(aborted.begin(), aborted.begin() + 2),
              std::vector<std::string>(console.begin(), console.begin() + 2));
    EXPECT_EQ(read("report.txt"), "an earlier report\n");
    EXPECT_EQ(read("page.html"), "an earlier page\n");
    EXPECT_EQ(support::fileNames(folder_), before);  // nothing left behind
  }
}

// A job run from another folder reads its input files from the folder the program runs in;
// where a file of the same name stands beside the job definition file too, a warning says
// which was read. The same file reached both ways is no warning.
TEST_F(ReportNoticesTest, AnInputFileInBothFoldersIsWarnedOf) {
  fs::create_directory(folder_ / "sub");
  for (const char* name : {"labels.txt", "items.txt", "booklets.txt", "data.txt"}) {
    fs::copy_file(folder_ / name, folder_ / "sub" / name);
  }
  fs::remove(folder_ / "sub" / "items.txt");
  write("sub/job.txt", {"1 3 1 2 0 1.0", "2", "1 9", "1 1", "1", "labels.txt", "items.txt",
                        "booklets.txt", "data.txt", "1 1 2 1 3 1", "report.txt"});
  const support::RunResult run =
      support::runProgram(PROFILE_PROGRAM, {.folder = folder_, .arguments = {"sub/job.txt"}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            " ***WARNING: the label file labels.txt was read from the folder the program runs in,"
            "\r\n    not sub/labels.txt beside the job definition file sub/job.txt.\r\n"
            " ***WARNING: the booklet definition file booklets.txt was read from the folder the "
            "program runs in,\r\n    not sub/booklets.txt beside the job definition file "
            "sub/job.txt.\r\n"
            " ***WARNING: the data file data.txt was read from the folder the program runs in,"
            "\r\n    not sub/data.txt beside the job definition file sub/job.txt.\r\n");
  const std::vector<std::string> lines = reportLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[4], "Data file = data.txt");
  EXPECT_EQ(lines[5],
            "   ***WARNING: the label file labels.txt was read from the folder the program runs "
            "in,");
  EXPECT_EQ(lines[6],
            "               not sub/labels.txt beside the job definition file sub/job.txt.");

  // With --strict the warning ends the run before the data pass; the report stays as it was.
  const std::string report = read("report.txt");
  const support::RunResult strict = support::runProgram(
      PROFILE_PROGRAM, {.folder = folder_, .arguments = {"sub/job.txt", "--strict"}});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(strict.out.ends_with(
      " ***Error: the run has 3 warnings and --strict ends it; no output file has been "
      "written\r\n"))
      << strict.out;
  EXPECT_EQ(read("report.txt"), report);

  // The folder of the job is the working folder, or a link to it: one file, no warning.
  fs::create_directory_symlink(folder_, folder_ / "here");
  for (const char* job : {"./job.txt", "here/job.txt"}) {
    const support::RunResult same =
        support::runProgram(PROFILE_PROGRAM, {.folder = folder_, .arguments = {job}});
    EXPECT_EQ(same.status, 0) << job << ": " << same.out;
    EXPECT_EQ(same.out, "") << job;
  }
}

// Editors that mark their UTF-8 files with a byte-order mark, and a tab between the items of a
// booklet line, with lines ended by LF or by CR alone: the report is the one of the plain files.
TEST_F(ReportNoticesTest, ByteOrderMarksAndTabsReadAsThePlainFiles) {
  ASSERT_EQ(run(), 0);
  const std::string plain = support::withoutClock(read("report.txt"));
  for (const char* name : {"job.txt", "labels.txt", "items.txt", "data.txt"}) {
    std::string text = read(name);
    text.pop_back();  // the last line end, which write adds again
    write(name, {"\xEF\xBB\xBF" + text});
  }
  write("booklets.txt", {"\xEF\xBB\xBF"
                         "3",
                         "1\t2 \t3"});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(support::withoutClock(read("report.txt")), plain);

  // The same marked files with their lines ended by CR alone.
  for (const char* name : {"job.txt", "labels.txt", "items.txt", "booklets.txt", "data.txt"}) {
    std::string text = read(name);
    std::replace(text.begin(), text.end(), '\n', '\r');
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(read("out.run"), "");
  EXPECT_EQ(support::withoutClock(read("report.txt")), plain);
}

// A decimal comma on line 1 reads as two values, the second left over: the report warns of it
// under the input files, and the page shows the values line 1 gave.
TEST_F(ReportNoticesTest, AValueBeyondThoseOfAJobLineIsWarnedOf) {
  write("job.txt", {"1 3 1 2 0 1,7", "2", "1 9", "1 1", "1", "labels.txt", "items.txt",
                    "booklets.txt", "data.txt", "1 1 2 1 3 1", "report.txt"});
  ASSERT_EQ(run(), 0);
  const std::vector<std::string> report = reportLines();
  ASSERT_GE(report.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 5, report.begin() + 8),
            (std::vector<std::string>{
                "   ***WARNING: line 1 of the job definition file holds more values than are "
                "read from it;",
                "               ignored: 7 (a comma separates two values: a decimal takes a "
                "point).",
                ""}));
  const std::string page = read("page.html");
  EXPECT_NE(page.find("<p class=\"warning\">Warning: line 1 of the job definition file holds "
                      "more values than are read from it; ignored: 7 (a comma separates two "
                      "values: a decimal takes a point).</p>"),
            std::string::npos);
  // The page's lines end in CR LF.
  EXPECT_NE(page.find("<tr><th scope=\"row\">Model code</th><td>2</td></tr>\r\n"
                      "<tr><th scope=\"row\">Record layout code</th><td>0</td></tr>\r\n"
                      "<tr><th scope=\"row\">Discrimination scale</th><td>1</td></tr>"),
            std::string::npos);
}

// Labels of 17 and more characters with letters of two, three and four bytes: cut after 16
// characters and padded by characters, so that the columns after them line up on screen.
TEST_F(ReportNoticesTest, Utf8LabelsAreCutAtACharacterAndTheReportIsValidUtf8) {
  write("labels.txt", {"Sch\u00FClerinnen und Sch\u00FCler", "Bereiche \u00E0 deux",
                       "Geschichte+Kult\u00FCr", "\u81EA\u7136\u79D1\u5B66 \U0001F52C"});
  ASSERT_EQ(run(), 0);
  const std::string text = read("report.txt");
  EXPECT_TRUE(isValidUtf8(text));
  EXPECT_TRUE(isValidUtf8(read("page.html")));
  const std::vector<std::string> report = reportLines();
  const auto lineStarting = [&](const std::string& start) {
    for (const std::string& line : report) {
      if (line.starts_with(start)) return line;
    }
    ADD_FAILURE() << "no line starts with " << start;
    return std::string();
  };
  EXPECT_EQ(lineStarting("Categorization 1"), "Categorization 1: Bereiche \u00E0 deux");
  EXPECT_EQ(lineStarting("Category labels:"),
            "Category labels: Geschichte+Kult\u00FC \u81EA\u7136\u79D1\u5B66 \U0001F52C" +
                std::string(10, ' '));
  const auto b = [](int n) { return std::string(static_cast<size_t>(n), ' '); };
  EXPECT_EQ(lineStarting("Sch\u00FClerinnen"), "Sch\u00FClerinnen und" + b(11) + "6" + b(15) + "0" +
                                                   b(15) + "0" + b(15) + "0" + b(13) + "6");
  EXPECT_NE(text.find("Geschichte+Kult\u00FC+"), std::string::npos);  // the type label
}

}  // namespace
