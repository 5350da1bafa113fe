// The item rows of the group tests: what they hold, in which order, which items they leave out,
// and their adjustment within each group and categorization.
#include "analysis/item_deviation_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Two groups and four items: item 1 and 3 in category 1, item 2 in category 2, item 4 outside.
// Group 1 has 40 persons in the analyses, group 2 has 10 and never met item 3.
struct Fixture {
  std::vector<GroupTally> tallies = std::vector<GroupTally>(3);
  std::vector<int16> categories = {0, 1, 2, 1, 0};
  ItemDeviationTallies sums;

  Fixture() {
    tallies[1].inAnalyses = 40;
    tallies[2].inAnalyses = 10;
    sums.start(2, 4);
    const auto add = [&](int g, int item, double deviation, double variance, int times) {
      for (int t = 0; t < times; ++t) {
        const ItemDeviation d{static_cast<int16>(item), deviation, variance};
        sums.add(g, std::span<const ItemDeviation>(&d, 1));
      }
    };
    add(1, 1, 0.5, 0.25, 40);
    add(1, 2, -0.1, 0.16, 40);
    add(1, 3, 0.05, 0.09, 20);  // half the group met it
    add(2, 1, 0.0, 0.0, 10);    // a fixed score: no variance
    add(2, 2, 0.2, 0.2, 10);
  }

  CategorizationOutcome outcome() const {
    CategorizationOutcome o;
    o.categorization = 3;
    o.ncat = 2;
    o.tallies = tallies;
    o.itemDeviations = &sums;
    o.itemCategories = categories;
    return o;
  }
};

TEST(ItemDeviationRows, GroupsCategoriesAndItemsInOrder) {
  const Fixture f;
  std::vector<GroupTestRow> rows;
  appendItemDeviationRows(f.outcome(), rows);
  struct Want {
    int group, category, item;
    double mean, standardError;
    const char* note;
  };
  const std::vector<Want> want = {
      {1, 1, 1, 0.5, std::sqrt(40 * 0.25) / 40, ""},
      // Over all the group's persons: those without the item add 0 to the mean.
      {1, 1, 3, 0.05 * 20 / 40, std::sqrt(20 * 0.09) / 40, ""},
      {1, 2, 2, -0.1, std::sqrt(40 * 0.16) / 40, ""},
      {2, 1, 1, 0.0, 0.0,
       "standard error 0: no variation given the total score; few persons: the large-sample "
       "distribution of the test is doubtful"},
      {2, 2, 2, 0.2, std::sqrt(10 * 0.2) / 10,
       "few persons: the large-sample distribution of the test is doubtful"},
  };
  ASSERT_EQ(rows.size(), want.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const GroupTestRow& row = rows[r];
    EXPECT_EQ(row.test, GroupTestKind::Item);
    EXPECT_EQ(row.categorization, 3);
    EXPECT_EQ(row.group, want[r].group);
    EXPECT_EQ(row.category, want[r].category);
    EXPECT_EQ(row.item, want[r].item);
    EXPECT_EQ(row.n, f.tallies[static_cast<size_t>(want[r].group)].inAnalyses);
    EXPECT_DOUBLE_EQ(row.mean, want[r].mean);
    EXPECT_DOUBLE_EQ(row.standardError, want[r].standardError);
    EXPECT_EQ(row.note, want[r].note);
    EXPECT_FALSE(row.hasTest);  // no part in the adjustment of the tests
    EXPECT_TRUE(row.hasItemP);
    if (row.standardError > 0.0) {
      EXPECT_DOUBLE_EQ(row.z, row.mean / row.standardError);
      EXPECT_NEAR(row.pValue, std::erfc(std::abs(row.z) / std::sqrt(2.0)), 1e-15);
    }
  }
}

TEST(ItemDeviationRows, NoneWithoutTheItemsDeviations) {
  Fixture f;
  CategorizationOutcome o = f.outcome();
  o.itemDeviations = nullptr;
  std::vector<GroupTestRow> rows;
  appendItemDeviationRows(o, rows);
  EXPECT_TRUE(rows.empty());
}

// Each group's item rows of a categorization are one family; the tests are another.
TEST(ItemDeviationRows, AdjustedWithinGroupAndCategorization) {
  const auto itemRow = [](int categorization, int group, double p) {
    GroupTestRow row;
    row.test = GroupTestKind::Item;
    row.categorization = categorization;
    row.group = group;
    row.hasItemP = true;
    row.pValue = p;
    return row;
  };
  GroupTestRow test;
  test.hasTest = true;
  test.pValue = 0.01;
  std::vector<GroupTestRow> rows = {itemRow(1, 1, 0.01), itemRow(1, 1, 0.04), test,
                                    itemRow(1, 2, 0.03), itemRow(2, 1, 0.02), itemRow(1, 1, 0.2)};
  for (const PAdjustment method : {PAdjustment::holm, PAdjustment::benjaminiHochberg}) {
    assignAdjusted(rows, method);
    const std::vector<double> family =
        adjustedPValues(std::vector<double>{0.01, 0.04, 0.2}, method);
    EXPECT_DOUBLE_EQ(rows[0].pHolm, family[0]);
    EXPECT_DOUBLE_EQ(rows[1].pHolm, family[1]);
    EXPECT_DOUBLE_EQ(rows[5].pHolm, family[2]);
    EXPECT_DOUBLE_EQ(rows[2].pHolm, 0.01);  // the only test
    EXPECT_DOUBLE_EQ(rows[3].pHolm, 0.03);  // alone in its family
    EXPECT_DOUBLE_EQ(rows[4].pHolm, 0.02);
  }
}

}  // namespace
