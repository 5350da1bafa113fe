// The values of a categorization's report tables: the rows and totals that the report and the
// web page both render.
#include "analysis/report_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text must not exceed 16 characters, because the unsigned subtraction would wrap to a huge
// count.
std::string label(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

// Two booklets in one categorization of two categories; booklet 2 has no item of category 2.
BookletTable twoBooklets() {
  BookletTable t;
  t.bookletCount = 2;
  t.maxCategoryCount = 2;
  t.categorizationCount = 1;
  // Three booklet rows, 0 to 2, by three categories, 0 to 2, for the one categorization; the space
  // must exist before the loop assigns through itemsPerCategory.
  t.itemsPerCategoryTable.assign(3 * 3 * 1, 0);
  // Row 0 stands for all items and is deliberately not the sum of the booklets: it has 4 items in
  // category 2 where the booklets have 2 + 0. A table that added up the booklets would give 10
  // items in all, not the 12 expected below.
  const int counts[3][3] = {{1, 7, 4}, {1, 3, 2}, {0, 4, 0}};  // booklet -> categories 0, 1, 2
  for (int b = 0; b <= 2; ++b) {
    for (int k = 0; k <= 2; ++k) t.itemsPerCategory(b, k, 1) = static_cast<int16>(counts[b][k]);
  }
  return t;
}

TEST(TabulateDispositions, SumsEveryDispositionOverTheGroupsWithoutWrapping) {
  const std::vector<std::string> labels{"", label("first"), label("second")};
  std::vector<GroupTally> tallies(3);
  // Each count fits a 32-bit int, whose largest value is 2147483647, but the sum of the two groups
  // does not, so the totals need a wider type.
  tallies[1].inAnalyses = 2000000000;
  tallies[1].extremeScore = 4;
  tallies[2].inAnalyses = 2000000000;
  tallies[2].tooManyMissings = 5;
  tallies[2].notApplicable = 6;
  const DispositionTable table = tabulateDispositions(labels, tallies);
  ASSERT_EQ(table.groups.size(), 2u);
  // The tallies count groups from 1 and the table's rows from 0, so row 1 is the second group.
  EXPECT_EQ(table.groups[1].groupLabel, label("second"));
  EXPECT_EQ(table.groups[1].counts.total(), 2000000011);
  EXPECT_EQ(table.total.inAnalyses, 4000000000);
  EXPECT_EQ(table.total.extremeScore, 4);
  EXPECT_EQ(table.total.tooManyMissings, 5);
  EXPECT_EQ(table.total.notApplicable, 6);
  EXPECT_EQ(table.total.total(), 4000000015);
}

TEST(TabulateItemsPerCategory, CountsEveryBookletAndMarksThoseThatLackACategory) {
  const BookletTable booklets = twoBooklets();
  // The outer two labels must not reach the table: place 0 is replaced by an empty label, and
  // those beyond the number of categories are dropped.
  const std::vector<std::string> labels{"before", label("Odd"), label("Even"), "after"};
  struct Case {
    const char* name;
    std::vector<bool> lacksCategory;
    std::vector<bool> marked;  // booklets 1, 2
  };
  // The marks come from the list and not from the counts: in the second case booklet 2 still has
  // no item of category 2, yet it stays unmarked because the list ends at element 0.
  const Case cases[] = {
      {"booklet 2 marked", {false, false, true}, {false, true}},
      {"a list shorter than the booklets marks none beyond its end", {false}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemsPerCategoryTable table =
        tabulateItemsPerCategory(booklets, 1, 2, labels, c.lacksCategory);
    EXPECT_EQ(table.ncat, 2);
    EXPECT_EQ(table.categoryLabels, (std::vector<std::string>{"", label("Odd"), label("Even")}));
    ASSERT_EQ(table.booklets.size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
      EXPECT_EQ(table.booklets[b].booklet, static_cast<int>(b) + 1);
      EXPECT_EQ(table.booklets[b].lacksCategory, c.marked[b]) << "booklet " << b + 1;
    }
    EXPECT_EQ(table.anyLacking(), c.marked[1]);
    // The array has room for the largest number of categories, and the places beyond ncat must be
    // 0.
    EXPECT_EQ(table.booklets[0].items, (std::array<int, maxCategories + 1>{1, 3, 2, 0, 0}));
    // The total includes the items of category 0: 1 + 3 + 2 = 6.
    EXPECT_EQ(table.booklets[0].total, 6);
    EXPECT_EQ(table.booklets[1].total, 4);
    EXPECT_EQ(table.allItems.booklet, 0);
    EXPECT_EQ(table.allItems.items, (std::array<int, maxCategories + 1>{1, 7, 4, 0, 0}));
    EXPECT_EQ(table.allItems.total, 12);
  }
}

TEST(TabulateTypeCounts, TakesEveryTypeOfEveryGroupAndNoneForFourCategories) {
  const std::vector<std::string> categories{"", label("A"), label("B"), label("C"), label("D")};
  const std::vector<std::string> groups{"", label("only")};
  std::vector<GroupTally> tallies(2);
  // Every type gets its own value, also those beyond the types of the case at hand, so a count
  // taken from the wrong type shows.
  for (int t = 1; t <= maxProfileTypes; ++t) {
    tallies[1].typeCount[t] = 10 * t;
    tallies[1].expectedTypeCount[t] = 0.5 * t;
  }
  struct Case {
    int ncat;
    int typeCount;
    // The column labels of types 1, the first trivial one, and the last.
    std::vector<std::string> labels;
  };
  // The types fall into two halves, and the labels start again with A+ in the second: type 3 of 4,
  // type 7 of 12.
  const Case cases[] = {
      {2, 4, {"A+", "A+", "B+"}},
      {3, 12, {"A+", "A+", "C-"}},
      {4, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ncat);
    const ContingencyTable table = tabulateTypeCounts(c.ncat, categories, groups, tallies);
    EXPECT_EQ(table.typeCount, c.typeCount);
    if (c.typeCount == 0) {
      EXPECT_TRUE(table.groups.empty());
      // Without types there are no labels or groups to look at, and the checks below would index
      // an empty list.
      continue;
    }
    const int half = c.typeCount / 2;
    std::vector<std::string> labels;
    for (const int t : {1, half + 1, c.typeCount}) {
      const std::string& typeLabel = table.typeLabel(t);
      // Only the part before the first blank is compared, which drops the padding of the 16-column
      // category label.
      labels.push_back(typeLabel.substr(0, typeLabel.find(' ')));
    }
    EXPECT_EQ(labels, c.labels);
    ASSERT_EQ(table.groups.size(), 1u);
    EXPECT_EQ(table.groups[0].groupLabel, label("only"));
    // The last type gives 10 x 4 = 40 for two categories and 10 x 12 = 120 for three; an index
    // shifted by one would give another number.
    EXPECT_EQ(table.groups[0].observed[c.typeCount], 10 * c.typeCount);
    EXPECT_EQ(table.groups[0].expected[1], 0.5);
  }
}

}  // namespace
