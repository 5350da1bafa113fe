// Tests of the symmetric functions, the item set with its category lists and the expected
// category scores.
#include "conditional/symmetric_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conditional/conditional_computation.h"
#include "conditional/item_fixture.h"
#include "conditional/score_oracle.h"
#include "recordio/job_error.h"

namespace {

struct ListItem {
  int16 weight;
  std::vector<double> params;
};

ItemList listOf(const std::vector<ListItem>& items) {
  ItemList list;
  for (const ListItem& item : items) {
    list.append(item.weight, static_cast<int16>(item.params.size()), item.params);
  }
  return list;
}

void expectCloseRelative(long double expected, double actual, const std::string& where) {
  const long double scale = std::max<long double>(1.0L, std::fabs(expected));
  EXPECT_LE(std::fabs(static_cast<long double>(actual) - expected), 1e-10L * scale)
      << where << ": expected " << static_cast<double>(expected) << ", got " << actual;
}

TEST(ElementarySymmetricFunctions, GiveTheWorkedTables) {
  const double a = 0.7;
  const double b = 1.9;
  struct Case {
    const char* name;
    std::vector<ListItem> items;
    std::vector<double> table;
  };
  const Case cases[] = {
      {"two dichotomous items with parameter 1", {{1, {1.0}}, {1, {1.0}}}, {1.0, 2.0, 1.0}},
      {"one weight-2 item with two categories", {{2, {a, b}}}, {1.0, 0.0, a, 0.0, b}},
      {"an item without categories changes nothing",
       {{1, {2.0}}, {3, {}}, {1, {0.5}}},
       {1.0, 2.5, 1.0}},
      {"a dichotomous and a weight-2 item", {{1, {a}}, {2, {b}}}, {1.0, a, b, a * b}},
      {"empty list", {}, {1.0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elementarySymmetricFunctions(listOf(c.items)), c.table) << c.name;
  }
}

TEST(ElementarySymmetricFunctions, RefillingKeepsTheResultInTheFirstBuffer) {
  // Lists of odd and even length end the alternation in different buffers.
  std::vector<double> table;
  std::vector<double> buffer;
  for (const auto& items : {std::vector<ListItem>{{1, {3.0}}},
                            std::vector<ListItem>{{1, {3.0}}, {1, {0.5}}},
                            std::vector<ListItem>{{1, {1.0}}, {1, {1.0}}, {1, {1.0}}}}) {
    const ItemList list = listOf(items);
    elementarySymmetricFunctions(list, table, buffer);
    EXPECT_EQ(table, elementarySymmetricFunctions(list)) << items.size() << " items";
  }
}

TEST(OddsAtAbilityZero, GuessingRaisesTheTermAndZeroGuessingKeepsIt) {
  struct Case {
    double term, guessing, parameter;
  };
  const Case cases[] = {
      {1.0, 0.0, 1.0},
      {2.5, 0.0, 2.5},
      {0.3, -0.1, 0.3},             // no positive guessing: the term itself
      {1.0, 0.2, 0.6 / 0.4},        // p = 0.5 * 0.8 + 0.2 = 0.6
      {3.0, 0.25, 0.8125 / 0.1875},  // p = 0.75 * 0.75 + 0.25
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(oddsAtAbilityZero(c.term, c.guessing), c.parameter)
        << c.term << " " << c.guessing;
  }
  for (double term : {0.01, 0.5, 1.0, 7.0}) {
    for (double guessing : {0.05, 0.2, 0.5}) {
      EXPECT_GT(oddsAtAbilityZero(term, guessing), term) << term << " " << guessing;
    }
  }
}

TEST(ComputeSymmetricFunctions, ListsBookletItemsInOrderWithoutExcludedAndOutsideItems) {
  // Booklet order 4, 1, 5, 2, 3; item 3 is outside the categorization, item 5 excluded.
  const Fixture f = makeFixture({{1, {0.5}, {1}},
                                 {2, {0.25, 0.75}, {2}},
                                 {1, {9.0}, {0}},
                                 {3, {1.5}, {1}},
                                 {1, {4.0}, {2}}},
                                {{4, 1, 5, 2, 3}});
  SymmetricFunctionSet set;
  const std::vector<int16> excluded{5};
  set.computeSymmetricFunctions(f.items, f.booklets, 1, 2, 1, 1, excluded);

  const ItemList& all = set.itemSet();
  EXPECT_EQ(all.count, 3);
  EXPECT_EQ(all.weights, (std::vector<int16>{0, 3, 1, 2}));
  EXPECT_EQ(all.levels, (std::vector<int16>{0, 1, 1, 2}));
  EXPECT_EQ(all.offsets, (std::vector<int16>{0, 0, 1, 2, 4}));
  EXPECT_EQ(all.params, (std::vector<double>{0.0, 1.5, 0.5, 0.25, 0.75}));
  EXPECT_EQ(set.itemSetMaxScore(), 8);
  EXPECT_EQ(set.inside(1).weights, (std::vector<int16>{0, 3, 1}));
  EXPECT_EQ(set.outside(1).weights, (std::vector<int16>{0, 2}));
  EXPECT_EQ(set.inside(2).params, set.outside(1).params);
  EXPECT_EQ(set.categoryMaxScore(1), 4);
  EXPECT_EQ(set.categoryMaxScore(2), 4);
  EXPECT_EQ(set.outsideMaxScore(1), 4);
  EXPECT_EQ(set.categoryMaxScores()[2], 4);
  // gammaAll is the product of the three items' polynomials.
  EXPECT_EQ(set.gammaAll().size(), 9u);
  EXPECT_DOUBLE_EQ(set.gammaAll()[1], 0.5);
  EXPECT_DOUBLE_EQ(set.gammaAll()[8], 1.5 * 0.5 * 0.75);
}

TEST(ComputeSymmetricFunctions, ExcludedItemsInAnotherOrderGiveIdenticalTables) {
  std::mt19937 rng(20261222);
  const Fixture f = randomFixture(rng, 9, 3, 3, 3, true);
  ConditionalComputation first;
  ConditionalComputation second;
  const std::vector<int16> forward{2, 7, 5};
  const std::vector<int16> backward{5, 2, 7};
  first.computeSymmetricFunctions(f.items, f.booklets, 1, 3, 1, 1, forward);
  second.computeSymmetricFunctions(f.items, f.booklets, 1, 3, 1, 1, backward);
  const int max = first.itemSetMaxScore();
  ASSERT_EQ(max, second.itemSetMaxScore());
  first.expectedCategoryScores(0, max);
  second.expectedCategoryScores(0, max);
  const SymmetricFunctionSet& a = first.symmetricFunctions();
  const SymmetricFunctionSet& b = second.symmetricFunctions();
  for (int s = 0; s <= max; ++s) {
    EXPECT_TRUE(sameBits(a.gammaAll()[s], b.gammaAll()[s])) << s;
    for (int j = 1; j <= 3; ++j) {
      EXPECT_TRUE(sameBits(first.tables().E(s, j), second.tables().E(s, j))) << s << " " << j;
    }
  }
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(a.inside(j).params, b.inside(j).params) << j;
    EXPECT_EQ(a.outside(j).params, b.outside(j).params) << j;
  }
  const OracleItemSet oracle = bruteForceItemSet(f.description, 3, {2, 5, 7});
  EXPECT_EQ(max, oracle.maxScore);
}

TEST(ComputeSymmetricFunctions, ModelTwoEntersEachItemByItsOddsAtAbilityZero) {
  const Fixture f = makeFixture({{1, {1.0}, {1}, 0.2}, {1, {2.0}, {2}, 0.0}}, {{1, 2}});
  SymmetricFunctionSet model1;
  SymmetricFunctionSet model2;
  model1.computeSymmetricFunctions(f.items, f.booklets, 1, 2, 1, 1, {});
  model2.computeSymmetricFunctions(f.items, f.booklets, 1, 2, 2, 1, {});
  EXPECT_DOUBLE_EQ(model1.gammaAll()[1], 3.0);  // guessing plays no part under model 1
  EXPECT_DOUBLE_EQ(model2.gammaIn(1)[1], 1.5);
  EXPECT_DOUBLE_EQ(model2.gammaIn(2)[1], 2.0);
  EXPECT_DOUBLE_EQ(model2.gammaAll()[2], 3.0);
}

TEST(ComputeSymmetricFunctions, RejectsItemSetsTheTablesCannotHold) {
  const Fixture f = makeFixture({{1, {1.0}, {1}}, {2, {1.0}, {2}}}, {{1, 2}});
  // 100 * 100 + 100 * 64 = 16400, just above the largest score a table holds.
  const Fixture wide = makeFixture(
      {{100, std::vector<double>(100, 1.0), {1}}, {100, std::vector<double>(64, 1.0), {2}}},
      {{1, 2}});
  struct Case {
    const Fixture* fixture;
    int ncat;
    int booklet;
    std::string message;
  };
  const Case cases[] = {
      {&f, 1, 1, " ***Error: categorization 1 has 1 categories; 2 to 4 can be analysed"},
      {&f, 5, 1, " ***Error: categorization 1 has 5 categories; 2 to 4 can be analysed"},
      {&f, 2, 0, " ***Error: booklet 0 does not exist"},
      {&f, 2, 2, " ***Error: booklet 2 does not exist"},
      {&wide, 2, 1, " ***Error: the items of booklet 1 can give a score above 16383"},
  };
  for (const Case& c : cases) {
    SymmetricFunctionSet set;
    try {
      set.computeSymmetricFunctions(c.fixture->items, c.fixture->booklets, 1, c.ncat, 1,
                                    c.booklet, {});
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(), std::vector<std::string>{c.message});
    }
  }
}

TEST(ExpectedCategoryScores, GiveTheWorkedExamples) {
  const double a = 0.7;
  const double b = 1.9;
  {
    // One dichotomous item per category.
    const Fixture f = makeFixture({{1, {a}, {1}}, {1, {b}, {2}}}, {{1, 2}});
    ConditionalComputation c;
    c.computeSymmetricFunctions(f.items, f.booklets, 1, 2, 1, 1, {});
    c.expectedCategoryScores(1, 1);
    EXPECT_DOUBLE_EQ(c.tables().E(1, 1), a / (a + b));
    EXPECT_DOUBLE_EQ(c.tables().E(1, 2), b / (a + b));
  }
  {
    // Weight-2 items only: odd total scores cannot occur.
    const Fixture f = makeFixture({{2, {a, b}, {1}}, {2, {b}, {2}}}, {{1, 2}});
    ConditionalComputation c;
    c.computeSymmetricFunctions(f.items, f.booklets, 1, 2, 1, 1, {});
    EXPECT_EQ(c.symmetricFunctions().gammaIn(1).size(), 5u);
    EXPECT_EQ(c.symmetricFunctions().gammaIn(1)[3], 0.0);
    EXPECT_EQ(c.itemSetMaxScore(), 6);
    c.expectedCategoryScores(-1, 7);
    for (int s : {-1, 1, 3, 5, 7}) {
      EXPECT_EQ(c.tables().E(s, 1), -1.0) << s;
      EXPECT_EQ(c.tables().E(s, 2), -1.0) << s;
    }
    EXPECT_DOUBLE_EQ(c.tables().E(2, 1), 2 * a / (a + b));
    EXPECT_DOUBLE_EQ(c.tables().E(4, 1), (4 * b + 2 * a * b) / (b + a * b));
    EXPECT_DOUBLE_EQ(c.tables().E(6, 2), 2.0);
  }
}

TEST(ExpectedCategoryScores, EmptyRangeLeavesNoScores) {
  const Fixture f = makeFixture({{1, {1.0}, {1}}, {1, {1.0}, {2}}}, {{1, 2}});
  ConditionalComputation c;
  c.computeSymmetricFunctions(f.items, f.booklets, 1, 2, 1, 1, {});
  c.expectedCategoryScores(2, 1);
  EXPECT_FALSE(c.tables().covers(1));
  EXPECT_FALSE(c.tables().covers(2));
}

// Compares gammaAll and E with the reference at the given scores (all scores when none are
// given), and checks that the expectations of each score add up to it.
void expectScoresMatch(const Fixture& f, int ncat, const OracleItemSet& oracle,
                       const std::string& name, std::vector<int> scores = {}) {
  ConditionalComputation c;
  c.computeSymmetricFunctions(f.items, f.booklets, 1, ncat, 1, 1, {});
  const int max = c.itemSetMaxScore();
  ASSERT_EQ(max, oracle.maxScore) << name;
  for (int j = 1; j <= ncat; ++j) ASSERT_EQ(c.categoryMaxScore(j), oracle.categoryMax[j]);
  c.expectedCategoryScores(0, max);
  if (scores.empty()) {
    for (int s = 0; s <= max; ++s) scores.push_back(s);
  }
  for (int s : scores) {
    const OracleScore expected = oracleScore(oracle, s);
    const std::string where = name + ", s = " + std::to_string(s);
    const long double gamma = c.symmetricFunctions().gammaAll()[s];
    EXPECT_LE(std::fabs(gamma - expected.gammaAll), 1e-10L * expected.gammaAll) << where;
    if (expected.gammaAll <= 0.0L) {
      for (int j = 1; j <= ncat; ++j) EXPECT_EQ(c.tables().E(s, j), -1.0) << where;
      continue;
    }
    double sum = 0.0;
    for (int j = 1; j <= ncat; ++j) {
      expectCloseRelative(expected.E[j], c.tables().E(s, j), where + ", j = " + std::to_string(j));
      sum += c.tables().E(s, j);
    }
    EXPECT_NEAR(sum, s, 1e-10 * std::max(1, s)) << where;
  }
}

TEST(ExpectedCategoryScores, MatchBruteForceOverAllResponsePatterns) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(1, 10);
  for (int trial = 0; trial < 40; ++trial) {
    const int ncat = categories(rng);
    const int n = std::max(ncat, count(rng));
    const Fixture f = randomFixture(rng, n, ncat, 4, n > 7 ? 2 : 4, true);
    expectScoresMatch(f, ncat, bruteForceItemSet(f.description, ncat),
                      "trial " + std::to_string(trial));
  }
}

TEST(ExpectedCategoryScores, MatchLongDoublePolynomialsForLongItemSets) {
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(11, 60);
  for (int trial = 0; trial < 12; ++trial) {
    const int ncat = categories(rng);
    const Fixture f = randomFixture(rng, count(rng), ncat, 4, 4, true);
    const OracleItemSet oracle = polynomialItemSet(f.description, ncat);
    const int top = oracle.maxScore;
    expectScoresMatch(f, ncat, oracle, "trial " + std::to_string(trial),
                      {0, 1, 2, 3, top / 5, top / 3, top / 2, top - 2, top - 1, top});
  }
}

}  // namespace
