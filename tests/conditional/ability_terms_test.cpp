// Tests of the model-2 tables at an ability and of their mixture over abilities, against the
// model itself: every response pattern of a small item set with its probability under the
// three-parameter and generalized partial credit models at the ability, in long double, with
// none of the program's odds, factors or symmetric functions.
#include "conditional/ability_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conditional/covariance_check.h"
#include "conditional/model2_oracle.h"
#include "conditional/score_vector_mixture.h"
#include "conditional/symmetric_functions.h"
#include "support/conditional_computation.h"

namespace {

// The items as the analysis hands them to the kernels (analysis/kernel_items.cpp makes them
// from the item table the same way): the terms at ability 0 exp(-a Δ(k)), the odds at ability 0
// as the parameters, and the model-2 values.
CategorizationItems kernelItemsOf(const std::vector<Model2Item>& items, int ncat) {
  // The items end up numbered from 1 in the order given, which is why the tests pass item numbers
  // 1 to items.size() as the booklet.
  CategorizationItems kernel;
  kernel.categorization = 1;
  kernel.ncat = ncat;
  for (const Model2Item& item : items) {
    std::vector<double> stepSums, zeroTerms, parameters;
    double sum = 0.0;
    for (const double step : item.steps) {
      // The steps are accumulated, so entry x of each array belongs to score x + 1 and score 0 has
      // no entry. Steps 0.2 and 0.9 with a = 1 give step sums 0.2 and 1.1 and zero terms exp(-0.2)
      // and exp(-1.1).
      sum += step;
      stepSums.push_back(sum);
      zeroTerms.push_back(std::exp(-item.a * sum));
      // Reads the term pushed on the line before, so the order of these two lines matters.
      // Guessing enters the parameters here, while the zero terms stay free of it.
      parameters.push_back(oddsAtAbilityZero(zeroTerms.back(), item.c));
    }
    kernel.appendAbilityItem(static_cast<int16>(item.category), 1, parameters, item.a, item.c,
                             stepSums, zeroTerms);
  }
  return kernel;
}

std::vector<int16> allItems(size_t count) {
  std::vector<int16> list;
  // The loop counts from 1 and includes count itself, since item numbers are one above the
  // positions in the Model2Item vector.
  for (size_t i = 1; i <= count; ++i) list.push_back(static_cast<int16>(i));
  return list;
}

// Compares the tables of score s with the oracle's, relative to their size.
void expectTablesMatch(const ConditionalTables& tables, const OracleScore& oracle, int s, int ncat,
                       const std::string& where) {
  SCOPED_TRACE(where + ", s = " + std::to_string(s));
  for (int k = 1; k <= ncat; ++k) {
    // A category score given s lies between 0 and s, so the allowed error grows with s: 5e-11 at s
    // = 4.
    EXPECT_NEAR(tables.E(s, k), static_cast<double>(oracle.E[k]), 1e-11 * (1 + s)) << k;
  }
  for (int m = 1; m <= pairCount(ncat); ++m) {
    // Covariances grow with the square of the score, hence 1 + s * s, which allows 1.7e-10 at s =
    // 4. The score is the second index of W but the first of E and P.
    EXPECT_NEAR(tables.W(m, s), static_cast<double>(oracle.W[m]), 1e-11 * (1 + s * s)) << m;
  }
  // C and P are compared just for oracle results that carry a classification; E and W are checked
  // in either case.
  if (!oracle.classified) return;
  // C has no fixed range, so its tolerance is relative to the computed value, with the 1 keeping
  // it from vanishing when C is near 0.
  EXPECT_NEAR(tables.C(s), static_cast<double>(oracle.C), 1e-9 * (1 + std::fabs(tables.C(s))));
  for (int t = 1; t <= profileTypeCount(ncat); ++t) {
    EXPECT_NEAR(tables.P(s, t), static_cast<double>(oracle.P[t]), 1e-11) << t;
  }
}

// Random small item sets: dichotomous items with and without guessing and partial credit
// items of two and three steps, with discriminations between 0.4 and 2.2, every category
// holding an item.
std::vector<Model2Item> randomItems(std::mt19937& rng, int count, int ncat) {
  std::uniform_real_distribution<double> slope(0.4, 2.2);
  std::uniform_real_distribution<double> location(-2.0, 2.0);
  std::uniform_real_distribution<double> guess(0.05, 0.3);
  std::vector<Model2Item> items;
  // The draws come from one generator in a fixed order, so adding or moving one changes the items
  // of later iterations and of later calls with the same generator.
  for (int i = 0; i < count; ++i) {
    Model2Item item;
    item.a = slope(rng);
    const int kind = static_cast<int>(rng() % 3);
    // Kinds 0 and 1 have one step, and kind 2 has two or three. The generator is called a second
    // time for kind 2 alone.
    const int steps = kind == 2 ? 2 + static_cast<int>(rng() % 2) : 1;
    for (int x = 0; x < steps; ++x) item.steps.push_back(location(rng));
    // Guessing is given to single-step items alone; kinds 0 and 2 keep the default c.
    if (kind == 1) item.c = guess(rng);
    // The first ncat items take categories 1 to ncat in turn, and later ones a random category.
    // With count 5 and ncat 3, items 1 to 3 fill the categories and two are free. This needs count
    // to be at least ncat, or a category stays empty.
    item.category = i < ncat ? i + 1 : 1 + static_cast<int>(rng() % ncat);
    items.push_back(item);
  }
  return items;
}

TEST(AbilityGridIndex, RoundsToTheNearestTwentiethWithinTheBounds) {
  struct Case {
    double ability;
    int index;
  };
  // The index is the ability times 20, rounded and held within -120 to 120: 1.2345 gives 24.69 and
  // so 25, 0.0749 gives 1.498 and so 1. Halves go away from zero, as 0.025 and -0.025 show. For
  // 1e300 the bound must apply before the conversion to int, which could not hold the product.
  const Case cases[] = {
      {0.0, 0},     {0.024, 0},   {0.025, 1},     {-0.025, -1}, {0.0749, 1},
      {-0.35, -7},  {5.97, 119},  {5.99, 120},    {6.2, 120},   {-6.024, -120},
      {-7.0, -120}, {1e300, 120}, {-1e300, -120}, {1.2345, 25}, {-2.6, -52},
  };
  for (const Case& c : cases) EXPECT_EQ(abilityGridIndex(c.ability), c.index) << c.ability;
  EXPECT_EQ(abilityOfIndex(-120), -6.0);
  // Compared exactly: 7 / 20 is the double 0.35, while 7 * 0.05 comes out as 0.35000000000000003
  // and would fail.
  EXPECT_EQ(abilityOfIndex(7), 0.35);
  // The second argument is the number of grid points per unit of ability, so index 3 on a grid of
  // fifths is 3 / 5.
  EXPECT_EQ(abilityOfIndex(3, 5), 0.6);
}

TEST(ComputeSymmetricFunctionsAt, GiveTheModelsDistributionGivenTheScoreAtTheAbility) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 12; ++trial) {
    // Categories and items cycle together: 2 categories with 5 items, 3 with 6 and 4 with 7, four
    // trials of each.
    const int ncat = 2 + trial % 3;
    const std::vector<Model2Item> items = randomItems(rng, 5 + trial % 3, ncat);
    const CategorizationItems kernel = kernelItemsOf(items, ncat);
    const std::vector<int16> booklet = allItems(items.size());
    // Entry 0 is a filler that lets item i find its normalizer at index i.
    std::vector<double> normalizers = {0.0};
    for (const double theta : {-6.0, -2.35, 0.0, 0.8, 6.0}) {
      const std::string where =
          "trial " + std::to_string(trial) + ", theta " + std::to_string(theta);
      // Normalizers depend on theta, so those of the previous ability are dropped and the filler
      // at index 0 is kept.
      normalizers.resize(1);
      for (int i = 1; i <= static_cast<int>(items.size()); ++i) {
        normalizers.push_back(logNormalizer(abilityItemOf(kernel, i), theta));
      }
      ConditionalComputation computation;
      computation.computeSymmetricFunctionsAt(kernel, 1, booklet, {}, theta, normalizers);
      const SymmetricFunctionTables& set = computation.symmetricFunctions();
      const int top = set.itemSetMaxScore();
      // Scores 0 and top are left out because each can be reached by one response pattern alone,
      // all items at zero or all at their maximum, which leaves nothing to vary.
      computation.expectedCategoryScores(1, top - 1);
      // A true result asks for more work space, so the space is doubled and the whole range
      // computed again until the call returns false.
      while (computation.conditionalProfileDistribution(1, top - 1)) {
        computation.setWorkSpaceSize(computation.workSpaceSize() * 2);
      }
      // P(s | θ) from the tables: gammaAll(s) exp(ā s θ) over the product of the normalizers.
      const std::map<OracleVector, long double> weights = patternWeights(items, theta);
      // Unlike the tables given the score, the probability of the score itself is also checked at
      // both ends, 0 and top.
      for (int s = 0; s <= top; ++s) {
        const long double ofScore = scoreProbability(weights, ncat, s);
        // The product is formed as a sum of logarithms and exponentiated once. It depends on the
        // normalizers passed to the computation above, since they make up the divisor.
        const double fromTables =
            std::exp(std::log(set.gammaAll()[s]) + set.meanDiscrimination() * s * theta -
                     set.logNormalizer());
        EXPECT_NEAR(fromTables, static_cast<double>(ofScore), 1e-12) << where << ", s " << s;
      }
      for (int s = 1; s < top; ++s) {
        // A mixture with one node of weight 1 is the model at that single ability, so the mixture
        // oracle serves here too.
        expectTablesMatch(computation.tables(),
                          oracleScore(mixtureOracle(items, ncat, s, {{theta, 1.0}}), s), s, ncat,
                          where);
      }
    }
  }
}

TEST(ComputeSymmetricFunctionsAt, GiveTheCovariancesOfFourCategoriesAtTheAbility) {
  // Tight where the test above is loose, and through plain and scaled tables alike.
  std::mt19937 rng(4040);
  for (int trial = 0; trial < 3; ++trial) {
    const std::vector<Model2Item> items = randomItems(rng, 8, 4);
    const CategorizationItems kernel = kernelItemsOf(items, 4);
    const std::vector<int16> booklet = allItems(items.size());
    for (const double theta : {-3.0, 0.4, 2.7}) {
      ConditionalComputation plain;
      ConditionalComputation scaled;
      scaled.setScaling(Scaling::always);
      for (ConditionalComputation* c : {&plain, &scaled}) {
        // No normalizers are passed: they multiply every pattern by the same factor, which cancels
        // once the distribution is taken given the score.
        c->computeSymmetricFunctionsAt(kernel, 1, booklet, {}, theta);
        c->expectedCategoryScores(0, c->itemSetMaxScore());
        // There is no retry with a larger work space here, so the first call has to succeed for
        // the tables to be usable.
        ASSERT_FALSE(c->conditionalProfileDistribution(0, c->itemSetMaxScore()));
      }
      // Confirms that the forced setting took effect; otherwise the second comparison would repeat
      // the plain one.
      ASSERT_TRUE(scaled.scaled());
      for (int s = 0; s <= plain.itemSetMaxScore(); ++s) {
        const OracleScore want = oracleScore(mixtureOracle(items, 4, s, {{theta, 1.0L}}), s, false);
        const std::string where =
            "trial " + std::to_string(trial) + ", theta " + std::to_string(theta);
        expectFourCategoryCovariances(plain.tables(), s, want.W, where);
        expectFourCategoryCovariances(scaled.tables(), s, want.W, where + ", scaled");
      }
    }
  }
}

// The ability enters a term through exp(x θ (a - ā)) for score x, which is 1 when each a equals
// the mean ā. Guessing must be 0 as well, because the odds (c + e) / (1 - c) of an item with
// guessing are not proportional to e = exp(a (θ - b)).
TEST(ComputeSymmetricFunctionsAt, EqualDiscriminationsWithoutGuessingGiveTheTablesOfAbilityZero) {
  // With every discrimination equal the score is sufficient: the terms at any ability are, bit
  // for bit, the terms at ability 0.
  for (const double a : {1.0, 1.1, 0.37}) {
    std::vector<Model2Item> items = {{a, 0.0, {0.3}, 1},
                                     {a, 0.0, {-1.2, 0.4}, 2},
                                     {a, 0.0, {1.7}, 1},
                                     {a, 0.0, {0.1, 0.2, -0.5}, 3},
                                     {a, 0.0, {-0.6}, 2}};
    const CategorizationItems kernel = kernelItemsOf(items, 3);
    const std::vector<int16> booklet = allItems(items.size());
    SymmetricFunctionSet zero;
    zero.computeSymmetricFunctions(kernel, 1, booklet, {});
    for (const double theta : {-6.0, -0.05, 2.5}) {
      SymmetricFunctionSet at;
      at.computeSymmetricFunctionsAt(kernel, 1, booklet, {}, theta);
      // The mean has to be exactly a, not merely close: a remainder in the last bit, multiplied by
      // theta, could change the mantissas compared below.
      EXPECT_EQ(at.meanDiscrimination(), a);
      EXPECT_EQ(at.gammaAll().mantissa, zero.gammaAll().mantissa) << a << " " << theta;
      for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(at.gammaIn(k).mantissa, zero.gammaIn(k).mantissa) << k;
        EXPECT_EQ(at.gammaOut(k).mantissa, zero.gammaOut(k).mantissa) << k;
      }
    }
  }
}

TEST(ComputeSymmetricFunctionsAt, LeavesOutTheOutsideTablesWhenAskedTo) {
  std::mt19937 rng(5);
  const std::vector<Model2Item> items = randomItems(rng, 7, 3);
  const CategorizationItems kernel = kernelItemsOf(items, 3);
  SymmetricFunctionSet full;
  SymmetricFunctionSet lean;
  // Set before the computation, which then skips gammaOut; the full set keeps the default.
  lean.setOutsideTables(false);
  const std::vector<int16> excluded = {2};
  full.computeSymmetricFunctionsAt(kernel, 1, allItems(items.size()), excluded, 0.45);
  lean.computeSymmetricFunctionsAt(kernel, 1, allItems(items.size()), excluded, 0.45);
  EXPECT_FALSE(lean.hasOutsideTables());
  EXPECT_EQ(lean.gammaAll().mantissa, full.gammaAll().mantissa);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(lean.gammaIn(k).mantissa, full.gammaIn(k).mantissa) << k;
    // The highest score outside a category remains available although the table it would size is
    // empty.
    EXPECT_EQ(lean.outsideMaxScore(k), full.outsideMaxScore(k)) << k;
    EXPECT_TRUE(lean.gammaOut(k).mantissa.empty()) << k;
  }
}

TEST(ComputeSymmetricFunctionsAt, TotalScoreAloneKeepsTheBitsOfGammaAll) {
  // Plain and scaled, two to four categories, with and without the outside tables: gammaAll
  // alone is the same recursion, and switching back gives every table again.
  std::mt19937 rng(77);
  struct Case {
    int ncat;
    Scaling scaling;
    bool outside;
  };
  const Case cases[] = {{2, Scaling::never, true},  {3, Scaling::never, false},
                        {4, Scaling::never, true},  {2, Scaling::always, false},
                        {3, Scaling::always, true}, {4, Scaling::always, false}};
  // The cases share one generator, so their order is part of what fixes the items of each.
  for (const Case& c : cases) {
    const std::vector<Model2Item> items = randomItems(rng, 9, c.ncat);
    const CategorizationItems kernel = kernelItemsOf(items, c.ncat);
    const std::vector<int16> excluded = {4};
    SymmetricFunctionSet full;
    SymmetricFunctionSet lean;
    for (SymmetricFunctionSet* set : {&full, &lean}) {
      set->setScaling(c.scaling);
      set->setOutsideTables(c.outside);
    }
    // Applied to lean alone, after both sets received the same scaling and outside settings, so
    // any difference comes from this switch.
    lean.setTotalScoreOnly(true);
    const std::string where = "ncat " + std::to_string(c.ncat) + ", scaled " +
                              std::to_string(c.scaling == Scaling::always);
    full.computeSymmetricFunctionsAt(kernel, 1, allItems(items.size()), excluded, -1.3);
    lean.computeSymmetricFunctionsAt(kernel, 1, allItems(items.size()), excluded, -1.3);
    EXPECT_EQ(lean.scaled(), full.scaled()) << where;
    EXPECT_EQ(lean.gammaAll().mantissa, full.gammaAll().mantissa) << where;
    // Mantissa and exponent are compared separately, because a scaled value is equal bit for bit
    // only if both parts agree.
    EXPECT_EQ(lean.gammaAll().exponent, full.gammaAll().exponent) << where;
    EXPECT_EQ(lean.meanDiscrimination(), full.meanDiscrimination()) << where;
    EXPECT_EQ(lean.itemSetMaxScore(), full.itemSetMaxScore()) << where;
    EXPECT_FALSE(lean.hasCategoryTables()) << where;
    // Holds also for the cases with outside set to true: the total-score switch takes precedence
    // over it.
    EXPECT_FALSE(lean.hasOutsideTables()) << where;
    for (int k = 1; k <= c.ncat; ++k) {
      EXPECT_TRUE(lean.gammaIn(k).mantissa.empty()) << where << ", k " << k;
      EXPECT_EQ(lean.categoryMaxScore(k), full.categoryMaxScore(k)) << where << ", k " << k;
    }
    // The same object is computed again rather than a fresh one, so anything left over from the
    // reduced run would show up in the comparisons.
    lean.setTotalScoreOnly(false);
    lean.computeSymmetricFunctionsAt(kernel, 1, allItems(items.size()), excluded, -1.3);
    EXPECT_TRUE(lean.hasCategoryTables()) << where;
    EXPECT_EQ(lean.hasOutsideTables(), c.outside) << where;
    for (int k = 1; k <= c.ncat; ++k) {
      EXPECT_EQ(lean.gammaIn(k).mantissa, full.gammaIn(k).mantissa) << where << ", k " << k;
      // In the cases without outside tables both sides are empty here, and the comparison has
      // content just where c.outside is true.
      EXPECT_EQ(lean.gammaOut(k).mantissa, full.gammaOut(k).mantissa) << where << ", k " << k;
    }
  }
}

TEST(AbilityAtExpectedScore, FindsTheAbilityOfTheScoreOrTheNearerBound) {
  // Two easy dichotomous items with guessing and a partial credit item: the expected total
  // score runs from about 0.3 (the guessing floor) to 4.
  const std::vector<Model2Item> items = {
      {1.2, 0.2, {-0.5}, 1}, {0.8, 0.1, {0.4}, 2}, {1.0, 0.0, {0.2, 0.9}, 1}, {1.5, 0.0, {0.0}, 0}};
  const CategorizationItems kernel = kernelItemsOf(items, 2);
  const std::vector<int16> booklet = allItems(items.size());
  // Takes the item numbers to include, counted from 1, and sums x P(x) from the model's own
  // probabilities. The check therefore does not lean on the kernel's expected score.
  const auto expectedTotal = [&](double theta, const std::vector<int>& left) {
    long double total = 0.0L;
    for (int i : left) {
      const std::vector<long double> p =
          modelProbabilities(items[static_cast<size_t>(i - 1)], theta);
      for (size_t x = 1; x < p.size(); ++x) total += x * p[x];
    }
    return static_cast<double>(total);
  };
  for (const int score : {1, 2, 3}) {
    const ScoreAbility found = abilityAtExpectedScore(kernel, booklet, {}, score);
    EXPECT_FALSE(found.bounded) << score;
    // Item 4 lies outside the categorization: it is no part of the item set.
    EXPECT_NEAR(expectedTotal(found.theta, {1, 2, 3}), score, 1e-9) << score;
  }
  // Without item 3 the two items left have guessing floor 0.2 + 0.1 = 0.3 and maximum 2, so score
  // 1 still has an ability inside the bounds.
  const ScoreAbility withoutOne = abilityAtExpectedScore(kernel, booklet, std::vector<int16>{3}, 1);
  EXPECT_NEAR(expectedTotal(withoutOne.theta, {1, 2}), 1.0, 1e-9);
  // Score 0 lies below the guessing floor of 0.3, so no ability has it as expected score and the
  // lower bound is returned with the flag set.
  const ScoreAbility floor = abilityAtExpectedScore(kernel, booklet, {}, 0);
  EXPECT_TRUE(floor.bounded);
  EXPECT_EQ(floor.theta, -abilityBound);
  // The maximum of 1 + 1 + 2 = 4 is approached as ability grows but not reached at a finite one,
  // so the upper bound is returned.
  const ScoreAbility top = abilityAtExpectedScore(kernel, booklet, {}, 4);
  EXPECT_TRUE(top.bounded);
  EXPECT_EQ(top.theta, abilityBound);
}

TEST(RoundedAbilityAtExpectedScore, RoundsAsTheFullBisectionWouldWithFewerHalvings) {
  // Every score of a few item sets, the bounded ones included, on coarse and fine grids: the
  // early end of the bisection must never round to another grid point than its full run, nor
  // the expected totals held for one item set across its scores and grids.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> a(0.5, 2.0), b(-2.5, 2.5), c(0.0, 0.3);
  std::vector<Model2Item> items;
  for (int i = 0; i < 12; ++i) {
    const bool partialCredit = i % 4 == 3;
    // Braced initializers are evaluated from left to right, so the draws have a fixed order. A
    // partial credit item draws no c but two values of b.
    items.push_back(
        {a(rng), partialCredit ? 0.0 : c(rng),
         partialCredit ? std::vector<double>{b(rng), b(rng)} : std::vector<double>{b(rng)},
         1 + i % 2});
  }
  const CategorizationItems kernel = kernelItemsOf(items, 2);
  const std::vector<int16> booklet = allItems(items.size());
  const std::vector<std::vector<int16>> excludedSets = {{}, {4}, {2, 9}};
  ExpectedTotalScores totals;
  for (const std::vector<int16>& excluded : excludedSets) {
    // The held totals belong to one item set, so they must be cleared when the excluded items
    // change. Within a set they are kept on purpose across scores and grids, to show that reuse
    // does not alter a result.
    totals.clear();
    // Nine single-step items and three of two steps give a maximum of 15. Leaving out item 4, or
    // items 2 and 9, lowers it to 13, so scores 14 and 15 then ask for more than the set can give
    // and exercise the bounded case.
    for (int score = 0; score <= 15; ++score) {
      for (const double pointsPerUnit : {10.0, 20.0, 3.0}) {
        const double theta = abilityAtExpectedScore(kernel, booklet, excluded, score).theta;
        // The reference is the full bisection rounded afterwards: an ability of 0.52 gives 10.4
        // and so 10 at 20 points per unit, and 1.56 and so 2 at 3 points per unit.
        EXPECT_EQ(roundedAbilityAtExpectedScore(kernel, booklet, excluded, score, pointsPerUnit),
                  std::lround(theta * pointsPerUnit))
            << "score " << score << ", " << excluded.size() << " excluded, " << pointsPerUnit;
        EXPECT_EQ(
            roundedAbilityAtExpectedScore(totals, kernel, booklet, excluded, score, pointsPerUnit),
            std::lround(theta * pointsPerUnit))
            << "held totals, score " << score << ", " << excluded.size() << " excluded, "
            << pointsPerUnit;
      }
    }
  }
}

// The node of an item set at theta, with the normalizers it needs.
struct Node {
  // The node is made from the set and the exponents beside it, so the three are kept together and
  // live equally long.
  SymmetricFunctionSet set;
  std::vector<double> exponents;
  AbilityNode node;
};

std::unique_ptr<Node> nodeAt(const CategorizationItems& kernel, std::span<const int16> booklet,
                             double theta, Scaling scaling = Scaling::whenNeeded) {
  // Allocated on the heap so that the members keep their addresses when the pointer is returned or
  // moved into a vector.
  auto node = std::make_unique<Node>();
  std::vector<double> normalizers = {0.0};
  // Entry 0 of the kernel's arrays is not an item, so the loop starts at 1 and normalizers gets a
  // filler at index 0 to match.
  for (size_t i = 1; i < kernel.category.size(); ++i) {
    normalizers.push_back(logNormalizer(abilityItemOf(kernel, static_cast<int>(i)), theta));
  }
  // Both settings must come before the computation. The mixture is built from nodes without
  // outside tables.
  node->set.setOutsideTables(false);
  node->set.setScaling(scaling);
  // Normalizers are needed here, unlike at a single ability: they differ between abilities, so
  // they do not cancel when several nodes are mixed.
  node->set.computeSymmetricFunctionsAt(kernel, 1, booklet, {}, theta, normalizers);
  // Has to follow the computation, since it takes its values from the filled set.
  node->node = abilityNodeOf(node->set, node->exponents);
  return node;
}

TEST(ScoreVectorMixture, GivesTheTablesOfTheMixtureOfTheModelsDistributions) {
  std::mt19937 rng(77);
  const std::vector<std::pair<long double, long double>> nodes = {
      {-1.0L, 0.2L}, {-0.4L, 0.9L}, {0.3L, 0.6L}, {1.6L, 0.05L}};
  for (int trial = 0; trial < 9; ++trial) {
    const int ncat = 2 + trial % 3;
    const std::vector<Model2Item> items = randomItems(rng, 6, ncat);
    const CategorizationItems kernel = kernelItemsOf(items, ncat);
    const std::vector<int16> booklet = allItems(items.size());
    std::vector<std::unique_ptr<Node>> at;
    for (const auto& [theta, weight] : nodes) {
      at.push_back(nodeAt(kernel, booklet, static_cast<double>(theta)));
    }
    // The top score and the category maxima depend on the items, not on the ability, so those of
    // the first node hold for all four.
    const int top = at[0]->set.itemSetMaxScore();
    for (int s = 1; s < top; ++s) {
      // A mixture is started for one score, so each s gets its own, while the nodes are computed
      // once and reused across scores.
      ScoreVectorMixture mixture;
      mixture.start(ncat, at[0]->set.categoryMaxScores(), s);
      // Weights need not add up to 1; a scaling on the way changes nothing.
      for (size_t q = 0; q < nodes.size(); ++q) {
        // Scales what the first two nodes have added, and the later two are added with the same
        // factor 0.25. The weights end as 0.15, 0.675, 0.45 and 0.0375, which is 0.75 times the
        // oracle's 0.2, 0.9, 0.6 and 0.05, so their proportions are unchanged.
        if (q == 2) mixture.scale(0.25);
        mixture.add(at[q]->node,
                    static_cast<double>(nodes[q].second) * (q >= 2 ? 0.25 : 1.0) * 3.0);
      }
      ConditionalTables tables;
      mixture.finish(tables);
      expectTablesMatch(tables, oracleScore(mixtureOracle(items, ncat, s, nodes), s), s, ncat,
                        "trial " + std::to_string(trial));
    }
  }
}

TEST(ScoreVectorMixture, OneNodeGivesTheTablesOfItsAbilityAndScaledNodesThePlainOnes) {
  std::mt19937 rng(8);
  for (const int ncat : {2, 3, 4}) {
    const std::vector<Model2Item> items = randomItems(rng, 9, ncat);
    const CategorizationItems kernel = kernelItemsOf(items, ncat);
    const std::vector<int16> booklet = allItems(items.size());
    const std::unique_ptr<Node> plain = nodeAt(kernel, booklet, 0.65);
    const std::unique_ptr<Node> scaled = nodeAt(kernel, booklet, 0.65, Scaling::always);
    // Without this check the scaled node could silently be a second plain one.
    ASSERT_TRUE(scaled->set.scaled());
    ConditionalComputation single;
    // The reference comes from the direct computation at the same ability. It needs no
    // normalizers, as the tables given a score do not depend on them.
    single.computeSymmetricFunctionsAt(kernel, 1, booklet, {}, 0.65);
    const int top = plain->set.itemSetMaxScore();
    single.expectedCategoryScores(1, top - 1);
    while (single.conditionalProfileDistribution(1, top - 1)) {
      single.setWorkSpaceSize(single.workSpaceSize() * 2);
    }
    for (int s = 1; s < top; ++s) {
      // Plain and scaled nodes are held to the same reference, so a scale factor left in the
      // result would fail here.
      for (const Node* node : {plain.get(), scaled.get()}) {
        ScoreVectorMixture mixture;
        mixture.start(ncat, plain->set.categoryMaxScores(), s);
        // With a single node the weight cancels, so any positive value would give the same tables.
        mixture.add(node->node, 1.0);
        ConditionalTables tables;
        mixture.finish(tables);
        const ConditionalTables& reference = single.tables();
        SCOPED_TRACE("ncat " + std::to_string(ncat) + ", s " + std::to_string(s));
        for (int k = 1; k <= ncat; ++k) EXPECT_NEAR(tables.E(s, k), reference.E(s, k), 1e-12);
        for (int m = 1; m <= pairCount(ncat); ++m) {
          EXPECT_NEAR(tables.W(m, s), reference.W(m, s), 1e-12);
        }
        for (int t = 1; t <= profileTypeCount(ncat); ++t) {
          EXPECT_NEAR(tables.P(s, t), reference.P(s, t), 1e-12);
        }
        if (ncat <= 3) {
          // C is unbounded above, so its tolerance grows with the reference, whereas the other
          // tables use a fixed 1e-12.
          EXPECT_NEAR(tables.C(s), reference.C(s), 1e-9 * (1 + reference.C(s)));
        }
      }
    }
  }
}

}  // namespace
