// What the whole program writes when the data are not clean or the labels are not ASCII: the
// warnings of responses scored 0 and failed estimates in the report and on the web page, and
// UTF-8 labels longer than their field, cut at a character, in a report that is valid UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/lines.h"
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

// Editors that mark their UTF-8 files with a byte-order mark, and a tab between the items of a
// booklet line: the report is the one of the plain files.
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
  EXPECT_NE(page.find("<tr><th scope=\"row\">Model code</th><td>2</td></tr>\n"
                      "<tr><th scope=\"row\">Record layout code</th><td>0</td></tr>\n"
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
