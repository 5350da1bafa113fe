// Tests of the category whose score the total score fixes: under integer weights above 1 a total
// score can leave a category one possible score, and then its expectation is that score exactly,
// its variance and covariances are 0 and its term of the profile statistic follows from the
// exact deviation 0 (NaN at the category's 0 or maximum). Checked against exact references:
// every response pattern enumerated, with parameters that are powers of two, so that the
// pattern counts (the support) are integers and the weights sums of powers of two, which long
// double holds exactly for these few items.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conditional/profile_statistic.h"
#include "support/conditional_computation.h"
#include "support/item_fixture.h"

namespace {

using Vector = std::array<int16, categoryArraySize>;  // v[1..ncat]

// Every attainable score vector of the fixture's item set with its weight (sum of the products
// of the parameters over the patterns that give it), by total score.
std::map<int, std::map<Vector, long double>> exactVectors(const Fixture& f) {
  std::map<int, std::map<Vector, long double>> byScore;
  const std::vector<FixtureItem>& items = f.description;
  std::vector<int> pattern(items.size(), 0);
  for (;;) {
    Vector v{};
    int total = 0;
    long double product = 1.0L;
    for (size_t i = 0; i < items.size(); ++i) {
      if (pattern[i] == 0) continue;
      v[items[i].categories[0]] =
          static_cast<int16>(v[items[i].categories[0]] + items[i].weight * pattern[i]);
      total += items[i].weight * pattern[i];
      product *= items[i].params[pattern[i] - 1];
    }
    byScore[total][v] += product;
    size_t i = 0;
    while (i < items.size() && pattern[i] == static_cast<int>(items[i].params.size())) {
      pattern[i++] = 0;
    }
    if (i == items.size()) break;
    ++pattern[i];
  }
  return byScore;
}

// Random item sets of 4 to 8 items with weights 1 to 5, one or two response categories and
// parameters 1/4 to 4 in powers of two.
Fixture powerOfTwoFixture(std::mt19937& rng, int ncat) {
  std::uniform_int_distribution<int> count(4, 8), weight(1, 5), levels(1, 2), exponent(-2, 2),
      category(1, ncat);
  std::vector<FixtureItem> items;
  std::vector<int> booklet;
  const int n = std::max(count(rng), ncat);
  for (int i = 1; i <= n; ++i) {
    FixtureItem item;
    item.weight = weight(rng);
    for (int x = levels(rng); x > 0; --x) item.params.push_back(std::ldexp(1.0, exponent(rng)));
    item.categories = {i <= ncat ? i : category(rng)};
    items.push_back(item);
    booklet.push_back(i);
  }
  return makeFixture(std::move(items), {booklet});
}

// Checks every total score of `f` (ncat categories) with plain or scaled tables.
void checkEveryScore(const Fixture& f, int ncat, Scaling scaling, const std::string& name) {
  ConditionalComputation c;
  c.setScaling(scaling);
  c.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  const int max = c.itemSetMaxScore();
  c.expectedCategoryScores(0, max);
  while (c.conditionalProfileDistribution(0, max)) c.setWorkSpaceSize(c.workSpaceSize() * 2);
  const ConditionalTables& t = c.tables();
  const auto byScore = exactVectors(f);

  for (int s = 0; s <= max; ++s) {
    const std::string where =
        name + (c.scaled() ? " scaled" : " plain") + ", s = " + std::to_string(s);
    const auto found = byScore.find(s);
    if (found == byScore.end()) {
      EXPECT_EQ(t.E(s, 1), -1.0) << where;
      continue;
    }
    const std::map<Vector, long double>& vectors = found->second;
    long double total = 0.0L;
    for (const auto& [v, weight] : vectors) total += weight;
    std::array<bool, categoryArraySize> fixed{};
    bool fixedAtBound = false;
    for (int k = 1; k <= ncat; ++k) {
      long double sum = 0.0L;
      for (const auto& [v, weight] : vectors) sum += v[k] * weight;
      const int16 first = vectors.begin()->first[k];
      fixed[k] = std::all_of(vectors.begin(), vectors.end(),
                             [&](const auto& entry) { return entry.first[k] == first; });
      if (fixed[k]) {
        EXPECT_EQ(t.E(s, k), static_cast<double>(first)) << where << ", category " << k;
        fixedAtBound = fixedAtBound || first == 0 || first == c.categoryMaxScore(k);
        for (int b = 1; b <= ncat; ++b) {
          EXPECT_EQ(t.W(pairIndex(std::max(k, b), std::min(k, b)), s), 0.0)
              << where << ", categories " << k << " and " << b;
        }
      } else {
        EXPECT_NEAR(t.E(s, k), static_cast<double>(sum / total), 1e-13 * c.categoryMaxScore(k))
            << where << ", category " << k;
      }
    }
    if (ncat == maxCategories) continue;

    // Every attainable profile's statistic is NaN where a category is fixed at its 0 or its
    // maximum, and otherwise not negative; the median is NaN or one of the statistics of
    // the vectors, or between two of them.
    double lowest = INFINITY, highest = -INFINITY;
    for (const auto& [v, weight] : vectors) {
      const double q = profileStatistic(ncat, v, t.expectedRow(s), c.categoryMaxScores());
      if (fixedAtBound) {
        EXPECT_TRUE(std::isnan(q)) << where << ": " << q;
      } else {
        EXPECT_GE(q, 0.0) << where;
        lowest = std::min(lowest, q);
        highest = std::max(highest, q);
      }
    }
    if (fixedAtBound) {
      EXPECT_TRUE(std::isnan(t.C(s))) << where << ": " << t.C(s);
    } else {
      EXPECT_GE(t.C(s), lowest) << where;
      EXPECT_LE(t.C(s), highest) << where;
    }
  }
}

TEST(FixedCategory, ExpectationIsTheFixedScoreAndItsCovariancesAreZero) {
  // Weights 1, 3 and 5: category 1 of three items of weight 3 (maximum 9, and 27 with three
  // response categories each) beside items of weight 5 and 1, where many total scores fix
  // the score of category 1.
  const auto item = [](int weight, int category, std::vector<double> params) {
    return FixtureItem{weight, std::move(params), {category}};
  };
  struct Case {
    const char* name;
    int ncat;
    std::vector<FixtureItem> items;
  };
  const Case cases[] = {
      {"weights 3 and 5, maximum 27 in category 1",
       2,
       {item(3, 1, {2.0, 0.5, 4.0}), item(3, 1, {0.25, 1.0, 2.0}), item(3, 1, {1.0, 1.0, 0.5}),
        item(5, 2, {0.5}), item(5, 2, {2.0})}},
      {"weights 1, 3 and 5 in three categories",
       3,
       {item(3, 1, {2.0}), item(3, 1, {0.5}), item(5, 2, {1.0}), item(5, 2, {0.25}),
        item(1, 3, {4.0})}},
      {"weights 2 and 4 in four categories",
       4,
       {item(2, 1, {2.0}), item(4, 2, {0.5}), item(4, 3, {1.0, 2.0}), item(2, 4, {0.25}),
        item(4, 4, {4.0})}},
  };
  for (const Case& c : cases) {
    std::vector<int> booklet(c.items.size());
    for (size_t i = 0; i < booklet.size(); ++i) booklet[i] = static_cast<int>(i) + 1;
    const Fixture f = makeFixture(c.items, {booklet});
    for (const Scaling scaling : {Scaling::never, Scaling::always}) {
      checkEveryScore(f, c.ncat, scaling, c.name);
    }
  }
}

TEST(FixedCategory, RandomItemSetsWithWeightsOneToFive) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 60; ++trial) {
    const int ncat = 2 + trial % 3;
    const Fixture f = powerOfTwoFixture(rng, ncat);
    checkEveryScore(f, ncat, trial % 2 == 0 ? Scaling::never : Scaling::always,
                    "trial " + std::to_string(trial));
  }
}

}  // namespace
