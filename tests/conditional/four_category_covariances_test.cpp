// Tests of the covariances of four categories from the category and pair tables, against
// references computed from every response pattern or every score vector in long double.
#include "conditional/four_category_covariances.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "conditional/covariance_check.h"
#include "conditional/score_oracle.h"
#include "support/conditional_computation.h"
#include "support/item_fixture.h"

namespace {

// Computes E and W of the item set of booklet 1 (without `excluded`) over lo..hi and compares
// W of every score with the reference.
void expectCovariancesMatch(const Fixture& f, const std::vector<int16>& excluded,
                            const OracleItemSet& oracle,
                            const std::vector<std::pair<int, int>>& ranges, const std::string& name,
                            bool scaled = false) {
  ConditionalComputation c;
  c.computeSymmetricFunctions(kernelItems(f, 1, 4), 1, bookletItems(f, 1), excluded);
  ASSERT_EQ(c.itemSetMaxScore(), oracle.maxScore) << name;
  ASSERT_EQ(c.scaled(), scaled) << name;
  for (const auto& [lo, hi] : ranges) {
    c.expectedCategoryScores(lo, hi);
    ASSERT_FALSE(c.conditionalProfileDistribution(lo, hi)) << name;
    for (int s = lo; s <= hi; ++s) {
      const OracleScore want = oracleScore(oracle, s, false);
      if (want.gammaAll <= 0.0L) {
        for (int m = 1; m <= maxPairCount; ++m) {
          EXPECT_TRUE(sameBits(c.tables().W(m, s), 0.0)) << name << ", s = " << s << ", " << m;
        }
        continue;
      }
      expectFourCategoryCovariances(c.tables(), s, want.W, name);
    }
  }
}

TEST(FourCategoryCovariances, MatchEveryResponsePattern) {
  std::mt19937 rng(404);
  // Category 3 holds one item (number 6); without it the category is empty.
  const std::vector<FixtureItem> oneItem = {
      {1, {0.6}, {1}}, {2, {1.5, 0.4}, {2}}, {1, {0.9}, {1}}, {1, {2.2}, {4}},
      {3, {0.3}, {2}}, {2, {1.7, 0.2}, {3}}, {1, {1.1}, {4}}, {1, {0.45}, {1}},
  };
  // Weights 2 and 3 only: no total score 1; at 2 category 1 (weight 3) has score 0, at 3 it
  // holds the whole score.
  const std::vector<FixtureItem> heavy = {
      {3, {0.8}, {1}}, {2, {1.2}, {2}},      {3, {1.4, 0.5}, {1}},
      {2, {0.7}, {2}}, {2, {2.0, 0.6}, {3}}, {2, {0.5}, {4}},
  };
  struct Case {
    std::string name;
    Fixture fixture;
    std::vector<int16> excluded;
  };
  const Case cases[] = {
      {"dichotomous items of weight 1", randomFixture(rng, 11, 4, 1, 1), {}},
      {"partial credit items with weights 1 to 3", randomFixture(rng, 8, 4, 3, 3), {}},
      {"items outside the categorization and excluded",
       randomFixture(rng, 10, 4, 2, 2, true),
       {3, 7}},
      {"a category with one item", makeFixture(oneItem, {{1, 2, 3, 4, 5, 6, 7, 8}}), {}},
      {"a category whose one item is excluded",
       makeFixture(oneItem, {{1, 2, 3, 4, 5, 6, 7, 8}}),
       {6}},
      {"weights 2 and 3", makeFixture(heavy, {{1, 2, 3, 4, 5, 6}}), {}},
  };
  for (const Case& c : cases) {
    const OracleItemSet oracle = bruteForceItemSet(
        c.fixture.description, 4, std::set<int>(c.excluded.begin(), c.excluded.end()));
    // One range over every score and one beyond either end, where W stays 0.
    expectCovariancesMatch(c.fixture, c.excluded, oracle, {{-1, oracle.maxScore + 1}}, c.name);
  }
}

TEST(FourCategoryCovariances, MatchEveryScoreVectorOfLongItemSets) {
  struct Case {
    LongItemSet set;
    bool scaled;
    bool middle;  // also the middle score (whose vectors the reference visits one by one)
  };
  const Case cases[] = {
      {{"60 partial credit items with weights up to 3", 7, 60, 4, 3, 4, -1.4, 1.4}, false, true},
      {{"800 dichotomous items from very easy to very hard", 8, 800, 4, 1, 1, -6.0, 6.0},
       true,
       false},
      {{"600 partial credit items with weights up to 3", 9, 600, 4, 3, 4, -1.5, 2.0}, true, false},
  };
  for (const Case& c : cases) {
    if (c.scaled && !longDoubleHoldsLongItemSets()) {
      GTEST_SKIP() << "the reference needs the exponent range of extended long doubles";
    }
    const Fixture f = longFixture(c.set);
    const OracleItemSet oracle = polynomialItemSet(f.description, 4);
    const int top = oracle.maxScore;
    std::vector<std::pair<int, int>> ranges = {{0, 3}, {40, 40}, {top - 3, top}};
    if (c.middle) ranges.emplace_back(top / 2, top / 2);
    expectCovariancesMatch(f, {}, oracle, ranges, c.set.name, c.scaled);
  }
}

}  // namespace
