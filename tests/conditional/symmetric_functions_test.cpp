// Tests of the symmetric functions, the item set with its category lists and the expected
// category scores.
#include "conditional/symmetric_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conditional/kernel_failure.h"
#include "conditional/score_oracle.h"
#include "support/conditional_computation.h"
#include "support/item_fixture.h"

namespace {

// An item for building lists by hand. The number of its levels is the length of params, so {3, {}}
// is an item without categories. params[0] belongs to level 1; level 0 is not listed and counts
// with factor 1.
struct ListItem {
  int16 weight;
  std::vector<double> params;
};

// Appends in the given order, so the first item of the vector becomes item 1 of the list.
ItemList listOf(const std::vector<ListItem>& items) {
  ItemList list;
  for (const ListItem& item : items) {
    list.append(item.weight, static_cast<int16>(item.params.size()), item.params);
  }
  return list;
}

// The bound is relative above 1 and absolute below it: an expected 200 allows 2e-8, an expected
// 0.01 allows 1e-10. A NaN in actual fails, since no comparison with NaN is true.
void expectCloseRelative(long double expected, double actual, const std::string& where) {
  const long double scale = std::max<long double>(1.0L, std::fabs(expected));
  EXPECT_LE(std::fabs(static_cast<long double>(actual) - expected), 1e-10L * scale)
      << where << ": expected " << static_cast<double>(expected) << ", got " << actual;
}

// Entry s of a table is the coefficient of x^s in the product of the items' polynomials. With the
// empty weight-3 item, (1 + 2x)(1 + 0.5x) = 1 + 2.5x + x^2: that item neither changes a value nor
// lengthens the table.
TEST(ElementarySymmetricFunctions, GiveTheWorkedTables) {
  const double a = 0.7;
  const double b = 1.9;
  struct Case {
    const char* name;
    std::vector<ListItem> items;
    // Indexed by score from 0, so its length is the largest score of the list plus 1.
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
    // Exact equality is fair here because the entries are single products or sums that doubles
    // hold without rounding.
    EXPECT_EQ(elementarySymmetricFunctions(listOf(c.items)), c.table) << c.name;
  }
}

TEST(ElementarySymmetricFunctions, RefillingKeepsTheResultInTheFirstBuffer) {
  // Lists of odd and even length end the alternation in different buffers.
  std::vector<double> table;
  // Both vectors live across the three lists, so the second and third call find values left by the
  // call before and must not let them into the result.
  std::vector<double> buffer;
  for (const auto& items :
       {std::vector<ListItem>{{1, {3.0}}}, std::vector<ListItem>{{1, {3.0}}, {1, {0.5}}},
        std::vector<ListItem>{{1, {1.0}}, {1, {1.0}}, {1, {1.0}}}}) {
    const ItemList list = listOf(items);
    elementarySymmetricFunctions(list, table, buffer);
    EXPECT_EQ(table, elementarySymmetricFunctions(list)) << items.size() << " items";
  }
}

// The term is turned into p = term / (1 + term), guessing lifts it to p * (1 - g) + g, and the
// result is the odds p / (1 - p) of that. This comes to (term + g) / (1 - g), for example (1 +
// 0.2) / 0.8 = 1.5.
TEST(OddsAtAbilityZero, GuessingRaisesTheTermAndZeroGuessingKeepsIt) {
  struct Case {
    double term, guessing, parameter;
  };
  const Case cases[] = {
      {1.0, 0.0, 1.0},
      {2.5, 0.0, 2.5},
      {0.3, -0.1, 0.3},              // no positive guessing: the term itself
      {1.0, 0.2, 0.6 / 0.4},         // p = 0.5 * 0.8 + 0.2 = 0.6
      {3.0, 0.25, 0.8125 / 0.1875},  // p = 0.75 * 0.75 + 0.25
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(oddsAtAbilityZero(c.term, c.guessing), c.parameter)
        << c.term << " " << c.guessing;
  }
  // The rise must be strict even for a small term: 0.01 with guessing 0.05 gives 0.06 / 0.95,
  // about 0.063.
  for (double term : {0.01, 0.5, 1.0, 7.0}) {
    for (double guessing : {0.05, 0.2, 0.5}) {
      EXPECT_GT(oddsAtAbilityZero(term, guessing), term) << term << " " << guessing;
    }
  }
}

// Items 4, 1 and 2 remain, in booklet order and not by item number; that order fixes the order of
// multiplication and so the rounding of the tables.
TEST(ComputeSymmetricFunctions, ListsBookletItemsInOrderWithoutExcludedAndOutsideItems) {
  // Booklet order 4, 1, 5, 2, 3; item 3 is outside the categorization, item 5 excluded.
  const Fixture f = makeFixture(
      {{1, {0.5}, {1}}, {2, {0.25, 0.75}, {2}}, {1, {9.0}, {0}}, {3, {1.5}, {1}}, {1, {4.0}, {2}}},
      {{4, 1, 5, 2, 3}});
  SymmetricFunctionSet set;
  const std::vector<int16> excluded{5};
  set.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), excluded);

  const ItemList& all = set.itemSet();
  EXPECT_EQ(all.count, 3);
  // Items are numbered from 1 in these arrays; the 0 in front only fills position 0.
  EXPECT_EQ(all.weights, (std::vector<int16>{0, 3, 1, 2}));
  EXPECT_EQ(all.levels, (std::vector<int16>{0, 1, 1, 2}));
  // The parameter of item i at level x is params[offsets[i] + x]. For the third item, offset 2
  // gives params[3] = 0.25 and params[4] = 0.75. The final 4 is where a further item would start.
  EXPECT_EQ(all.offsets, (std::vector<int16>{0, 0, 1, 2, 4}));
  EXPECT_EQ(all.params, (std::vector<double>{0.0, 1.5, 0.5, 0.25, 0.75}));
  // 3 * 1 + 1 * 1 + 2 * 2, the sum of weight times levels over the three items.
  EXPECT_EQ(set.itemSetMaxScore(), 8);
  EXPECT_EQ(set.inside(1).weights, (std::vector<int16>{0, 3, 1}));
  EXPECT_EQ(set.outside(1).weights, (std::vector<int16>{0, 2}));
  // With two categories, the items outside category 1 are just those inside category 2.
  EXPECT_EQ(set.inside(2).params, set.outside(1).params);
  EXPECT_EQ(set.categoryMaxScore(1), 4);
  EXPECT_EQ(set.categoryMaxScore(2), 4);
  EXPECT_EQ(set.outsideMaxScore(1), 4);
  EXPECT_EQ(set.categoryMaxScores()[2], 4);
  // gammaAll is the product of the three items' polynomials.
  EXPECT_EQ(set.gammaAll().size(), 9u);
  // The polynomials are 1 + 1.5x^3, 1 + 0.5x and 1 + 0.25x^2 + 0.75x^4. Score 1 can only come from
  // the item of weight 1; score 8 needs each item at its top level.
  EXPECT_DOUBLE_EQ(set.gammaAll()[1], 0.5);
  EXPECT_DOUBLE_EQ(set.gammaAll()[8], 1.5 * 0.5 * 0.75);
}

TEST(ComputeSymmetricFunctions, ExcludedItemsInAnotherOrderGiveIdenticalTables) {
  std::mt19937 rng(20261222);
  const Fixture f = randomFixture(rng, 9, 3, 3, 3, true);
  ConditionalComputation first;
  ConditionalComputation second;
  // Neither order is ascending, so a search that relies on sorted exclusions would miss items in
  // both runs.
  const std::vector<int16> forward{2, 7, 5};
  const std::vector<int16> backward{5, 2, 7};
  first.computeSymmetricFunctions(kernelItems(f, 1, 3), 1, bookletItems(f, 1), forward);
  second.computeSymmetricFunctions(kernelItems(f, 1, 3), 1, bookletItems(f, 1), backward);
  const int max = first.itemSetMaxScore();
  // Has to hold before the loops, which index the tables of both computations up to max.
  ASSERT_EQ(max, second.itemSetMaxScore());
  first.expectedCategoryScores(0, max);
  second.expectedCategoryScores(0, max);
  const SymmetricFunctionSet& a = first.symmetricFunctions();
  const SymmetricFunctionSet& b = second.symmetricFunctions();
  for (int s = 0; s <= max; ++s) {
    // Bits can be compared because the same items in the same order pass through the same
    // arithmetic; a different item order could already change the last digit.
    EXPECT_TRUE(sameBits(a.gammaAll()[s], b.gammaAll()[s])) << s;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_TRUE(sameBits(first.tables().E(s, k), second.tables().E(s, k))) << s << " " << k;
    }
  }
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(a.inside(k).params, b.inside(k).params) << k;
    EXPECT_EQ(a.outside(k).params, b.outside(k).params) << k;
  }
  // The two runs would also agree if both treated the exclusions wrongly in the same way, so the
  // maximum score is checked against a separate reference as well.
  const OracleItemSet oracle = bruteForceItemSet(f.description, 3, {2, 5, 7});
  EXPECT_EQ(max, oracle.maxScore);
}

TEST(ComputeSymmetricFunctions, RejectsItemSetsTheTablesCannotHold) {
  const Fixture f = makeFixture({{1, {1.0}, {1}}, {2, {1.0}, {2}}}, {{1, 2}});
  // 100 * 100 + 100 * 64 = 16400, just above the largest score a table holds.
  const Fixture wide = makeFixture(
      {{100, std::vector<double>(100, 1.0), {1}}, {100, std::vector<double>(64, 1.0), {2}}},
      {{1, 2}});
  // Item 3 has a negative weight; item 2, outside the categorization, has one too but is not
  // part of the item set.
  const Fixture negative =
      makeFixture({{1, {1.0}, {1}}, {-1, {1.0}, {0}}, {-2, {1.0}, {2}}}, {{1, 2, 3}});
  struct Case {
    const char* name;
    // A pointer, as several cases share one fixture; the fixtures are declared before the cases
    // and outlive them.
    const Fixture* fixture;
    int ncat;
    KernelFault fault;
    // For a negative weight this is the item's number, 3 here, so the report must not name item 2,
    // which also has a negative weight but lies outside the item set.
    int64 subject;
    // The rejected number of categories, or for an oversized item set the limit 16383 and not the
    // 16400 the set would need.
    int64 value;
  };
  const Case cases[] = {
      {"one category", &f, 1, KernelFault::categoryCount, 1, 1},
      {"five categories", &f, 5, KernelFault::categoryCount, 1, 5},
      {"a score above the tables", &wide, 2, KernelFault::itemSetTooLarge, 1, 16383},
      {"a negative weight", &negative, 2, KernelFault::negativeWeight, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set for each case, so that no state from a failed computation reaches the next one.
    SymmetricFunctionSet set;
    // Caught by hand because the fields of the failure are checked too. An exception of another
    // type is not caught here and makes the test fail.
    try {
      set.computeSymmetricFunctions(kernelItems(*c.fixture, 1, c.ncat), 1,
                                    bookletItems(*c.fixture, 1), {});
      ADD_FAILURE() << "no failure";
    } catch (const KernelFailure& failure) {
      EXPECT_EQ(failure.fault, c.fault);
      EXPECT_EQ(failure.subject, c.subject);
      EXPECT_EQ(failure.value, c.value);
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
    c.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), {});
    c.expectedCategoryScores(1, 1);
    // Score 1 means exactly one of the two items is solved, with weights a and b. That gives 0.7 /
    // 2.6, about 0.27, for category 1 and the remaining 0.73 for category 2.
    EXPECT_DOUBLE_EQ(c.tables().E(1, 1), a / (a + b));
    EXPECT_DOUBLE_EQ(c.tables().E(1, 2), b / (a + b));
  }
  {
    // Weight-2 items only: odd total scores cannot occur.
    const Fixture f = makeFixture({{2, {a, b}, {1}}, {2, {b}, {2}}}, {{1, 2}});
    ConditionalComputation c;
    c.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), {});
    // The item of category 1 scores 0, 2 or 4, but the table has a place for each score 0..4; the
    // odd ones hold exact zeros.
    EXPECT_EQ(c.symmetricFunctions().gammaIn(1).size(), 5u);
    EXPECT_EQ(c.symmetricFunctions().gammaIn(1)[3], 0.0);
    EXPECT_EQ(c.itemSetMaxScore(), 6);
    // The range goes one score past both ends of 0..6. Scores that cannot occur are marked -1.0
    // and not 0.0, since 0.0 is a genuine expectation, for instance at score 0.
    c.expectedCategoryScores(-1, 7);
    for (int s : {-1, 1, 3, 5, 7}) {
      EXPECT_EQ(c.tables().E(s, 1), -1.0) << s;
      EXPECT_EQ(c.tables().E(s, 2), -1.0) << s;
    }
    // Score 2 is (2, 0) with weight a or (0, 2) with weight b, so category 1 expects (2a + 0b) /
    // (a + b).
    EXPECT_DOUBLE_EQ(c.tables().E(2, 1), 2 * a / (a + b));
    // Score 4 is (4, 0) with weight b or (2, 2) with weight a * b: 10.26 / 3.23, about 3.18.
    EXPECT_DOUBLE_EQ(c.tables().E(4, 1), (4 * b + 2 * a * b) / (b + a * b));
    // The largest score leaves only (4, 2), so the expectation is that value itself.
    EXPECT_DOUBLE_EQ(c.tables().E(6, 2), 2.0);
  }
}

// A range with hi below lo is allowed and covers nothing, not even its own two bounds, although
// the item set can give both scores.
TEST(ExpectedCategoryScores, EmptyRangeLeavesNoScores) {
  const Fixture f = makeFixture({{1, {1.0}, {1}}, {1, {1.0}, {2}}}, {{1, 2}});
  ConditionalComputation c;
  c.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), {});
  c.expectedCategoryScores(2, 1);
  EXPECT_FALSE(c.tables().covers(1));
  EXPECT_FALSE(c.tables().covers(2));
}

// gamma(s) of a table in long double, whose exponent range holds every table of these tests.
long double valueOf(const GammaTable& table, int s) {
  const long double mantissa = table.mantissa[s];
  // Exponents are read only from a scaled table. An entry {1.5, 601} becomes 1.5 * 2^601; a
  // mantissa of 0 stays 0 whatever its exponent.
  return table.scaled ? std::ldexp(mantissa, table.exponent[s]) : mantissa;
}

// Compares gammaAll and E with the reference at the given scores (all scores when none are
// given), and checks that the expectations of each score add up to it.
void expectScoresMatch(const Fixture& f, int ncat, const OracleItemSet& oracle,
                       const std::string& name, std::vector<int> scores = {}) {
  ConditionalComputation c;
  c.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  const int max = c.itemSetMaxScore();
  ASSERT_EQ(max, oracle.maxScore) << name;
  for (int k = 1; k <= ncat; ++k) ASSERT_EQ(c.categoryMaxScore(k), oracle.categoryMax[k]);
  // Remembered now, because the branch below fills the list and it would no longer look empty.
  const bool allScores = scores.empty();
  if (allScores) {
    c.expectedCategoryScores(0, max);
    for (int s = 0; s <= max; ++s) scores.push_back(s);
  }
  for (int s : scores) {
    // Given scores are computed as ranges of a single score, just before their values are read;
    // this spares a long item set the work for the scores between them.
    if (!allScores) c.expectedCategoryScores(s, s);
    const OracleScore expected = oracleScore(oracle, s, false);
    const std::string where = name + ", s = " + std::to_string(s);
    const long double gamma = valueOf(c.symmetricFunctions().gammaAll(), s);
    // Purely relative, without the floor of 1 used for E, because gamma can be many powers of two
    // away from 1. Where the reference is 0 the bound is 0 too, and only an exact zero passes.
    EXPECT_LE(std::fabs(gamma - expected.gammaAll), 1e-10L * expected.gammaAll) << where;
    if (expected.gammaAll <= 0.0L) {
      for (int k = 1; k <= ncat; ++k) EXPECT_EQ(c.tables().E(s, k), -1.0) << where;
      // The -1.0 marks do not add up to s, so the check of the sum is left out for an impossible
      // score.
      continue;
    }
    double sum = 0.0;
    for (int k = 1; k <= ncat; ++k) {
      expectCloseRelative(expected.E[k], c.tables().E(s, k), where + ", k = " + std::to_string(k));
      sum += c.tables().E(s, k);
    }
    // The tolerance grows with the score: 1e-10 at scores 0 and 1, about 8e-7 at 8191.
    EXPECT_NEAR(sum, s, 1e-10 * std::max(1, s)) << where;
  }
}

// Whether the plain computation gets E wrong at one of the scores: not finite, -1.0 for a
// score the item set can give, or off the reference.
bool plainGetsSomeScoreWrong(const Fixture& f, int ncat, const OracleItemSet& oracle,
                             const std::vector<int>& scores) {
  ConditionalComputation c;
  // Keeps the computation on plain doubles even where the parameters call for scaled tables.
  c.setScaling(Scaling::never);
  c.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  for (int s : scores) {
    c.expectedCategoryScores(s, s);
    const OracleScore expected = oracleScore(oracle, s, false);
    for (int k = 1; k <= ncat; ++k) {
      const long double e = c.tables().E(s, k);
      // Finiteness is tested first because a NaN would slip through the comparison. A wrong -1.0
      // needs no test of its own: expectations are at least 0, so it is off by 1 or more.
      if (!std::isfinite(e) ||
          std::fabs(e - expected.E[k]) > 1e-10L * std::max(1.0L, std::fabs(expected.E[k]))) {
        return true;
      }
    }
  }
  return false;
}

TEST(ExpectedCategoryScores, MatchBruteForceOverAllResponsePatterns) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(1, 10);
  for (int trial = 0; trial < 40; ++trial) {
    const int ncat = categories(rng);
    // At least as many items as categories.
    const int n = std::max(ncat, count(rng));
    // The smaller limit above seven items holds down the number of response patterns, which
    // multiplies with each item: ten items with three possible answers have 3^10 = 59049 patterns,
    // with five answers about 9.8 million.
    const Fixture f = randomFixture(rng, n, ncat, 4, n > 7 ? 2 : 4, true);
    expectScoresMatch(f, ncat, bruteForceItemSet(f.description, ncat),
                      "trial " + std::to_string(trial));
  }
}

// Starts at 11 items, where the brute-force test stops, and takes the reference from polynomials,
// whose cost does not grow with the number of patterns.
TEST(ExpectedCategoryScores, MatchLongDoublePolynomialsForLongItemSets) {
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(11, 60);
  for (int trial = 0; trial < 12; ++trial) {
    const int ncat = categories(rng);
    const Fixture f = randomFixture(rng, count(rng), ncat, 4, 4, true);
    const OracleItemSet oracle = polynomialItemSet(f.description, ncat);
    const int top = oracle.maxScore;
    // Both ends and some scores between. Repeats, such as top / 5 = 2 for a maximum of 12, only
    // repeat a comparison.
    expectScoresMatch(f, ncat, oracle, "trial " + std::to_string(trial),
                      {0, 1, 2, 3, top / 5, top / 3, top / 2, top - 2, top - 1, top});
  }
}

// Lowest, middle and highest scores, where long item sets reach the ends of the range.
std::vector<int> spreadScores(int top) {
  // Needs a maximum of at least 2, or the list would hold negative scores. Divisions round down:
  // 16383 gives 4095, 8191 and 12287.
  return {0, 1, 2, top / 4, top / 2, 3 * top / 4, top - 2, top - 1, top};
}

TEST(ExpectedCategoryScores, MatchLongDoubleForItemSetsBeyondTheRangeOfDoubles) {
  // Where long double has no wider exponent than double, the reference would overflow just as the
  // plain tables do.
  if (!longDoubleHoldsLongItemSets()) {
    GTEST_SKIP() << "the reference needs the exponent range of extended long doubles";
  }
  for (const LongItemSet& set : longItemSets) {
    const Fixture f = longFixture(set);
    const OracleItemSet oracle = polynomialItemSet(f.description, set.ncat);
    const std::vector<int> scores = spreadScores(oracle.maxScore);
    ConditionalComputation c;
    c.computeSymmetricFunctions(kernelItems(f, 1, set.ncat), 1, bookletItems(f, 1), {});
    // No scaling was set, so this checks that the computation chooses the scaled tables by itself.
    EXPECT_TRUE(c.scaled()) << set.name;
    // Shows that the set really needs scaling; if plain doubles got these scores right, the
    // comparison below would prove little.
    EXPECT_TRUE(plainGetsSomeScoreWrong(f, set.ncat, oracle, scores)) << set.name;
    expectScoresMatch(f, set.ncat, oracle, set.name, scores);
  }
}

TEST(ExpectedCategoryScores, MatchLongDoubleAtTheLargestScoreTheTablesHold) {
  if (!longDoubleHoldsLongItemSets()) {
    GTEST_SKIP() << "the reference needs the exponent range of extended long doubles";
  }
  const Fixture f = largestFixture();
  const OracleItemSet oracle = polynomialItemSet(f.description, 2);
  // The fixture lies exactly on the limit and must be accepted; the rejection test covers a set
  // just above it.
  ASSERT_EQ(oracle.maxScore, maxItemSetScore);
  const std::vector<int> scores{0, 3, 7, 4000, 8191, 12000, 16376, 16383};
  EXPECT_TRUE(plainGetsSomeScoreWrong(f, 2, oracle, scores));
  expectScoresMatch(f, 2, oracle, "16383 points", scores);
}

TEST(ExpectedCategoryScores, ScaledTablesGiveThePlainBitsWherePlainStaysNormal) {
  // Ordinary item sets, computed plain and forced through the scaled tables.
  std::mt19937 rng(606);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(1, 60);
  for (int trial = 0; trial < 30; ++trial) {
    const int ncat = categories(rng);
    const Fixture f = randomFixture(rng, std::max(ncat, count(rng)), ncat, 4, 4, true);
    ConditionalComputation plain;
    ConditionalComputation scaled;
    scaled.setScaling(Scaling::always);
    plain.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
    scaled.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
    // `plain` keeps the default setting, so this also checks that ordinary items do not trigger
    // scaling.
    ASSERT_FALSE(plain.scaled());
    ASSERT_TRUE(scaled.scaled());
    const int max = plain.itemSetMaxScore();
    // One score beyond each end, so that the marks for impossible scores are compared too.
    plain.expectedCategoryScores(-1, max + 1);
    scaled.expectedCategoryScores(-1, max + 1);
    const SymmetricFunctionSet& a = plain.symmetricFunctions();
    const SymmetricFunctionSet& b = scaled.symmetricFunctions();
    const std::string name = "trial " + std::to_string(trial);
    for (int s = 0; s <= max; ++s) {
      // Indexing a scaled table gives the entry as a double. Scaling by a power of two does not
      // round while the value stays normal, which is why equal bits can be demanded.
      ASSERT_TRUE(sameBits(a.gammaAll()[s], b.gammaAll()[s])) << name << ", s = " << s;
    }
    for (int k = 1; k <= ncat; ++k) {
      for (int v = 0; v <= a.categoryMaxScore(k); ++v) {
        ASSERT_TRUE(sameBits(a.gammaIn(k)[v], b.gammaIn(k)[v])) << name << ", k = " << k;
      }
      for (int v = 0; v <= a.outsideMaxScore(k); ++v) {
        ASSERT_TRUE(sameBits(a.gammaOut(k)[v], b.gammaOut(k)[v])) << name << ", k = " << k;
      }
      // Tables of category pairs exist only with four categories; otherwise the condition ends the
      // loop at once.
      for (int p = 0; ncat == 4 && p < categoryPairCount; ++p) {
        ASSERT_EQ(b.gammaPair(p).size(), a.pairMaxScore(p) + 1u) << name << ", pair " << p;
        for (int u = 0; u <= a.pairMaxScore(p); ++u) {
          ASSERT_TRUE(sameBits(a.gammaPair(p)[u], b.gammaPair(p)[u])) << name << ", pair " << p;
        }
      }
      for (int s = -1; s <= max + 1; ++s) {
        ASSERT_TRUE(sameBits(plain.tables().E(s, k), scaled.tables().E(s, k)))
            << name << ", s = " << s << ", k = " << k;
      }
    }
  }
  // A long item set: at the low scores the plain tables are still normal and agree bit for
  // bit; at the top they are infinite, and the scaled ones go on.
  const Fixture f = longFixture(longItemSets[0]);
  ConditionalComputation plain;
  ConditionalComputation scaled;
  // Without this the long item set would switch to scaled tables and there would be nothing plain
  // to compare with.
  plain.setScaling(Scaling::never);
  plain.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), {});
  scaled.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), {});
  const int max = plain.itemSetMaxScore();
  plain.expectedCategoryScores(0, max);
  scaled.expectedCategoryScores(0, max);
  for (int s = 0; s <= 40; ++s) {
    ASSERT_TRUE(std::isnormal(plain.symmetricFunctions().gammaAll()[s])) << s;
    for (int k = 1; k <= 2; ++k) {
      EXPECT_TRUE(sameBits(plain.tables().E(s, k), scaled.tables().E(s, k))) << s << " " << k;
    }
  }
  EXPECT_TRUE(std::isinf(plain.symmetricFunctions().gammaAll()[max]));
  // An expectation is a ratio of gammas and at most the total score, so it fits a double even
  // where the gammas themselves do not.
  EXPECT_TRUE(std::isfinite(scaled.tables().E(max, 1)));
}

TEST(ParameterRange, TellsWhenThePlainTablesCouldLeaveTheRangeOfDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<ListItem> items;
    ParameterRange range;
  };
  // Doubles end at 2^1024 above and stay normal down to 2^-1022. The bound above is the product of
  // 1 + the sum of an item's parameters, the one below the product of small parameters; the two
  // pairs of lists lie on either side of these limits.
  const std::vector<ListItem> easy(300, {1, {20.0}});        // bound 21^300, about 2^1318
  const std::vector<ListItem> fairlyEasy(200, {1, {20.0}});  // about 2^878
  const std::vector<ListItem> hard(500, {1, {0.2}});         // smallest product 2^-1161
  const std::vector<ListItem> fairlyHard(400, {1, {0.2}});   // 2^-929
  // A parameter 0 must not count as a smallest factor, or this list would look wide. Its bound
  // above is only 2^400.
  const std::vector<ListItem> zeros(400, {1, {0.0, 1.0}});   // zeros only give zeros
  // Mantissa and exponent cannot represent infinity or NaN, and negative parameters are refused as
  // well. The last case requires the scan to go on after a wide parameter, because a later
  // unscalable one overrides it.
  const Case cases[] = {
      {"empty list", {}, ParameterRange::plain},
      {"ordinary items", {{1, {0.5}}, {2, {1.5, 3.0}}, {3, {}}}, ParameterRange::plain},
      {"200 easy items", fairlyEasy, ParameterRange::plain},
      {"300 easy items", easy, ParameterRange::wide},
      {"400 hard items", fairlyHard, ParameterRange::plain},
      {"500 hard items", hard, ParameterRange::wide},
      {"parameters 0", zeros, ParameterRange::plain},
      {"one huge parameter", {{1, {0.5}}, {1, {0x1p600}}}, ParameterRange::wide},
      {"one tiny parameter", {{1, {0x1p-600}}, {1, {0.5}}}, ParameterRange::wide},
      {"a denormal parameter", {{1, {1e-310}}}, ParameterRange::wide},
      {"an infinite parameter", {{1, {0.5}}, {1, {inf}}}, ParameterRange::unscalable},
      {"a parameter that is not a number", {{1, {std::nan("")}}}, ParameterRange::unscalable},
      {"a negative parameter", {{1, {0.5, -0.25}}}, ParameterRange::unscalable},
      {"wide, then infinite", {{1, {0x1p600}}, {1, {inf}}}, ParameterRange::unscalable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameterRange(listOf(c.items)), c.range) << c.name;
  }
}

// Mantissa and exponent of a scaled entry.
struct Scaled {
  // In [1, 2) for a nonzero entry; an exact zero has mantissa 0 and the exponent zeroExponent.
  // This makes the pair unique, so equal values compare equal member by member.
  double mantissa;
  int32 exponent;
  bool operator==(const Scaled&) const = default;
};

std::vector<Scaled> scaledTable(const ItemList& list) {
  GammaTable table;
  ScaledRecursionWork work;
  scaledSymmetricFunctions(list, table, work);
  EXPECT_TRUE(table.scaled);
  std::vector<Scaled> entries;
  // Takes mantissa and exponent as stored, since a value such as 2^1800 has no double to be read
  // as.
  for (size_t s = 0; s < table.size(); ++s)
    entries.push_back({table.mantissa[s], table.exponent[s]});
  return entries;
}

TEST(ScaledSymmetricFunctions, HoldValuesBeyondTheRangeOfDoubles) {
  const double big = 0x1p600;
  const double tiny = 0x1p-600;
  struct Case {
    const char* name;
    std::vector<ListItem> items;
    std::vector<Scaled> table;
  };
  // For three items with parameter 2^600 the entries are 1, 3 * 2^600, 3 * 2^1200 and 2^1800; 3 *
  // 2^600 is kept as 1.5 * 2^601. An item of weight 0 adds its parameters at score 0: 1 + 0.5 +
  // 0.25 = 1.75.
  const Case cases[] = {
      {"three items with parameter 2^600",
       {{1, {big}}, {1, {big}}, {1, {big}}},
       {{1.0, 0}, {1.5, 601}, {1.5, 1201}, {1.0, 1800}}},
      {"three items with parameter 2^-600",
       {{1, {tiny}}, {1, {tiny}}, {1, {tiny}}},
       {{1.0, 0}, {1.5, -599}, {1.5, -1199}, {1.0, -1800}}},
      // At score 1, 2^600 vanishes beside 2^1000 as it would in plain doubles; at score 2,
      // 0.5 beside 2^1600.
      {"a huge and a small category, then a huger item",
       {{1, {big, 0.5}}, {1, {0x1p1000}}},
       {{1.0, 0}, {1.0, 1000}, {1.0, 1600}, {1.0, 999}}},
      {"weight 2 leaves exact zeros", {{2, {3.0}}}, {{1.0, 0}, {0.0, zeroExponent}, {1.5, 1}}},
      {"a zero parameter", {{1, {0.0}}}, {{1.0, 0}, {0.0, zeroExponent}}},
      {"weight 0 adds to score 0", {{0, {0.5, 0.25}}}, {{1.75, 0}}},
      {"a denormal parameter", {{1, {0x1p-1060}}}, {{1.0, 0}, {1.0, -1060}}},
      {"empty list", {}, {{1.0, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaledTable(listOf(c.items)), c.table) << c.name;
  }
}

TEST(ScaledSymmetricFunctions, EqualThePlainTablesOfOrdinaryLists) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<int> weight(0, 4);
  std::uniform_int_distribution<int> levels(0, 5);
  std::uniform_real_distribution<double> logParam(-3.0, 3.0);
  GammaTable table;
  ScaledRecursionWork work;  // reused, as the item set reuses it
  for (int trial = 0; trial < 50; ++trial) {
    ItemList list;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      std::vector<double> params(levels(rng));
      // Parameters between about 0.05 and 20 are positive, as scaling requires, and 40 items of
      // five levels stay below 101^40, about 2^266, so the plain tables remain normal.
      for (double& p : params) p = std::exp(logParam(rng));
      list.append(static_cast<int16>(weight(rng)), static_cast<int16>(params.size()), params);
    }
    const std::vector<double> plain = elementarySymmetricFunctions(list);
    scaledSymmetricFunctions(list, table, work);
    ASSERT_EQ(table.size(), plain.size());
    for (size_t s = 0; s < plain.size(); ++s) {
      EXPECT_TRUE(sameBits(table[s], plain[s])) << trial << ", s = " << s;
      const double m = table.mantissa[s];
      // Equal values are not enough: the stored form must be normalized too, with zeroExponent for
      // zeros and a mantissa in [1, 2) otherwise.
      EXPECT_TRUE(m == 0.0 ? table.exponent[s] == zeroExponent : m >= 1.0 && m < 2.0)
          << trial << ", s = " << s;
    }
  }
}

// The summation recursion as two passes per item: every entry kept, then category x moving
// each entry up by w*x with its factor, x = 1..m.
std::vector<double> twoPassRecursion(const ItemList& list) {
  // The table of no items: score 0 with factor 1.
  std::vector<double> current{1.0};
  for (int i = 1; i <= list.count; ++i) {
    const int w = list.weights[i];
    const int m = list.levels[i];
    // An item lengthens the table by its own largest score, w * m; weight 0 or no levels leave the
    // length as it is.
    std::vector<double> next(current.size() + static_cast<size_t>(w * m), 0.0);
    std::copy(current.begin(), current.end(), next.begin());
    // Additions to an entry run from level 0 upwards. Floating-point sums depend on their order,
    // so another order could miss the expected bits.
    for (int x = 1; x <= m; ++x) {
      for (size_t u = 0; u < current.size(); ++u) {
        // Reads `current` and not `next`, or the item would be counted more than once. From {1, 2}
        // with weight 1 and parameters 3 and 5, `next` goes from {1, 2, 0, 0} to {1, 5, 6, 0} and
        // then {1, 5, 11, 10}.
        next[u + static_cast<size_t>(w * x)] += current[u] * list.params[list.offsets[i] + x];
      }
    }
    current = std::move(next);
  }
  return current;
}

TEST(ElementarySymmetricFunctions, GiveTheBitsOfTheTwoPassRecursion) {
  // Weights from 0, one to three categories, parameters of either sign and zeros (which the
  // scaled tables do not take).
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> count(0, 30);
  std::uniform_int_distribution<int> weight(0, 5);
  std::uniform_int_distribution<int> levels(0, 3);
  std::uniform_real_distribution<double> param(-2.0, 3.0);
  for (int trial = 0; trial < 60; ++trial) {
    ItemList list;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      std::vector<double> params(levels(rng));
      // Each fifth trial has only zero parameters, so its entries above score 0 must come out as
      // exact zeros. In the others mixed signs let terms cancel, which makes a changed order of
      // addition more visible.
      for (double& p : params) p = trial % 5 == 0 ? 0.0 : param(rng);
      list.append(static_cast<int16>(weight(rng)), static_cast<int16>(params.size()), params);
    }
    const std::vector<double> want = twoPassRecursion(list);
    const std::vector<double> got = elementarySymmetricFunctions(list);
    ASSERT_EQ(got.size(), want.size());
    for (size_t s = 0; s < want.size(); ++s) {
      EXPECT_TRUE(sameBits(got[s], want[s])) << trial << ", s = " << s;
    }
  }
}

TEST(ComputeSymmetricFunctions, EveryTableIsTheRecursionOfItsList) {
  // Two categories share their tables (the items outside one are the other's), three do not;
  // four also have the tables of pairs of categories.
  std::mt19937 rng(77);
  for (int ncat : {2, 3, 4}) {
    for (int trial = 0; trial < 6; ++trial) {
      const Fixture f = randomFixture(rng, 12, ncat, 3, 3, trial % 2 == 0);
      SymmetricFunctionSet set;
      set.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
      // A failed ASSERT leaves only this lambda, so the remaining tables are still compared.
      const auto expectTable = [&](const GammaTable& table, const ItemList& list) {
        const std::vector<double> want = elementarySymmetricFunctions(list);
        ASSERT_EQ(table.size(), want.size());
        for (size_t s = 0; s < want.size(); ++s) EXPECT_TRUE(sameBits(table[s], want[s])) << s;
      };
      // The wanted values are computed afresh from the list the set itself reports, so this ties
      // each table to its list; the contents of the lists are checked separately.
      expectTable(set.gammaAll(), set.itemSet());
      for (int k = 1; k <= ncat; ++k) {
        SCOPED_TRACE(std::to_string(ncat) + " categories, trial " + std::to_string(trial) +
                     ", category " + std::to_string(k));
        expectTable(set.gammaIn(k), set.inside(k));
        expectTable(set.gammaOut(k), set.outside(k));
      }
      EXPECT_EQ(set.hasPairTables(), ncat == 4);
      for (int p = 0; ncat == 4 && p < categoryPairCount; ++p) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", pair " + std::to_string(p));
        // The pair's list: the items of the item set in either category, in item-set order.
        ItemList want;
        // Builds the wanted list from the fixture's description and not from the set, so that a
        // wrong selection of items for a pair shows up here.
        for (size_t i = 0; i < f.description.size(); ++i) {
          const FixtureItem& item = f.description[i];
          const int category = item.categories[0];
          if (category == categoryPairs[p][0] || category == categoryPairs[p][1]) {
            want.append(static_cast<int16>(item.weight), static_cast<int16>(item.params.size()),
                        item.params);
          }
        }
        EXPECT_EQ(set.pairItems(p).weights, want.weights);
        EXPECT_EQ(set.pairItems(p).levels, want.levels);
        EXPECT_EQ(set.pairItems(p).params, want.params);
        // The largest score that append has accumulated in the list; the pair's table must have
        // one entry more.
        EXPECT_EQ(set.pairMaxScore(p), want.max);
        expectTable(set.gammaPair(p), set.pairItems(p));
      }
    }
  }
}

}  // namespace
