// The warnings of the data pass: none for clean data, how many and where otherwise, the first
// five items or records named and the rest counted, singular and plural.
#include "datapass/data_pass_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// One row of the table below: the counts handed to dataPassWarnings and the report lines of all
// its warnings, joined in order.
struct WarningCase {
  const char* name;
  // Indexed by item number, so entry 0 belongs to no item: {0, 0, 1} is one response on item 2.
  // The vector may be empty, which must give no warning.
  std::vector<int64> outOfRange;  // [0..I]
  // Each pair is a record number and its status: {12, 2} must come out as "record 12 (code 2)".
  std::vector<EstimationFailure> failures;
  Lines lines;
};

// The totals are sums over the items and need 64 bits: in the case of the sixth item, 3 + 1 + 1 +
// 1 + 1 + 1 + 4000000000 gives 4000000008. Item 6 has a count of 0 there and is passed over, so
// the "2 more" are items 7 and 8.
TEST(DataPassWarnings, NameHowManyAndWhere) {
  const std::string indent(15, ' ');
  const WarningCase cases[] = {
      {"nothing happened", {0, 0, 0}, {}, {}},
      {"no items counted", {}, {}, {}},
      {"one response",
       {0, 0, 1},
       {},
       {"   ***WARNING: 1 response out of range has been scored 0,", indent + "on item 2."}},
      {"one item",
       {0, 0, 0, 7},
       {},
       {"   ***WARNING: 7 responses out of range have been scored 0,", indent + "on item 3."}},
      {"five items are all named",
       {0, 1, 0, 2, 1, 1, 1},
       {},
       {"   ***WARNING: 6 responses out of range have been scored 0,",
        indent + "on items 1, 3, 4, 5, 6."}},
      {"the sixth item on is counted",
       {0, 3, 1, 1, 1, 1, 0, 1, 4000000000},
       {},
       {"   ***WARNING: 4000000008 responses out of range have been scored 0,",
        indent + "on items 1, 2, 3, 4, 5 and 2 more."}},
      {"one failed estimate",
       {0, 0},
       {{12, 2}},
       {"   ***WARNING: the Warm estimate failed for 1 record,", indent + "record 12 (code 2)."}},
      {"both, and seven failures",
       {0, 2},
       {{2, 2}, {5, -2}, {6, -2}, {7, 2}, {8, 1}, {9, -6}, {70001, 2}},
       {"   ***WARNING: 2 responses out of range have been scored 0,", indent + "on item 1.",
        "   ***WARNING: the Warm estimate failed for 7 records,",
        indent +
            "records 2 (code 2), 5 (code -2), 6 (code -2), 7 (code 2), 8 (code 1) and 2 more."}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataPassCounts counts;
    counts.outOfRangeResponses = c.outOfRange;
    // Nonzero in every entry, so that a warning made from exclusions would add lines and break
    // even the case where nothing happened.
    counts.excludedResponses.assign(c.outOfRange.size(), 5);  // no warning of their own
    counts.estimationFailures = c.failures;
    Lines lines;
    // Joining the lines of all warnings makes the comparison cover their order too: out-of-range
    // responses come before failed estimates.
    for (const DataPassWarning& warning : dataPassWarnings(counts)) {
      const Lines two = warningReportLines(warning);
      lines.insert(lines.end(), two.begin(), two.end());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// The record counts warn of a run without a valid record and of records out of range, with
// their count, their share of all records and their first lines.
TEST(DataPassWarnings, RecordCountsSayHowManyWhichShareAndWhere) {
  struct Case {
    const char* name;
    // Filled by position: total, booklet out of range, group out of range, valid. {10, 0, 0, 8}
    // therefore leaves two blank lines, which call for no warning.
    DataPassCounts counts;
    // Holds only the first lines, at most five here; the rest is worked out from the count, as in
    // 400 - 5 = 395 more.
    std::vector<int32> bookletLines;
    std::vector<int32> groupLines;
    Lines lines;  // what, where, ...
  };
  // Shares have one decimal: 398 of 1075 is 37.0 %. The last case covers both ends, where rounding
  // would mislead: 3 of 100000 would show as 0.0 % and 99990 of 100000 as 100.0 %, so the text
  // says "under 0.1 %" and "over 99.9 %".
  const Case cases[] = {
      {"clean data", {400, 0, 0, 400}, {}, {}, {}},
      {"blank lines only are no warning", {10, 0, 0, 8}, {}, {}, {}},
      {"an empty data file",
       {0, 0, 0, 0},
       {},
       {},
       {"no valid record; there is nothing to analyse,", "the data file d.txt holds no record."}},
      {"the booklet column off by one",
       {400, 400, 0, 0},
       {1, 2, 3, 4, 5},
       {},
       {"no valid record; there is nothing to analyse,",
        "none of the 400 records of the data file d.txt is valid.",
        "400 records (100.0 %) have a booklet number outside 1 to 3,",
        "on lines 1, 2, 3, 4, 5 and 395 more of the data file d.txt."}},
      {"one record of one, out of range",
       {1, 0, 1, 0},
       {},
       {1},
       {"no valid record; there is nothing to analyse,",
        "the one record of the data file d.txt is not valid.",
        "1 record (100.0 %) has a group number outside 1 to 2,",
        "on line 1 of the data file d.txt."}},
      {"2 groups declared where the data have 3",
       {1075, 0, 398, 677},
       {},
       {4, 9, 10, 12, 13},
       {"398 records (37.0 %) have a group number outside 1 to 2,",
        "on lines 4, 9, 10, 12, 13 and 393 more of the data file d.txt."}},
      {"both kinds, a tiny and a large share",
       {100000, 3, 99990, 7},
       {17, 40000, 99999},
       {1, 2, 3, 4, 5},
       {"3 records (under 0.1 %) have a booklet number outside 1 to 3,",
        "on lines 17, 40000, 99999 of the data file d.txt.",
        "99990 records (over 99.9 %) have a group number outside 1 to 2,",
        "on lines 1, 2, 3, 4, 5 and 99985 more of the data file d.txt."}},
  };
  // The warnings take the upper ends of the valid ranges and the file name from the settings,
  // hence "1 to 3" for booklets and "1 to 2" for groups.
  JobSettings settings;
  settings.bookletCount = 3;
  settings.groupCount = 2;
  settings.dataFileName = "d.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataPassCounts counts = c.counts;
    counts.firstBookletOutOfRangeLines = c.bookletLines;
    counts.firstGroupOutOfRangeLines = c.groupLines;
    Lines lines;
    for (const JobWarning& warning : recordCountWarnings(settings, counts)) {
      lines.push_back(warning.what);
      lines.push_back(warning.where);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// The console shows a warning's first line as the report does, and says where beneath it; the
// settings' warnings name their line of the job definition file.
TEST(DataPassWarnings, ConsoleLinesOfTheSettingsWarnings) {
  JobSettings settings;
  settings.jobFileName = "jobs/quiz.job";
  settings.MINSC = 0;
  settings.MAXEXCL = 2;
  // The text is compared exactly, including the missing blank after the first "WARNING:".
  EXPECT_EQ(warningConsoleLines(settingWarnings(settings)),
            (Lines{" ***WARNING:the variable MINSC is out of range and has been set to 1",
                   "    MINSC is 0 on line 4 of the job definition file jobs/quiz.job.",
                   " ***WARNING: no codes for exclusion of item responses were provided.",
                   "    No records can be excluded: line 3 of the job definition file "
                   "jobs/quiz.job gives no codes, and MAXEXCL is 2."}));
  // MINSC of 1 is in range, and a single exclusion code is enough to silence the second warning
  // while MAXEXCL is still 2.
  settings.MINSC = 1;
  settings.exclusionCodeCount = 1;
  EXPECT_TRUE(settingWarnings(settings).empty());
  // Without codes but with MAXEXCL at 0 there is again no warning: it takes both missing codes and
  // a nonzero MAXEXCL.
  settings.exclusionCodeCount = 0;
  settings.MAXEXCL = 0;
  EXPECT_TRUE(settingWarnings(settings).empty());
}

}  // namespace
