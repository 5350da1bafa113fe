// Tests of the report's opening and closing blocks, line for line, and of the run clock.
#include "datapass/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/job_error.h"

namespace {

using Lines = std::vector<std::string>;

// Settings of a job as the job definition file leaves them: names blank padded, six numbers.
JobSettings jobSettings() {
  JobSettings settings;
  settings.jobFileName = "quiz.job";
  settings.labelFileName = "labels.txt";
  settings.itemFileName = "items.txt";
  settings.bookletFileName = "booklets.txt";
  settings.dataFileName = "data/responses.dat";
  settings.reportFileName = "report.txt";
  // No exclusion codes are set here, so a MAXEXCL of 0 keeps off the warning about missing codes,
  // and a MINSC of 2 is in range. With records that raise no warning either, the opening block is
  // then 16 lines long, the length the tests below count from.
  settings.MAXEXCL = 0;
  settings.MINSC = 2;
  settings.formatGiven = false;
  // While formatGiven is false the block prints these numbers; recordFormat is then held but not
  // shown.
  settings.layoutNumbers = {1, 3, 4, 2, 6, 1};
  settings.recordFormat = "(T1,I3,T4,I2,T6,40I1)";
  return settings;
}

// Runs writeRunSummary into memory and returns the finished lines. The check on pending text makes
// each test that comes through here also verify that the last line was ended.
Lines summaryOf(JobSettings& settings, const DataPassCounts& counts) {
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  writeRunSummary(writer, settings, counts);
  EXPECT_EQ(sink.pending(), "");
  return sink.lines();
}

TEST(RunSummaryTest, OpeningBlock) {
  JobSettings settings = jobSettings();
  // Supplies the upper bound in the warning's "outside 1 to 4".
  settings.bookletCount = 4;
  // The order is total, booklet out of range, group out of range, valid. The warning's percentage
  // is taken of the total: 3 of 125 is 2.4 %. The counts are printed as given and need not add up;
  // here 3 + 0 + 120 is 123.
  DataPassCounts counts{125, 3, 0, 120};
  counts.firstBookletOutOfRangeLines = {7, 9, 30};
  const Lines expected = {
      "Job definition file = quiz.job",
      "Label file = labels.txt",
      "Item and categroy file = items.txt",
      "Booklet definition file = booklets.txt",
      "Data file = data/responses.dat",
      "",
      "#Records with booklet number out of range =      3",
      "#Records with group number out of range =        0",
      "Number of valid records =                      120",
      "Total number of records =                      125",
      "   ***WARNING: 3 records (2.4 %) have a booklet number outside 1 to 4,",
      "               on lines 7, 9, 30 of the data file data/responses.dat.",
      "",
      "The following variables are set by the user:",
      "   MAXEXCL = 0",
      "   MINSC = 2",
      "",
      "The format has been specified by a sequence of 6 numbers: 1 3 4 2 6 1",
  };
  EXPECT_EQ(summaryOf(settings, counts), expected);
  EXPECT_EQ(settings.MINSC, 2);
}

TEST(RunSummaryTest, CountsRightJustifiedInColumnsFortyFiveToFifty) {
  struct Case {
    int32 count;
    std::string field;  // columns 45 to 50
  };
  // 999999 is the largest count that fills the six columns exactly; a minus sign takes a column of
  // its own.
  const Case cases[] = {{0, "     0"}, {999999, "999999"}, {-1, "    -1"}};
  for (const Case& c : cases) {
    JobSettings settings = jobSettings();
    // The same number goes into all four counts, so that one expected field serves each of the
    // four lines.
    const Lines lines = summaryOf(settings, {c.count, c.count, c.count, c.count});
    // Indexes 6 to 9 are the count lines, after five file names and a blank line. Warnings raised
    // by these counts come below them and do not shift them.
    for (size_t line = 6; line <= 9; ++line) {
      // This must stop the test on a short line, because the two checks below index up to column
      // 45.
      ASSERT_EQ(lines[line].size(), 50u) << lines[line];
      EXPECT_EQ(lines[line].substr(44), c.field) << lines[line];
      // Column 44 stays blank, so the number has not spilled out of its field to the left.
      EXPECT_EQ(lines[line][43], ' ');
    }
  }
}

// A count that does not fit its six columns takes the blanks before them; the booklet line,
// whose text leaves one blank, gets longer.
TEST(RunSummaryTest, CountsWiderThanTheirColumnsAreWrittenInFull) {
  struct Case {
    DataPassCounts counts;
    Lines lines;
  };
  // The label sets how much room there is. The group label ends in column 41, so after one blank
  // an eight-digit count still ends in column 50; the booklet label ends in column 43, so seven
  // digits already reach column 51.
  const Case cases[] = {
      {{1000000, 0, 0, 1000000},
       {"#Records with booklet number out of range =      0",
        "#Records with group number out of range =        0",
        "Number of valid records =                  1000000",
        "Total number of records =                  1000000"}},
      {{2147483647, 1234567, 12345678, 2000000000},
       {"#Records with booklet number out of range = 1234567",
        "#Records with group number out of range = 12345678",
        "Number of valid records =               2000000000",
        "Total number of records =               2147483647"}},
  };
  for (const Case& c : cases) {
    JobSettings settings = jobSettings();
    const Lines lines = summaryOf(settings, c.counts);
    // Takes indexes 6 to 9; the end of the range is exclusive. What follows may include warnings
    // about the same counts and is not compared.
    EXPECT_EQ(Lines(lines.begin() + 6, lines.begin() + 10), c.lines);
  }
}

// The warnings of the data pass stand right under the record counts; clean data has none.
TEST(RunSummaryTest, DataPassWarningsFollowTheRecordCounts) {
  JobSettings settings = jobSettings();
  DataPassCounts counts{12, 0, 0, 12};
  // Indexed by item number with slot 0 unused: the 3 stands at index 2 and is reported as "on item
  // 2".
  counts.outOfRangeResponses = {0, 0, 3};
  // One entry per failed record, holding the record number and then the status code.
  counts.estimationFailures = {{4, 2}};
  const Lines lines = summaryOf(settings, counts);
  // The 16 lines of a block without warnings plus two warnings of two lines each.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[9], "Total number of records =                       12");
  EXPECT_EQ(
      Lines(lines.begin() + 10, lines.begin() + 15),
      (Lines{"   ***WARNING: 3 responses out of range have been scored 0,",
             "               on item 2.", "   ***WARNING: the Warm estimate failed for 1 record,",
             "               record 4 (code 2).", ""}));
  EXPECT_EQ(lines[15], "The following variables are set by the user:");
}

// Every warning has its place in the opening block: those of the input files' names under the
// names, those of the records (the analysis's last) under the counts; the console lists the
// same in the same order, the settings' warnings last.
TEST(RunSummaryTest, WarningsStandWhereTheyBelong) {
  JobSettings settings = jobSettings();
  // Out of range on purpose, to raise the settings' warning that must come last in the list
  // checked at the end.
  settings.MINSC = 0;
  settings.inputFileWarnings = {{"the label file labels.txt was read from here,", "not there."}};
  // Twelve records, none valid and none out of range, bring up the "nothing to analyse" warning.
  DataPassCounts counts{12, 0, 0, 0};
  counts.outOfRangeResponses = {0, 1};
  // These texts are printed as handed over and not checked against the counts: this one speaks of
  // 12 valid records while the counts say 0.
  const std::vector<JobWarning> later = {{"no record is in the analyses of categorization 1,",
                                          "of the 12 valid records: 12 not applicable."}};
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  writeRunSummary(writer, settings, counts, {}, later);
  const Lines& lines = sink.lines();
  // Guards the slices and indexes below, which reach as far as index 18.
  ASSERT_GE(lines.size(), 20u);
  // The file warning takes two lines before the blank one, so everything after it moves down by
  // two: the total stands at index 11 instead of 9.
  EXPECT_EQ(Lines(lines.begin() + 4, lines.begin() + 8),
            (Lines{"Data file = data/responses.dat",
                   "   ***WARNING: the label file labels.txt was read from here,",
                   "               not there.", ""}));
  EXPECT_EQ(lines[11], "Total number of records =                       12");
  EXPECT_EQ(Lines(lines.begin() + 12, lines.begin() + 19),
            (Lines{"   ***WARNING: no valid record; there is nothing to analyse,",
                   "               none of the 12 records of the data file data/responses.dat "
                   "is valid.",
                   "   ***WARNING: 1 response out of range has been scored 0,",
                   "               on item 1.",
                   "   ***WARNING: no record is in the analyses of categorization 1,",
                   "               of the 12 valid records: 12 not applicable.", ""}));

  std::vector<std::string> firstLines;
  // The list is asked for after the block was written from the same settings, and it must still
  // hold the MINSC warning.
  for (const JobWarning& warning : runSummaryWarnings(settings, counts, later)) {
    firstLines.push_back(warning.what);
  }
  EXPECT_EQ(firstLines, (Lines{"the label file labels.txt was read from here,",
                               "no valid record; there is nothing to analyse,",
                               "1 response out of range has been scored 0,",
                               "no record is in the analyses of categorization 1,",
                               "the variable MINSC is out of range and has been set to 1"}));
}

// The lines between the settings heading and the format block, with MINSC after the block.
TEST(RunSummaryTest, SettingsWarningsAndExclusionCodes) {
  struct Case {
    std::string name;
    int16 maxExcl;
    int16 minSc;
    std::vector<int16> codes;
    Lines lines;  // from "   MAXEXCL = "
    int16 minScAfter;
  };
  // Unlike the other warnings, this one has no blank after the colon and fits on one line.
  const std::string minScWarning =
      "   ***WARNING:the variable MINSC is out of range and has been set to 1";
  // Expected only when MAXEXCL is above 0 and there are no codes; the case with -1 gets no such
  // warning.
  const Lines noCodesWarning = {
      "   ***WARNING: no codes for exclusion of item responses were provided.",
      "               No records can be excluded."};
  // Each code is written after one blank, right-justified in two columns and wider if it needs
  // more: 8 gives "  8", -1 gives " -1" and 1234 gives " 1234". Codes are listed even when MAXEXCL
  // is 0.
  const Case cases[] = {
      {"MINSC 0 is shown as read, then corrected",
       0,
       0,
       {},
       {"   MAXEXCL = 0", "   MINSC = 0", minScWarning},
       1},
      {"negative MINSC", 0, -3, {}, {"   MAXEXCL = 0", "   MINSC = -3", minScWarning}, 1},
      {"MINSC 1 is in range", 0, 1, {}, {"   MAXEXCL = 0", "   MINSC = 1"}, 1},
      {"MAXEXCL without codes",
       3,
       2,
       {},
       {"   MAXEXCL = 3", "   MINSC = 2", noCodesWarning[0], noCodesWarning[1]},
       2},
      {"negative MAXEXCL without codes", -1, 2, {}, {"   MAXEXCL = -1", "   MINSC = 2"}, 2},
      {"two codes",
       3,
       2,
       {8, 9},
       {"   MAXEXCL = 3", "   MINSC = 2", "Items with responses coded as  8  9",
        "are considered as not-administered."},
       2},
      {"codes without MAXEXCL, wide and negative ones",
       0,
       2,
       {-1, 99, 1234, 0},
       {"   MAXEXCL = 0", "   MINSC = 2", "Items with responses coded as -1 99 1234  0",
        "are considered as not-administered."},
       2},
      {"every warning and eight codes",
       2,
       0,
       {1, 2, 3, 4, 5, 6, 7, 8},
       {"   MAXEXCL = 2", "   MINSC = 0", minScWarning,
        "Items with responses coded as  1  2  3  4  5  6  7  8",
        "are considered as not-administered."},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobSettings settings = jobSettings();
    settings.MAXEXCL = c.maxExcl;
    settings.MINSC = c.minSc;
    settings.exclusionCodeCount = static_cast<int16>(c.codes.size());
    // The codes are stored from index 0, and exclusionCodeCount says how many of them count.
    for (size_t i = 0; i < c.codes.size(); ++i) settings.exclusionCodes[i] = c.codes[i];
    const Lines lines = summaryOf(settings, {1, 0, 0, 1});
    // The 16 lines already include the MAXEXCL and MINSC lines that c.lines repeats, hence the 2
    // taken off. The case with five lines gives 19.
    ASSERT_EQ(lines.size(), 16 + c.lines.size() - 2);
    EXPECT_EQ(lines[11], "The following variables are set by the user:");
    // Leaves out the last two lines, the blank one and the format line.
    EXPECT_EQ(Lines(lines.begin() + 12, lines.end() - 2), c.lines);
    EXPECT_EQ(lines[lines.size() - 2], "");
    // The block shows MINSC as it was read, while effectiveMinsc gives the corrected value: -3 is
    // printed, 1 is returned.
    EXPECT_EQ(effectiveMinsc(settings), c.minScAfter);
  }
}

TEST(RunSummaryTest, HowTheFormatWasGiven) {
  struct Case {
    bool formatGiven;
    std::string recordFormat;
    std::array<int16, 6> numbers;
    std::string line;
  };
  // A given format is printed with its leading blanks kept, and the numbers are ignored. Otherwise
  // the six numbers are printed without padding, whatever their sign or size, and the format text
  // may be empty.
  const Case cases[] = {
      {true,
       "(5X,I1,1X,I1,1X,30I1)",
       {},
       "The format has been specified by a FORTRAN format: "
       "(5X,I1,1X,I1,1X,30I1)"},
      {true,
       "  (I2, 3X, 10I1)",
       {},
       "The format has been specified by a FORTRAN format:   "
       "(I2, 3X, 10I1)"},
      {false,
       "(T10,I2,T1,I1,T21,5I2)",
       {10, 2, 1, 1, 21, 2},
       "The format has been specified by a sequence of 6 numbers: 10 2 1 1 21 2"},
      {false,
       "",
       {-1, 0, 300, 4, 5, 6},
       "The format has been specified by a sequence of 6 numbers: -1 0 300 4 5 6"},
  };
  for (const Case& c : cases) {
    JobSettings settings = jobSettings();
    settings.formatGiven = c.formatGiven;
    settings.recordFormat = c.recordFormat;
    settings.layoutNumbers = c.numbers;
    const Lines lines = summaryOf(settings, {1, 0, 0, 1});
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], c.line);
  }
}

TEST(RunSummaryTest, ClosingBlock) {
  struct Case {
    float elapsed;
    CalendarTime date;
    std::string time;
    std::string created;
  };
  // The time has ten columns and two decimals: 0.004 becomes 0.00, and 1.0e9 would need 13
  // characters, so the field is filled with asterisks. Day, hour, minute and second are not zero
  // padded, but the year takes four columns, so 999 is preceded by two blanks.
  const Case cases[] = {
      {0.004f, {2024, 3, 7, 14, 5, 9}, "      0.00", "Mar 7 2024 at 14:5:9"},
      {12345.678f, {2023, 12, 31, 0, 0, 0}, "  12345.68", "Dec 31 2023 at 0:0:0"},
      {61.5f, {2025, 1, 1, 23, 59, 59}, "     61.50", "Jan 1 2025 at 23:59:59"},
      {1.0e9f, {999, 6, 10, 9, 30, 5}, "**********", "Jun 10  999 at 9:30:5"},
  };
  for (const Case& c : cases) {
    recordio::RecordingSink sink;
    recordio::LineWriter writer(sink);
    // Elapsed time and date are passed in, which makes the text independent of the clock.
    writeRunClosingAt(writer, "report.txt", c.elapsed, c.date);
    const Lines expected = {"", "Total computation time =" + c.time + " seconds.", "",
                            "File creation date: " + c.created};
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_EQ(sink.pending(), "");
  }
}

// Here the real clock is used, so just the number of lines and the fixed text before the changing
// values can be compared.
TEST(RunSummaryTest, ClosingBlockOfNow) {
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  writeRunClosing(writer, "report.txt", secondsSinceMidnight());
  ASSERT_EQ(sink.lines().size(), 4u);
  EXPECT_EQ(sink.lines()[1].substr(0, 24), "Total computation time =");
  EXPECT_EQ(sink.lines()[3].substr(0, 20), "File creation date: ");
}

// A sink that takes a number of lines and then refuses everything, like a full disk.
class FullSink : public recordio::LineSink {
 public:
  explicit FullSink(int lines) : linesLeft_(lines) {}
  // Refuses text once no line is left, without using one up; the count goes down in endLine alone.
  bool put(std::string_view) override { return linesLeft_ > 0; }
  // Tests before it counts down: with 2 lines left, two calls succeed and the third fails. The
  // count then falls below zero, so the sink never accepts again.
  bool endLine() override { return linesLeft_-- > 0; }

 private:
  int linesLeft_;
};

TEST(RunSummaryTest, WriteFailureNamesTheReportFile) {
  const std::vector<std::string> message = {" ***Error while writing the report file report.txt"};
  // The sink fills up at the first line, among the file names, right after the counts, and at the
  // sixteenth line. The shortest block has 16 lines, so a sink that takes 15 must still cause the
  // error.
  for (const int lines : {0, 3, 10, 15}) {
    FullSink sink(lines);
    recordio::LineWriter writer(sink);
    // The file name in the message comes from reportFileName; the closing block below gets it as
    // an argument.
    JobSettings settings = jobSettings();
    try {
      writeRunSummary(writer, settings, {});
      ADD_FAILURE() << "no error after " << lines << " lines";
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(), message);
    }
  }
  // The closing block has four lines. With 2 accepted, the refusal falls on the third, a blank
  // line, and must be reported just the same.
  for (const int lines : {0, 2}) {
    FullSink sink(lines);
    recordio::LineWriter writer(sink);
    try {
      writeRunClosingAt(writer, "report.txt", 1.0f, {2024, 1, 1, 0, 0, 0});
      ADD_FAILURE() << "no error after " << lines << " lines";
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(), message);
    }
  }
}

TEST(RunClockTest, ElapsedTimeAcrossMidnightIsPositive) {
  struct Case {
    float start;
    float now;
    float elapsed;
  };
  // A clock reading below the start means that midnight lay between, and a day's 86400 seconds are
  // added: 5 - 86390 + 86400 = 15. Equal readings give 0, not a whole day.
  const Case cases[] = {
      {100.0f, 160.5f, 60.5f},
      {86390.0f, 5.0f, 15.0f},  // the run passed midnight
      {0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(elapsedSeconds(c.start, c.now), c.elapsed);
  const float now = secondsSinceMidnight();
  EXPECT_GE(now, 0.0f);
  // Near 86400 a float moves in steps of 1/128, so a time just before midnight can round up to
  // 86400 itself; the bound leaves room for that.
  EXPECT_LT(now, 86401.0f);
}

TEST(RunClockTest, CalendarTimeIsInRange) {
  const CalendarTime now = localCalendarTime();
  // The year is the full number and months count from 1, unlike the fields of std::tm.
  EXPECT_GE(now.year, 2000);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  // 60 is allowed for a leap second.
  EXPECT_LE(now.second, 60);
}

}  // namespace
