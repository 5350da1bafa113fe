// The warnings of the data pass: none for clean data, how many and where otherwise, the first
// five items or records named and the rest counted, singular and plural.
#include "datapass/data_pass_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct WarningCase {
  const char* name;
  // Entry i belongs to item i and entry 0 stands for no item, so {0, 0, 0, 7} is reported as 7
  // responses on item 3.
  std::vector<int64> outOfRange;  // [0..I]
  // Each entry is a record number and a status code: {12, 2} is reported as "record 12 (code 2)".
  std::vector<EstimationFailure> failures;
  Lines lines;
};

TEST(DataPassWarnings, NameHowManyAndWhere) {
  // Fifteen blanks put the second line of a warning under the text that follows "***WARNING: " in
  // the first.
  const std::string indent(15, ' ');
  // The case with 4000000000 responses on item 8 adds up to 4000000008, which needs a 64-bit
  // total. Seven of its items are affected, so five are named and "2 more" counts the rest.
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
    // The counts are nonzero so that a warning made from them would add lines and fail the
    // comparison.
    counts.excludedResponses.assign(c.outOfRange.size(), 5);  // no warning of their own
    counts.estimationFailures = c.failures;
    Lines lines;
    // Joining the lines in the order returned also fixes that responses out of range are reported
    // before failed estimates.
    for (const DataPassWarning& warning : dataPassWarnings(counts)) {
      const Lines two = warningReportLines(warning);
      lines.insert(lines.end(), two.begin(), two.end());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
