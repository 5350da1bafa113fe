// Tests of the job definition reader: every setting in its field, the checks of the category
// counts, model code and exclusion codes with their messages, the two forms of the record
// layout line, missing input files, and values that cannot be read.
#include "setup/job_definition.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "recordio/job_error.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

// A folder with the four input files (their contents do not matter here) and job files.
class JobDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"labels.txt", "items.txt", "booklets.txt", "data.txt"}) {
      support::writeFile(folder_ / name, "x\n");
    }
  }

  std::string at(const std::string& name) const { return folder_.at(name); }

  // The eleven lines of a valid job whose record layout is given as six numbers.
  std::vector<std::string> jobLines() const {
    return {"3 45 3 2 -1 1.7 ; booklets items categorizations model layout scale",
            "2 3 4",
            "2 8 9",
            "2 -3",
            "2",
            at("labels.txt"),
            at("items.txt"),
            at("booklets.txt"),
            at("data.txt"),
            "1 3 4 2 6 1 ; layout",
            at("report.txt")};
  }

  // Each call overwrites the same job.txt, so a job has to be read before the next one is written.
  // The returned path is also the one that the expected messages quote.
  std::string writeJob(const std::vector<std::string>& lines, const char* lineEnd = "\n") {
    const std::string path = at("job.txt");
    support::writeLines(path, lines, lineEnd);
    return path;
  }

  // The console lines of the JobError that reading the job throws (none when it succeeds).
  std::vector<std::string> errorsOf(const std::vector<std::string>& lines) {
    // A reading that succeeds gives an empty list, so a test that expects a message fails instead
    // of passing unnoticed. An exception of another type is not caught here and fails the test
    // through the framework.
    const std::string path = writeJob(lines);
    try {
      readJobDefinition(path);
    } catch (const JobError& error) {
      return error.lines();
    }
    return {};
  }

  // Built with the fixture, before SetUp() runs, because SetUp() already writes into it. The
  // framework makes a new fixture object for each test.
  support::TempFolder folder_{"job-definition"};
};

// Every field of the settings as text, to compare two readings whole.
std::string describe(const JobSettings& s) {
  // The bars keep neighbouring lists apart, so a value that slips from one list into the next
  // changes the text. The job file name and the ignored values are not in the text, so tests that
  // care about them check them separately.
  std::ostringstream out;
  out << s.bookletCount << ' ' << s.itemCount << ' ' << s.categorizationCount << ' ' << s.modelCode
      << ' ' << s.recordLayoutCode << ' ' << s.allItemsInRecord << ' ' << s.discriminationScale
      << " |";
  for (int16 v : s.categoryCount) out << ' ' << v;
  out << " |";
  for (int16 v : s.categoryOffset) out << ' ' << v;
  out << " | " << s.maxCategoryCount << ' ' << s.totalCategoryCount << ' ' << s.exclusionCodeCount
      << " |";
  for (int16 v : s.exclusionCodes) out << ' ' << v;
  out << " | " << s.MAXEXCL << ' ' << s.MINSC << ' ' << s.groupCount << " |" << s.labelFileName
      << '|' << s.itemFileName << '|' << s.bookletFileName << '|' << s.dataFileName << '|'
      << s.recordFormat << '|' << s.reportFileName << '|' << s.formatGiven << " |";
  for (int16 v : s.layoutNumbers) out << ' ' << v;
  return out.str();
}

TEST_F(JobDefinitionTest, ReadsEverySetting) {
  const std::string path = writeJob(jobLines());
  const JobSettings s = readJobDefinition(path);
  EXPECT_EQ(s.jobFileName, path);
  EXPECT_EQ(s.bookletCount, 3);
  EXPECT_EQ(s.itemCount, 45);
  EXPECT_EQ(s.categorizationCount, 3);
  EXPECT_EQ(s.modelCode, 2);
  EXPECT_EQ(s.recordLayoutCode, -1);
  EXPECT_TRUE(s.allItemsInRecord);
  EXPECT_EQ(s.discriminationScale, 1.7);
  // Categorizations are numbered from 1, so entry 0 is a filler of 0 and the list is one longer
  // than the number of categorizations.
  EXPECT_EQ(s.categoryCount, (std::vector<int16>{0, 2, 3, 4}));
  // Entry j is the number of categories before categorization j: 0 for the first, 2 for the
  // second, 2 + 3 = 5 for the third. One more entry closes the list with the total, 5 + 4 = 9,
  // which gives 3 + 2 = 5 entries.
  EXPECT_EQ(s.categoryOffset, (std::vector<int16>{0, 0, 2, 5, 9}));
  EXPECT_EQ(s.maxCategoryCount, 4);
  EXPECT_EQ(s.totalCategoryCount, 9);
  EXPECT_EQ(s.exclusionCodeCount, 2);
  // Unlike the category counts, the exclusion codes are stored from index 0.
  EXPECT_EQ(s.exclusionCodes[0], 8);
  EXPECT_EQ(s.exclusionCodes[1], 9);
  EXPECT_EQ(s.MAXEXCL, 2);
  EXPECT_EQ(s.MINSC, -3);  // kept as read; the run summary corrects it
  EXPECT_EQ(s.groupCount, 2);
  EXPECT_EQ(s.labelFileName, at("labels.txt"));
  EXPECT_EQ(s.itemFileName, at("items.txt"));
  EXPECT_EQ(s.bookletFileName, at("booklets.txt"));
  EXPECT_EQ(s.dataFileName, at("data.txt"));
  EXPECT_EQ(s.reportFileName, at("report.txt"));
  // The line is kept whole, with the text after the semicolon, while the six numbers are also read
  // into their own array below.
  EXPECT_EQ(s.recordFormat, "1 3 4 2 6 1 ; layout");
  EXPECT_FALSE(s.formatGiven);
  EXPECT_EQ(s.layoutNumbers, (std::array<int16, 6>{1, 3, 4, 2, 6, 1}));
}

TEST_F(JobDefinitionTest, CrLfLineEndsAndAByteOrderMarkReadTheSame) {
  const std::string plain = describe(readJobDefinition(writeJob(jobLines(), "\n")));
  EXPECT_EQ(describe(readJobDefinition(writeJob(jobLines(), "\r\n"))), plain);
  std::vector<std::string> marked = jobLines();
  // These are the three bytes of the UTF-8 byte order mark. They stand directly before the first
  // number, so they must be skipped for the 3 to be read as a number.
  marked[0] = "\xEF\xBB\xBF" + marked[0];
  EXPECT_EQ(describe(readJobDefinition(writeJob(marked))), plain);
}

TEST_F(JobDefinitionTest, ValuesBeyondThoseOfALineAreNoted) {
  struct Case {
    size_t line;  // 0-based index into jobLines()
    const char* text;
    long number;  // of the line noted, 0 for none
    std::vector<std::string> values;
    bool decimalComma;
  };
  const Case cases[] = {
      {0, "3 45 3 2 -1 1,7", 1, {"7"}, true},
      {0, "3,45,3,2,-1,1.7,0", 1, {"0"}, true},
      {1, "2 3 4 4", 2, {"4"}, false},
      {2, "2 8 9 10 ; codes", 3, {"10"}, false},
      {3, "2 -3 1.5", 4, {"1.5"}, false},
      {4, "2 3", 5, {"3"}, false},
      {4, "2      groups, 3 of them", 0, {}, false},  // a comment
      {4, "2 / 3", 0, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = jobLines();
    lines[c.line] = c.text;
    const JobSettings s = readJobDefinition(writeJob(lines));
    if (c.number == 0) {
      EXPECT_TRUE(s.ignoredValues.empty()) << c.text;
      continue;
    }
    // The size is asserted, not just expected, because the next lines use element 0.
    ASSERT_EQ(s.ignoredValues.size(), 1u) << c.text;
    EXPECT_EQ(s.ignoredValues[0].line, c.number) << c.text;
    EXPECT_EQ(s.ignoredValues[0].values, c.values) << c.text;
    EXPECT_EQ(s.ignoredValues[0].decimalComma, c.decimalComma) << c.text;
  }
  EXPECT_TRUE(readJobDefinition(writeJob(jobLines())).ignoredValues.empty());
}

TEST_F(JobDefinitionTest, SettingsAsWritten) {
  struct Case {
    size_t line;  // 0-based index into jobLines()
    const char* text;
    // Each row looks at different fields, so it carries its own check instead of a list of
    // expected values.
    std::function<void(const JobSettings&)> check;
  };
  const Case cases[] = {
      // a model 1 job still reads the real
      {0, "1 4 1 1 0 2.5",
       [](const JobSettings& s) {
         EXPECT_EQ(s.modelCode, 1);
         EXPECT_FALSE(s.allItemsInRecord);
         EXPECT_EQ(s.discriminationScale, 2.5);
       }},
      {2, "0", [](const JobSettings& s) { EXPECT_EQ(s.exclusionCodeCount, 0); }},
      {2, "-2 5",
       [](const JobSettings& s) {
         // A count below zero is stored as 0, and the 5 that follows it is not taken as a code:
         // the first entry stays 0.
         EXPECT_EQ(s.exclusionCodeCount, 0);
         EXPECT_EQ(s.exclusionCodes[0], 0);
       }},
      {2, "8 1 2 3 4 5 6 7 8",
       [](const JobSettings& s) {
         // Eight codes are the most that is allowed, so this is the largest list that must still
         // fit, with its last code at index 7.
         EXPECT_EQ(s.exclusionCodeCount, 8);
         EXPECT_EQ(s.exclusionCodes[7], 8);
       }},
      {3, "0 0", [](const JobSettings& s) { EXPECT_EQ(s.MINSC, 0); }},
      {3, "5 2",
       [](const JobSettings& s) {
         EXPECT_EQ(s.MAXEXCL, 5);
         EXPECT_EQ(s.MINSC, 2);
       }},
      {9, "(5X,I1,1X,I1,1X,30I1)",
       [](const JobSettings& s) {
         // With a format in parentheses the line is kept as text and the six layout numbers all
         // stay 0.
         EXPECT_TRUE(s.formatGiven);
         EXPECT_EQ(s.recordFormat, "(5X,I1,1X,I1,1X,30I1)");
         EXPECT_EQ(s.layoutNumbers, (std::array<int16, 6>{}));
       }},
      {9, "10,2, 1 ,1,21,2",
       [](const JobSettings& s) {
         // Commas and blanks may be mixed around the numbers without shifting them to another
         // place.
         EXPECT_EQ(s.layoutNumbers, (std::array<int16, 6>{10, 2, 1, 1, 21, 2}));
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = jobLines();
    lines[c.line] = c.text;
    c.check(readJobDefinition(writeJob(lines)));
  }
}

TEST_F(JobDefinitionTest, ClassifiesTheLayoutLine) {
  struct Case {
    const char* line;
    LayoutLineKind kind;
  };
  // The parenthesis is looked for first and decides alone. Without one, a letter i in either case
  // makes the line invalid, wherever it stands. What remains counts as six numbers, even the empty
  // line: this step does not check that numbers are there, which is left to the reading of the
  // values.
  const Case cases[] = {
      {"(I3,I2,40I1)", LayoutLineKind::Format},
      {"1 3 4 2 6 1", LayoutLineKind::SixNumbers},
      {"1 3 4 2 6 1 I", LayoutLineKind::Invalid},
      {"i3", LayoutLineKind::Invalid},
      {"layout: (T1,I3)", LayoutLineKind::Format},  // a "(" anywhere makes it a format
      {"1 3 4 2 6 1 ; layout", LayoutLineKind::SixNumbers},
      {"1 3 4 2 6 1 ; six numbers", LayoutLineKind::Invalid},  // the comment holds an i
      {"I3,I2", LayoutLineKind::Invalid},
      {"", LayoutLineKind::SixNumbers},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyLayoutLine(c.line), c.kind) << c.line;
}

TEST_F(JobDefinitionTest, LayoutLineWithAnIButNoParenthesisIsAFormatError) {
  std::vector<std::string> lines = jobLines();
  // The comment after the semicolon is searched too. The six digits and their blanks fill columns
  // 1 to 12, the semicolon is column 13 and a blank column 14, so the i of "item" is in column 15.
  lines[9] = "1 3 4 2 6 1 ; item columns";
  EXPECT_EQ(errorsOf(lines),
            (std::vector<std::string>{" ***Error in format specification",
                                      "    Line 10 has no ( and so must hold six numbers, but "
                                      "column 15 holds the letter i"}));
}

TEST_F(JobDefinitionTest, SixNumbersAreReadWithFreeFormatInputFromLineTen) {
  std::vector<std::string> lines = jobLines();
  lines[9] = "1 3 4 2 6";  // one short: the read goes on into line 11, the report name
  lines[10] = "report.txt";
  EXPECT_EQ(errorsOf(lines),
            std::vector<std::string>{" ***Error in file " + at("job.txt") +
                                     ", line 11: cannot read \"report.txt\" (not a number); "
                                     "expected six numbers on line 10 (column and width of the "
                                     "booklet number, of the group number and of the first "
                                     "response, and the width of each response)"});
  lines[9] = "1 3 4 2 6 /";  // a slash keeps the last number unchanged
  EXPECT_EQ(readJobDefinition(writeJob(lines)).layoutNumbers,
            (std::array<int16, 6>{1, 3, 4, 2, 6, 0}));
}

TEST_F(JobDefinitionTest, CategoryCountsAreAllCheckedBeforeTheRunStops) {
  struct Case {
    const char* line1;
    const char* line2;
    std::vector<std::string> messages;
  };
  // Messages come in the order of the categorizations, one for each bad count. In the first row 1
  // and 5 are refused and 3 is accepted. Zero and a negative count share one message. The last row
  // shows that 4, 3 and 2 pass, so the allowed range is 2 to 4.
  const Case cases[] = {
      {"3 45 3 1 0 1.0",
       "1 5 3",
       {" ***Error: Categorization 1 has only one category",
        " ***Error: Categorization 2 has more than four categories"}},
      {"3 45 3 1 0 1.0",
       "2 0 -1",
       {" ***Error: Categorization 2 has no categories",
        " ***Error: Categorization 3 has no categories"}},
      {"3 45 2 1 0 1.0", "4 1", {" ***Error: Categorization 2 has only one category"}},
      {"3 45 4 1 0 1.0", "5 4 3 2", {" ***Error: Categorization 1 has more than four categories"}},
  };
  for (const Case& c : cases) {
    // Only two lines: reading any further line would give an end of file error instead.
    EXPECT_EQ(errorsOf({c.line1, c.line2}), c.messages) << c.line2;
  }
}

TEST_F(JobDefinitionTest, NoCategorizationsTakeLineTwoAsAnEmptyList) {
  std::vector<std::string> lines = jobLines();
  lines[0] = "3 45 0 1 0 1.0";
  lines[1] = "";
  const JobSettings s = readJobDefinition(writeJob(lines));
  EXPECT_EQ(s.categorizationCount, 0);
  // The number of entries is still the number of categorizations plus 2, here 0 + 2, and the last
  // one is the total of 0.
  EXPECT_EQ(s.categoryOffset, (std::vector<int16>{0, 0}));
  EXPECT_EQ(s.totalCategoryCount, 0);
  EXPECT_EQ(s.maxCategoryCount, 0);
  EXPECT_EQ(s.exclusionCodeCount, 2);  // line 3 is still line 3
}

TEST_F(JobDefinitionTest, TooManyCategoriesInAllAreRefused) {
  std::vector<std::string> lines = jobLines();
  lines[0] = "3 45 9000 1 0 1.0";
  lines[1].clear();
  // Each count of 4 is allowed by itself and 9000 fits in 16 bits, so only the sum can be refused:
  // 9000 * 4 = 36000 is above 32767, the largest value of a signed 16-bit integer.
  for (int j = 0; j < 9000; ++j) lines[1] += "4 ";
  EXPECT_EQ(errorsOf(lines),
            std::vector<std::string>{
                " ***Error: the 9000 categorizations have more than 32767 categories in all"});
}

TEST_F(JobDefinitionTest, RefusesModelCodesOtherThanOneAndTwo) {
  for (const char* code : {"0", "3", "-1"}) {
    std::vector<std::string> lines = jobLines();
    lines[0] = std::string("3 45 3 ") + code + " 0 1.0";
    EXPECT_EQ(errorsOf(lines), std::vector<std::string>{std::string(" ***Error: model code ") +
                                                        code + " is not known; it must be 1 or 2"});
  }
}

TEST_F(JobDefinitionTest, RefusesMoreThanEightExclusionCodes) {
  std::vector<std::string> lines = jobLines();
  // All nine codes announced by the count are present, so the refusal comes from the count and not
  // from a value that is lacking.
  lines[2] = "9 1 2 3 4 5 6 7 8 9";
  EXPECT_EQ(errorsOf(lines), std::vector<std::string>{
                                 " ***Error: 9 exclusion codes specified; at most 8 are allowed"});
}

TEST_F(JobDefinitionTest, MissingInputFilesAreReportedAsTheirLineIsRead) {
  for (size_t line = 5; line <= 8; ++line) {
    std::vector<std::string> lines = jobLines();
    // The blanks at the end of the line are not part of the name: the expected message quotes the
    // path without them.
    lines[line] = at("missing.txt") + "   ";
    lines.resize(line + 1);  // a later line would give an end of file error
    EXPECT_EQ(errorsOf(lines),
              std::vector<std::string>{" ***Error: cannot find file " + at("missing.txt")})
        << "line " << line + 1;
  }
}

TEST_F(JobDefinitionTest, UnreadableValuesNameTheFileAndTheLine) {
  struct Case {
    size_t line;
    const char* text;
    std::string message;  // after " ***Error in file <job>"
  };
  const Case cases[] = {
      {0, "3 45 x 1 0 1.0",
       ", line 1: cannot read \"x\" (not a number); expected five integers and one real on line 1 "
       "(booklets, items, categorizations, model code, record layout code, discrimination scale)"},
      {0, "3 45 3 1 0 fast",
       ", line 1: cannot read \"fast\" (not a number); expected five "
       "integers and one real on line 1 (booklets, items, categorizations, "
       "model code, record layout code, discrimination scale)"},
      {1, "2 3.5 4",
       ", line 2: cannot read \"3.5\" (not an integer); expected the number of "
       "categories of each of the 3 categorizations on line 2"},
      {2, "2 8 nine",
       ", line 3: cannot read \"nine\" (not a number); expected the number of "
       "exclusion codes and the codes on line 3"},
      {3, "2 1.5",
       ", line 4: cannot read \"1.5\" (not an integer); expected MAXEXCL and MINSC "
       "on line 4"},
      {4, "70000",
       ", line 5: cannot read \"70000\" (out of range); expected the number of groups "
       "on line 5"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = jobLines();
    lines[c.line] = c.text;
    EXPECT_EQ(errorsOf(lines),
              std::vector<std::string>{" ***Error in file " + at("job.txt") + c.message});
  }
}

TEST_F(JobDefinitionTest, AnEarlyEndOfFileNamesTheMissingLine) {
  struct Case {
    size_t lines;
    std::string message;  // after " ***Error in file <job>"
  };
  // The number is the count of lines to keep. With n lines kept, the message names n as the last
  // line and n + 1 as the one expected, for example 4 and 5. An empty file has no last line, so it
  // gets a wording of its own.
  const Case cases[] = {
      {0,
       ": the file is empty; expected five integers and one real on line 1 (booklets, items, "
       "categorizations, model code, record layout code, discrimination scale)"},
      {4, ": end of file after line 4; expected the number of groups on line 5"},
      {9, ": end of file after line 9; expected the data record layout on line 10"},
      {10, ": end of file after line 10; expected the report file name on line 11"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = jobLines();
    lines.resize(c.lines);
    EXPECT_EQ(errorsOf(lines),
              std::vector<std::string>{" ***Error in file " + at("job.txt") + c.message});
  }
}

TEST_F(JobDefinitionTest, ReportFileMayNotBeAnInputFile) {
  std::vector<std::string> lines = jobLines();
  // The extra "." makes this path differ as text from the path of the job file although both lead
  // to the same file, so comparing the two strings would not find the clash. The message quotes
  // the report name as the job gives it.
  lines[10] = (folder_ / "." / "job.txt").string();
  EXPECT_EQ(errorsOf(lines),
            std::vector<std::string>{" ***Error: the report file " + lines[10] +
                                     " would replace the job definition file " + at("job.txt")});
}

}  // namespace
