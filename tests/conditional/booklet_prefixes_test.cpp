// Tests of the symmetric functions of a booklet without a few items resumed from the booklet's
// recursion states: every list and every table must have the bits of the whole computation.
#include "conditional/booklet_prefixes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "conditional/kernel_failure.h"
#include "conditional/symmetric_functions.h"
#include "support/item_fixture.h"

namespace {

// A booklet of items 1..count in item order: categories dealt 1..ncat with every seventh item
// outside the categorization, weights 1 to 3, one to three response categories, every fifth
// item without any, parameters between about 0.1 and 8; item `wideItem` (when > 0) gets a
// parameter beyond 2^500, which makes the booklet's tables scaled.
CategorizationItems bookletItemsOf(int count, int ncat, int wideItem = 0) {
  CategorizationItems items;
  items.categorization = 1;
  items.ncat = ncat;
  for (int i = 1; i <= count; ++i) {
    const int16 category = static_cast<int16>(i % 7 == 0 ? 0 : (i - 1) % ncat + 1);
    const int16 weight = static_cast<int16>(i % 3 + 1);
    std::vector<double> parameters(i % 5 == 0 ? 0 : static_cast<size_t>((i * 7) % 3 + 1));
    for (size_t x = 0; x < parameters.size(); ++x) {
      parameters[x] = std::exp(-2.3 + 0.37 * ((i * 13 + static_cast<int>(x) * 5) % 12));
    }
    if (i == wideItem) parameters.assign(1, 0x1p600);
    items.appendItem(category, weight, parameters);
  }
  return items;
}

std::vector<int16> itemsOneTo(int count) {
  std::vector<int16> booklet;
  for (int i = 1; i <= count; ++i) booklet.push_back(static_cast<int16>(i));
  return booklet;
}

void expectSameTable(const GammaTable& want, const GammaTable& got, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  ASSERT_EQ(got.scaled, want.scaled) << what;
  for (size_t s = 0; s < want.size(); ++s) {
    ASSERT_TRUE(sameBits(got.mantissa[s], want.mantissa[s])) << what << ", s = " << s;
    if (want.scaled) {
      ASSERT_EQ(got.exponent[s], want.exponent[s]) << what << ", s = " << s;
    }
  }
}

void expectSameList(const ItemList& want, const ItemList& got, const std::string& what) {
  EXPECT_EQ(got.count, want.count) << what;
  EXPECT_EQ(got.weights, want.weights) << what;
  EXPECT_EQ(got.levels, want.levels) << what;
  EXPECT_EQ(got.offsets, want.offsets) << what;
  EXPECT_EQ(got.max, want.max) << what;
  ASSERT_EQ(got.params.size(), want.params.size()) << what;
  for (size_t q = 0; q < want.params.size(); ++q) {
    EXPECT_TRUE(sameBits(got.params[q], want.params[q])) << what << ", parameter " << q;
  }
}

// Every list, maximum and table of `got` as in `want`.
void expectSameSet(const SymmetricFunctionSet& want, const SymmetricFunctionSet& got) {
  ASSERT_EQ(got.ncat(), want.ncat());
  EXPECT_EQ(got.itemSetMaxScore(), want.itemSetMaxScore());
  EXPECT_EQ(got.scaled(), want.scaled());
  EXPECT_EQ(got.hasOutsideTables(), want.hasOutsideTables());
  expectSameList(want.itemSet(), got.itemSet(), "item set");
  expectSameTable(want.gammaAll(), got.gammaAll(), "gammaAll");
  for (int k = 1; k <= want.ncat(); ++k) {
    const std::string category = " of category " + std::to_string(k);
    EXPECT_EQ(got.categoryMaxScore(k), want.categoryMaxScore(k)) << category;
    EXPECT_EQ(got.outsideMaxScore(k), want.outsideMaxScore(k)) << category;
    expectSameList(want.inside(k), got.inside(k), "in" + category);
    expectSameList(want.outside(k), got.outside(k), "out" + category);
    expectSameTable(want.gammaIn(k), got.gammaIn(k), "gammaIn" + category);
    expectSameTable(want.gammaOut(k), got.gammaOut(k), "gammaOut" + category);
  }
  ASSERT_EQ(got.hasPairTables(), want.hasPairTables());
  for (int p = 0; want.hasPairTables() && p < categoryPairCount; ++p) {
    const std::string pair = " of pair " + std::to_string(p);
    expectSameList(want.pairItems(p), got.pairItems(p), "items" + pair);
    expectSameTable(want.gammaPair(p), got.gammaPair(p), "gammaPair" + pair);
  }
}

struct ResumeCase {
  std::string name;
  int ncat;
  Scaling scaling = Scaling::whenNeeded;
  int64 maxBytes = int64{1} << 20;  // room for the states
  bool outsideTables = true;
  int wideItem = 0;  // see bookletItemsOf
};

// Sets of excluded items of the 30-item booklet: none, at the start, in the middle, at the end,
// several (in either order, with a repeat), an item outside the categorization (7, 14), items
// without response categories (5, 10), and an item that is not in the booklet.
const std::vector<std::vector<int16>> excludedSets = {
    {},  {1},      {2},     {15}, {29},     {30},      {3, 17},      {22, 4, 9},      {9, 9, 26},
    {7}, {14, 21}, {7, 16}, {5},  {10, 11}, {1, 2, 3}, {28, 29, 30}, {12, 25, 6, 19}, {31},
};

// Names the case in the messages of a failed test.
void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class ResumedSymmetricFunctions : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumedSymmetricFunctions, GiveTheBitsOfTheWholeComputation) {
  const ResumeCase& c = GetParam();
  const int count = 30;
  CategorizationItems items = bookletItemsOf(count, c.ncat, c.wideItem);
  items.appendItem(1, 1, std::vector<double>{1.5});  // item 31, in no booklet
  const std::vector<int16> booklet = itemsOneTo(count);

  SymmetricFunctionSet prefixSet;
  prefixSet.setScaling(c.scaling);
  prefixSet.setOutsideTables(c.outsideTables);
  BookletPrefixes prefixes;
  prefixSet.computeBookletPrefixes(items, 3, booklet, c.maxBytes, prefixes);
  ASSERT_TRUE(prefixes.holdsBooklet());
  EXPECT_LE(prefixes.stateBytes(), c.maxBytes);

  // The booklet's own tables come with its prefixes.
  SymmetricFunctionSet whole;
  whole.setScaling(c.scaling);
  whole.setOutsideTables(c.outsideTables);
  whole.computeSymmetricFunctions(items, 3, booklet, {});
  expectSameSet(whole, prefixSet);

  // One set resumed again and again, so that nothing of an item set stays for the next.
  SymmetricFunctionSet resumed;
  resumed.setScaling(c.scaling);
  resumed.setOutsideTables(c.outsideTables);
  for (const std::vector<int16>& excluded : excludedSets) {
    SCOPED_TRACE("excluded " + ::testing::PrintToString(excluded));
    whole.computeSymmetricFunctions(items, 3, booklet, excluded);
    resumed.computeSymmetricFunctions(items, 3, booklet, excluded, prefixes);
    expectSameSet(whole, resumed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumedSymmetricFunctions,
    ::testing::Values(ResumeCase{"twoCategories", 2}, ResumeCase{"threeCategories", 3},
                      ResumeCase{"fourCategories", 4},
                      ResumeCase{"twoCategoriesScaled", 2, Scaling::always},
                      ResumeCase{"threeCategoriesScaled", 3, Scaling::always},
                      ResumeCase{"fourCategoriesScaled", 4, Scaling::always},
                      // Checkpoints several positions apart, or none at all.
                      ResumeCase{"fourCategoriesSparse", 4, Scaling::whenNeeded, 3000},
                      ResumeCase{"threeCategoriesScaledSparse", 3, Scaling::always, 2500},
                      ResumeCase{"noRoomForStates", 4, Scaling::whenNeeded, 0},
                      ResumeCase{"insideTablesOnly", 4, Scaling::whenNeeded, int64{1} << 20, false},
                      // The booklet needs scaled tables; without item 12 the item set does not.
                      ResumeCase{"bookletScaledItemSetPlain", 4, Scaling::whenNeeded,
                                 int64{1} << 20, true, 12},
                      ResumeCase{"bookletScaledItemSetPlainTwo", 2, Scaling::whenNeeded,
                                 int64{1} << 20, true, 12}),
    [](const ::testing::TestParamInfo<ResumeCase>& param) { return param.param.name; });

TEST(BookletPrefixes, TakeTheClosestCheckpointsTheRoomAllows) {
  const CategorizationItems items = bookletItemsOf(40, 4);
  const std::vector<int16> booklet = itemsOneTo(40);
  SymmetricFunctionSet set;
  int lastSpacing = 1;
  for (const int64 maxBytes : {int64{1} << 20, int64{20000}, int64{4000}, int64{500}, int64{0}}) {
    SCOPED_TRACE("room " + std::to_string(maxBytes));
    BookletPrefixes prefixes;
    set.computeBookletPrefixes(items, 1, booklet, maxBytes, prefixes);
    EXPECT_LE(prefixes.stateBytes(), maxBytes);
    EXPECT_GE(prefixes.spacing(), lastSpacing);
    EXPECT_EQ(prefixes.checkpointCount(), 39 / prefixes.spacing());
    lastSpacing = prefixes.spacing();
    if (maxBytes == int64{1} << 20) {
      EXPECT_EQ(prefixes.spacing(), 1);
    }
    if (maxBytes == 0) {
      EXPECT_EQ(prefixes.checkpointCount(), 0);
    }
  }
  EXPECT_GT(lastSpacing, 1);
}

TEST(BookletPrefixes, FromAnotherBookletOrCategorizationAreNotUsed) {
  const CategorizationItems items = bookletItemsOf(30, 4);
  const std::vector<int16> booklet = itemsOneTo(30);
  const std::vector<int16> shorter = itemsOneTo(20);
  SymmetricFunctionSet set;
  BookletPrefixes prefixes;
  set.computeBookletPrefixes(items, 1, booklet, int64{1} << 20, prefixes);

  SymmetricFunctionSet whole;
  SymmetricFunctionSet resumed;
  const std::vector<int16> excluded = {18};
  whole.computeSymmetricFunctions(items, 2, shorter, excluded);
  resumed.computeSymmetricFunctions(items, 2, shorter, excluded, prefixes);
  expectSameSet(whole, resumed);

  const CategorizationItems threeCategories = bookletItemsOf(30, 3);
  whole.computeSymmetricFunctions(threeCategories, 1, booklet, excluded);
  resumed.computeSymmetricFunctions(threeCategories, 1, booklet, excluded, prefixes);
  expectSameSet(whole, resumed);
}

TEST(BookletPrefixes, ABookletTheTablesCannotHoldHasNone) {
  // 70 items of 250 points each: above the largest score the tables hold, but not without a
  // few of them.
  CategorizationItems items;
  items.categorization = 1;
  items.ncat = 2;
  for (int i = 1; i <= 70; ++i) {
    items.appendItem(static_cast<int16>(i % 2 + 1), 250, std::vector<double>{0.5});
  }
  const std::vector<int16> booklet = itemsOneTo(70);
  SymmetricFunctionSet set;
  BookletPrefixes prefixes;
  EXPECT_THROW(set.computeBookletPrefixes(items, 1, booklet, int64{1} << 20, prefixes),
               KernelFailure);
  EXPECT_FALSE(prefixes.holdsBooklet());

  const std::vector<int16> excluded = {3, 40, 41, 60, 61, 62};
  SymmetricFunctionSet whole;
  whole.computeSymmetricFunctions(items, 1, booklet, excluded);
  set.computeSymmetricFunctions(items, 1, booklet, excluded, prefixes);
  expectSameSet(whole, set);
  EXPECT_THROW(set.computeSymmetricFunctions(items, 1, booklet, {}, prefixes), KernelFailure);
}

}  // namespace
