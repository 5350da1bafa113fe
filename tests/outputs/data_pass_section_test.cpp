// The data pass's part of the web page: its warnings, the failed estimates and the items whose
// responses were excluded or scored 0, only those, with their totals.
#include "outputs/data_pass_section.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both tests look for this sentence: the clean data must show it, and the data with excluded or
// out-of-range responses must not.
const std::string none = "No response carried an exclusion code, and none was out of range.";

TEST(DataPassSection, CleanDataHaveNoWarningAndNoTable) {
  DataPassCounts counts{10, 0, 0, 10};
  // The first pass leaves both lists as the initializer made them, the second fills them with
  // zeros. The page must read the same for both.
  for (const bool counted : {false, true}) {
    if (counted) counts.excludedResponses = counts.outOfRangeResponses = {0, 0, 0};
    const std::string html = dataPassSection(counts);
    EXPECT_EQ(html.find("warning"), std::string::npos) << html;
    EXPECT_EQ(html.find("<table"), std::string::npos) << html;
    EXPECT_NE(html.find(none), std::string::npos) << html;
  }
}

TEST(DataPassSection, ListsTheItemsWithExcludedOrOutOfRangeResponses) {
  DataPassCounts counts{10, 0, 0, 10};
  // The index is the item number and entry 0 is unused, so item 1 has 3 exclusions and item 4 has
  // 2000000000. The total, 2000000003, still fits a signed 32-bit integer.
  counts.excludedResponses = {0, 3, 0, 0, 2000000000};
  counts.outOfRangeResponses = {0, 0, 0, 5, 1};
  // Each pair is a record number and the code its estimate failed with.
  counts.estimationFailures = {{7, -2}, {9, 2}};
  const std::string html = dataPassSection(counts);
  const std::string rows[] = {
      "<tr><th scope=\"row\">1</th><td class=\"num\">3</td><td class=\"num\">0</td></tr>",
      "<tr><th scope=\"row\">3</th><td class=\"num\">0</td><td class=\"num\">5</td></tr>",
      "<tr><th scope=\"row\">4</th><td class=\"num\">2000000000</td><td class=\"num\">1</td></tr>",
      "<tr class=\"total\"><th scope=\"row\">All items</th><td class=\"num\">2000000003</td><td "
      "class=\"num\">6</td></tr>",
      "<tr><td class=\"num\">7</td><td class=\"num\">-2</td></tr>",
      "<tr><td class=\"num\">9</td><td class=\"num\">2</td></tr>",
      "<p class=\"warning\">Warning: 6 responses out of range have been scored 0, on items 3, "
      "4.</p>",
      "<p class=\"warning\">Warning: the Warm estimate failed for 2 records, records 7 (code -2), "
      "9 "
      "(code 2).</p>",
  };
  for (const std::string& row : rows) EXPECT_NE(html.find(row), std::string::npos) << row;
  // Item 2 has 0 in both lists. Record rows use plain cells, so only an item row could match here.
  EXPECT_EQ(html.find("<th scope=\"row\">2</th>"), std::string::npos);  // neither: not listed
  EXPECT_EQ(html.find(none), std::string::npos);
}

}  // namespace
