// Tests of the derivatives of the expected category scores with respect to the step parameters,
// against central differences of the expected scores themselves.
#include "conditional/expected_score_derivatives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/item_fixture.h"

namespace {

// E(s, j) of the item set with step k of `item` moved by h: the factors of its response
// categories k and above take exp(-w h).
double shiftedExpectation(CategorizationItems items, std::span<const int16> booklet,
                          std::span<const int16> excluded, int item, int step, double h, int s,
                          int j) {
  const int w = items.weight[static_cast<size_t>(item)];
  const size_t first = static_cast<size_t>(items.firstParameter[static_cast<size_t>(item)]);
  for (int x = step; x <= items.levels[static_cast<size_t>(item)]; ++x) {
    items.parameters[first + static_cast<size_t>(x - 1)] *= std::exp(-w * h);
  }
  SymmetricFunctionSet set;
  set.computeSymmetricFunctions(items, 1, booklet, excluded);
  ConditionalTables tables;
  expectedCategoryScores(set, s, s, tables);
  return tables.E(s, j);
}

void expectDifferencesMatch(const CategorizationItems& items, std::span<const int16> booklet,
                            std::span<const int16> excluded, const std::vector<int16>& scores) {
  ExpectedScoreDerivatives d;
  expectedScoreDerivatives(items, 1, booklet, excluded, scores, d);
  ASSERT_EQ(d.scores.size(), scores.size());
  const double h = 1e-5;
  for (size_t q = 0; q < scores.size(); ++q) {
    const int s = scores[q];
    for (int p = 0; p < d.parameterCount(); ++p) {
      double sum = 0.0;
      for (int j = 1; j <= items.ncat; ++j) {
        const double up = shiftedExpectation(items, booklet, excluded, d.parameterItem[p],
                                             d.parameterStep[p], h, s, j);
        const double down = shiftedExpectation(items, booklet, excluded, d.parameterItem[p],
                                               d.parameterStep[p], -h, s, j);
        const double numeric = up < 0.0 ? 0.0 : (up - down) / (2 * h);
        const double exact = d.at(static_cast<int>(q), p, j);
        EXPECT_NEAR(exact, numeric, 1e-6 * std::fabs(numeric) + 1e-8)
            << "score " << s << ", item " << d.parameterItem[p] << " step " << d.parameterStep[p]
            << ", category " << j;
        sum += exact;
      }
      // The category scores add up to the total score, which does not move.
      EXPECT_NEAR(sum, 0.0, 1e-12) << "score " << s;
    }
  }
}

std::vector<int16> allScores(int most) {
  std::vector<int16> scores(static_cast<size_t>(most) + 3);
  std::iota(scores.begin(), scores.end(), int16{-1});
  return scores;
}

// Item sets of two to four categories, weights 1 and 2, up to three response categories, some
// items outside the categorization, with and without an excluded item; every score from one
// below the least to one above the largest (those give 0, like the unattainable odd scores of
// items of weight 2).
TEST(ExpectedScoreDerivatives, MatchCentralDifferencesOfTheExpectedScores) {
  struct Case {
    unsigned seed;
    int count, ncat, maxWeight, maxLevels;
    std::vector<int16> excluded;
  };
  const Case cases[] = {
      {1, 6, 2, 1, 1, {}},  {2, 7, 2, 2, 3, {3}},    {3, 8, 3, 2, 2, {}},
      {4, 9, 3, 1, 3, {5}}, {5, 8, 4, 2, 2, {2, 7}}, {6, 6, 2, 2, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    const Fixture f = randomFixture(rng, c.count, c.ncat, c.maxWeight, c.maxLevels, true);
    const CategorizationItems items = kernelItems(f, 1, c.ncat);
    SymmetricFunctionSet set;
    set.computeSymmetricFunctions(items, 1, bookletItems(f, 1), c.excluded);
    expectDifferencesMatch(items, bookletItems(f, 1), c.excluded, allScores(set.itemSetMaxScore()));
  }
}

// A long item set whose tables are scaled: the ratios of its tables still give the
// derivatives.
TEST(ExpectedScoreDerivatives, HoldOnScaledTables) {
  std::mt19937 rng(11);
  const Fixture f = randomFixture(rng, 300, 2, 1, 1, false, 2.5, 3.5);
  const CategorizationItems items = kernelItems(f, 1, 2);
  SymmetricFunctionSet set;
  set.computeSymmetricFunctions(items, 1, bookletItems(f, 1), {});
  ASSERT_TRUE(set.scaled());
  ExpectedScoreDerivatives d;
  const std::vector<int16> scores = {150, 280};
  expectedScoreDerivatives(items, 1, bookletItems(f, 1), {}, scores, d);
  const double h = 1e-5;
  for (const int p : {0, 137, 299}) {
    for (size_t q = 0; q < scores.size(); ++q) {
      const double up =
          shiftedExpectation(items, bookletItems(f, 1), {}, d.parameterItem[p], 1, h, scores[q], 1);
      const double down = shiftedExpectation(items, bookletItems(f, 1), {}, d.parameterItem[p], 1,
                                             -h, scores[q], 1);
      const double numeric = (up - down) / (2 * h);
      EXPECT_NEAR(d.at(static_cast<int>(q), p, 1), numeric, 1e-6 * std::fabs(numeric) + 1e-9);
    }
  }
}

// Two dichotomous items, one in each category, factors a and b: given s = 1, E(1, 1) =
// a / (a + b) with a = exp(-β1), so dE(1, 1)/dβ1 = -ab / (a + b)²; category 2 moves the other way.
TEST(ExpectedScoreDerivatives, TwoItemsInClosedForm) {
  CategorizationItems items;
  items.ncat = 2;
  const double a = 0.5;
  const double b = 2.0;
  items.appendItem(1, 1, std::vector<double>{a});
  items.appendItem(2, 1, std::vector<double>{b});
  const std::vector<int16> booklet = {1, 2};
  const std::vector<int16> scores = {0, 1, 2};
  ExpectedScoreDerivatives d;
  expectedScoreDerivatives(items, 1, booklet, {}, scores, d);
  ASSERT_EQ(d.parameterCount(), 2);
  const double slope = a * b / ((a + b) * (a + b));
  EXPECT_NEAR(d.at(1, 0, 1), -slope, 1e-15);
  EXPECT_NEAR(d.at(1, 0, 2), slope, 1e-15);
  EXPECT_NEAR(d.at(1, 1, 1), slope, 1e-15);
  // Scores 0 and 2 fix both categories.
  for (const int q : {0, 2}) {
    for (int p = 0; p < 2; ++p) EXPECT_EQ(d.at(q, p, 1), 0.0);
  }
}

}  // namespace
