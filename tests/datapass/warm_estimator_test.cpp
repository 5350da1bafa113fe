// Tests of the Warm estimator: known estimates, the input checks, the search and refinement
// limits, and properties on random item sets checked against a score function written
// independently in long double.
#include "datapass/warm_estimator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "datapass/warm_test_items.h"

namespace {

using warm_test::RandomSets;
using warm_test::setOf;
using warm_test::TestItem;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double ln3 = std::log(3.0);

// Warm's score function from the definitions: for a dichotomous item the derivatives of its
// response function, for a partial credit item the central moments of its weighted score.
long double oracleF(const std::vector<TestItem>& items, long double theta) {
  long double s = 0, info = 0, j = 0;
  for (const TestItem& item : items) {
    const long double a = item.discrimination;
    if (item.steps.size() == 1) {
      const long double c = item.guessing;
      const long double psi = 1 / (1 + std::exp(-a * (theta - item.steps[0])));
      const long double p = c + (1 - c) * psi;
      const long double d1 = a * (1 - c) * psi * (1 - psi);
      const long double d2 = a * a * (1 - c) * psi * (1 - psi) * (1 - 2 * psi);
      s += (item.response - p) * d1 / (p * (1 - p));
      info += d1 * d1 / (p * (1 - p));
      j += d1 * d2 / (p * (1 - p));
    } else if (!item.steps.empty()) {
      std::vector<long double> logTerm(item.steps.size() + 1, 0);
      long double largest = 0, cumulative = 0;
      for (size_t k = 1; k <= item.steps.size(); ++k) {
        cumulative += item.steps[k - 1];
        logTerm[k] = a * (k * theta - cumulative);
        largest = std::max(largest, logTerm[k]);
      }
      long double total = 0;
      for (long double& t : logTerm) total += (t = std::exp(t - largest));
      long double mean = 0;
      for (size_t k = 0; k < logTerm.size(); ++k) mean += a * k * logTerm[k] / total;
      long double second = 0, third = 0;
      for (size_t k = 0; k < logTerm.size(); ++k) {
        const long double dev = a * k - mean;
        second += dev * dev * logTerm[k] / total;
        third += dev * dev * dev * logTerm[k] / total;
      }
      s += a * item.response - mean;
      info += second;
      j += third;
    }
  }
  return s + j / (2 * info);
}

TEST(WarmEstimateTest, KnownEstimates) {
  struct Case {
    std::string name;
    std::vector<TestItem> items;
    double estimate;
    double standardError;  // NaN: not checked
    bool foundBeforeRefinement;
  };
  const std::vector<Case> cases = {
      {"one item right", {{1, 1, 0, {0}}}, ln3, 8.0 / 3, false},
      {"one item wrong", {{0, 1, 0, {0}}}, -ln3, 8.0 / 3, false},
      {"guessing cancels for one wrong answer", {{0, 1, 0.25, {0}}}, -ln3, nan, false},
      {"one right, one wrong", {{1, 1, 0, {0}}, {0, 1, 0, {0}}}, 0, std::sqrt(2.0), true},
      {"symmetric partial credit item", {{1, 1, 0, {-1, 1}}}, 0, nan, true},
      {"difficulty shifts the estimate", {{1, 1, 0, {2.5}}}, 2.5 + ln3, 8.0 / 3, false},
      {"discrimination scales it", {{1, 2, 0, {0}}}, ln3 / 2, 4.0 / 3, false},
      // P is 1 in double at theta = 1, the second point of the search.
      {"very discriminating item right", {{1, 40, 0, {0}}}, ln3 / 40, 8.0 / 120, false},
      {"very discriminating item wrong", {{0, 40, 0, {0}}}, -ln3 / 40, 8.0 / 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WarmResult result = computeWarmEstimate(setOf(c.items));
    EXPECT_EQ(result.status, 0);
    EXPECT_NEAR(result.estimate, c.estimate, 1e-7);
    if (!std::isnan(c.standardError)) {
      EXPECT_NEAR(result.standardError, c.standardError, 1e-6);
    }
    if (c.foundBeforeRefinement) {
      EXPECT_EQ(result.iterations, 0);
      EXPECT_EQ(result.estimate, c.estimate);
    } else {
      EXPECT_GT(result.iterations, 0);
    }
  }
}

TEST(WarmEstimateTest, InputChecksSumTheirFlags) {
  struct Case {
    std::string name;
    std::vector<TestItem> items;
    int16 status;
  };
  const TestItem good{1, 1, 0, {0}};
  const std::vector<Case> cases = {
      {"response above maxScore", {good, {2, 1, 0, {0}}}, -1},
      {"negative response", {{-1, 1, 0, {0, 1}}}, -1},
      {"response to an item without categories", {{1, 1, 0, {}}}, -1},
      {"zero discrimination", {good, {0, 0, 0, {0}}}, -2},
      {"negative discrimination", {{0, -1, 0, {0, 1}}}, -2},
      {"NaN discrimination", {{0, nan, 0, {0}}}, -2},
      {"zero discrimination and bad response", {{0, 0, 0, {0}}, {2, 1, 0, {0}}}, -3},
      {"guessing 1", {{1, 1, 1, {0}}}, -4},
      {"negative guessing", {{1, 1, -0.01, {0}}}, -4},
      {"NaN guessing", {{1, 1, nan, {0}}}, -4},
      {"guessing of an item without categories", {{0, 1, 1.5, {}}}, -4},
      {"two bad guessing parameters count once", {{1, 1, 1, {0}}, {0, 1, 2, {0}}}, -4},
      {"bad guessing and bad response", {{1, 1, 1, {0}}, {3, 1, 0, {0}}}, -5},
      {"bad guessing and zero discrimination", {{1, 0, 1, {0}}}, -6},
      {"all three", {{5, 0, 1, {0}}}, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WarmResult result = computeWarmEstimate(setOf(c.items));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.iterations, 0);
    EXPECT_EQ(result.estimate, 0.0);
    EXPECT_EQ(result.standardError, 0.0);
  }
}

TEST(WarmEstimateTest, GuessingOfPartialCreditItemsIsNotChecked) {
  const WarmResult result = computeWarmEstimate(setOf({{1, 1, 5, {-1, 1}}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.estimate, 0.0);
}

TEST(WarmEstimateTest, NoSignChangeWithinTwentyGivesStatusTwo) {
  struct Case {
    std::string name;
    std::vector<TestItem> items;
  };
  const std::vector<Case> cases = {
      {"empty set", {}},
      {"only items without categories", {{0, 1, 0, {}}, {0, 2, 0, {}}}},
      {"root above 20", {{1, 1, 0, {25}}}},
      {"root below -20", {{0, 1, 0, {-25}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WarmResult result = computeWarmEstimate(setOf(c.items));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.iterations, 0);
    EXPECT_EQ(result.estimate, 0.0);
    EXPECT_EQ(result.standardError, 0.0);
  }
}

TEST(WarmEstimateTest, RootJustInsideTheSearchRange) {
  // F changes sign between 19 and 20: the last interval the search examines.
  const WarmResult result = computeWarmEstimate(setOf({{1, 1, 0, {19.5 - ln3}}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_NEAR(result.estimate, 19.5, 1e-7);
}

TEST(WarmEstimateTest, ItemWithFifteenCategoriesAboveZero) {
  std::vector<double> steps;
  for (int k = 0; k < 15; ++k) steps.push_back(-1.4 + 0.2 * k);
  const std::vector<TestItem> items = {{11, 0.8, 0, steps}, {1, 1.1, 0.2, {0.3}}};
  EstimationItemSet set;
  set.reserve(4, 20, 4);  // work storage too small for the item: append must enlarge it
  for (const TestItem& item : items) {
    set.append(item.response, item.discrimination, item.guessing, item.steps);
  }
  const WarmResult result = computeWarmEstimate(set);
  ASSERT_EQ(result.status, 0);
  EXPECT_LT(std::fabs(oracleF(items, result.estimate)), 1e-7);
}

TEST(WarmEstimateTest, OneStepPartialCreditTermsAreTheLogisticOnes) {
  // A partial credit item with one step is a two-parameter logistic item.
  for (const double theta : {-3.0, -0.4, 0.0, 1.7}) {
    for (const int16 response : {0, 1}) {
      const double a = 1.3, delta = 0.6;
      const double psi = 1 / (1 + std::exp(-a * (theta - delta)));
      WarmSums sums{0.5, 0.25, -0.125};  // terms are added to what is there
      std::vector<double> work(1);
      const double steps[] = {delta};
      addPartialCreditTerms(theta, a, steps, response, sums, work);
      EXPECT_NEAR(sums.score - 0.5, a * (response - psi), 1e-14);
      EXPECT_NEAR(sums.information - 0.25, a * a * psi * (1 - psi), 1e-14);
      EXPECT_NEAR(sums.correction + 0.125, a * a * a * psi * (1 - psi) * (1 - 2 * psi), 1e-14);
    }
  }
}

TEST(WarmEstimateTest, PartialCreditItemWithoutCategoriesAddsNothing) {
  WarmSums sums{1, 2, 3};
  addPartialCreditTerms(0.5, 1, {}, 0, sums, {});
  EXPECT_EQ(sums.score, 1);
  EXPECT_EQ(sums.information, 2);
  EXPECT_EQ(sums.correction, 3);
}

TEST(WarmEstimateTest, RefillingAReservedSetKeepsItsStorage) {
  EstimationItemSet set;
  set.reserve(3, 6, 3);
  set.append(1, 1, 0, std::vector<double>{0});
  const EstimationItem* items = set.items().data();
  const double* steps = set.stepList().data();
  const double* work = set.categoryWork().data();
  for (int record = 0; record < 3; ++record) {
    set.clear();
    set.append(2, 1, 0, std::vector<double>{-1, 0, 1});
    set.append(0, 1, 0, std::vector<double>{0.5});
    set.append(1, 1, 0, std::vector<double>{0.5, 0.5});
    EXPECT_EQ(set.items().data(), items);
    EXPECT_EQ(set.stepList().data(), steps);
    EXPECT_EQ(set.categoryWork().data(), work);
  }
  ASSERT_EQ(set.count(), 3);
  EXPECT_EQ(set.items()[2].stepOffset, 4);
  EXPECT_EQ(set.stepsOf(set.items()[2])[1], 0.5);
  EXPECT_EQ(set.stepsOf(set.items()[0]).size(), 3u);
}

// A score function that is +1 below 1/3 and -1 from there on, with I = 1 and J = 0: no point
// ever meets the value tolerance, so only the bracket width can end the refinement.
struct StepFunction {
  int evaluations = 0;
  double lastTheta = nan;
};

WarmSums stepSums(double theta, void* context) {
  auto& function = *static_cast<StepFunction*>(context);
  ++function.evaluations;
  function.lastTheta = theta;
  return {theta < 1.0 / 3 ? 1.0 : -1.0, 1, 0};
}

TEST(WarmRefinementTest, StopsAfterTwoHundredAndFiftyOneSteps) {
  // The refinement halves this bracket at every step: 251 halvings leave it far wider than
  // the bracket tolerance.
  StepFunction function;
  const WarmResult result =
      refineWarmRoot(stepSums, &function, {-1e100, {1, 1, 0}}, {1e100, {-1, 1, 0}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.iterations, 251);
  EXPECT_EQ(function.evaluations, 251);
  EXPECT_EQ(result.estimate, function.lastTheta);
  EXPECT_DOUBLE_EQ(result.standardError, 1.0);
}

TEST(WarmRefinementTest, NarrowBracketEndsTheRefinement) {
  StepFunction function;
  const WarmResult result = refineWarmRoot(stepSums, &function, {0, {1, 1, 0}}, {1, {-1, 1, 0}});
  EXPECT_EQ(result.status, 0);
  EXPECT_NEAR(result.estimate, 1.0 / 3, 1e-8);
  EXPECT_LE(result.iterations, 30);
}

// A score function whose inverse is the quadratic theta = root - F + curve F^2: inverse
// quadratic interpolation through any three of its points gives the root exactly.
struct InverseQuadratic {
  double root;
  double curve;
  double at(double theta) const {
    return (1 - std::sqrt(1 - 4 * curve * (root - theta))) / (2 * curve);
  }
};

WarmSums inverseQuadraticSums(double theta, void* context) {
  return {static_cast<InverseQuadratic*>(context)->at(theta), 1, 0};
}

TEST(WarmRefinementTest, InverseQuadraticIsSolvedOnceThreePointsAreKnown) {
  // One or two secant steps give the third point; the next interpolation hits the root.
  for (InverseQuadratic function : {InverseQuadratic{0.3, 0.1}, InverseQuadratic{0.45, 0.2},
                                    InverseQuadratic{0.7, -0.1}, InverseQuadratic{0.45, -0.1}}) {
    SCOPED_TRACE(function.root);
    for (const bool zeroIsNewer : {false, true}) {
      WarmPoint zero{0, {function.at(0), 1, 0}};
      WarmPoint one{1, {function.at(1), 1, 0}};
      const WarmResult result = zeroIsNewer
                                    ? refineWarmRoot(inverseQuadraticSums, &function, one, zero)
                                    : refineWarmRoot(inverseQuadraticSums, &function, zero, one);
      EXPECT_EQ(result.status, 0);
      EXPECT_NEAR(result.estimate, function.root, 1e-14);
      EXPECT_LE(result.iterations, 3);
    }
  }
}

int signOf(long double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

TEST(WarmEstimatePropertyTest, RandomSetsGiveTheFirstRootFromZero) {
  struct Case {
    std::string name;
    int kind;
    std::uint64_t seed;
  };
  const std::vector<Case> cases = {
      {"three-parameter items", 0, 11}, {"partial credit items", 1, 12}, {"both kinds", 2, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomSets random(c.seed);
    EstimationItemSet set;
    set.reserve(60, 300, 5);
    for (int draw = 0; draw < 300; ++draw) {
      const std::vector<TestItem> items = random.draw(c.kind);
      set.clear();
      for (const TestItem& item : items) {
        set.append(item.response, item.discrimination, item.guessing, item.steps);
      }
      SCOPED_TRACE("draw " + std::to_string(draw));
      const WarmResult result = computeWarmEstimate(set);
      ASSERT_TRUE(result.status == 0 || result.status == 2) << result.status;

      // The search walks from 0 in the direction F points; the estimate must lie in the first
      // unit interval of that walk across which F changes sign.
      const int direction = oracleF(items, 0) > 0 ? 1 : -1;
      int interval = 0;  // the interval ends at direction * interval and direction * (interval+1)
      while (interval < 20 && signOf(oracleF(items, direction * interval)) ==
                                  signOf(oracleF(items, direction * (interval + 1)))) {
        ++interval;
      }
      if (result.status == 2) {
        EXPECT_EQ(interval, 20);
        continue;
      }
      ASSERT_LT(interval, 20);
      const double low = std::min(direction * interval, direction * (interval + 1));
      EXPECT_GE(result.estimate, low);
      EXPECT_LE(result.estimate, low + 1);
      EXPECT_LE(result.iterations, 250);
      if (result.iterations == 0) {
        EXPECT_EQ(result.estimate, std::round(result.estimate));
      }

      // The estimate is a root: F is close to 0 there or changes sign right around it.
      const long double atEstimate = oracleF(items, result.estimate);
      EXPECT_TRUE(std::fabs(atEstimate) < 1e-7 ||
                  signOf(oracleF(items, result.estimate - 1e-7)) !=
                      signOf(oracleF(items, result.estimate + 1e-7)))
          << "F(" << result.estimate << ") = " << static_cast<double>(atEstimate);
      EXPECT_TRUE(std::isfinite(result.standardError));
      EXPECT_GT(result.standardError, 0);
    }
  }
}

}  // namespace

namespace {

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(WarmEstimatePropertyTest, TermsAtWholeNumberAbilitiesChangeNoBit) {
  // The same persons estimated with the items' terms looked up at 0, +-1, ... and computed
  // there: every result the same bit for bit. Items without categories and abilities out to
  // the limit of the table and beyond (extreme patterns) included.
  RandomSets random(21);
  EstimationItemSet computed;
  EstimationItemSet looked;
  std::vector<WarmPointTerms> terms;
  for (int kind : {0, 1, 2}) {
    for (int draw = 0; draw < 200; ++draw) {
      std::vector<TestItem> items = random.draw(kind);
      if (draw % 10 == 0) {
        for (TestItem& item : items) item.response = static_cast<int16>(item.steps.size());
      }
      terms.clear();
      terms.reserve(items.size());
      computed.clear();
      looked.clear();
      for (const TestItem& item : items) {
        terms.push_back(warmPointTerms(item.discrimination, item.guessing, item.steps));
        computed.append(item.response, item.discrimination, item.guessing, item.steps);
        looked.append(item.response, item.discrimination, item.guessing, item.steps, &terms.back());
      }
      ASSERT_TRUE(looked.hasPointTerms());
      ASSERT_FALSE(computed.hasPointTerms() && !items.empty());
      const WarmResult a = computeWarmEstimate(computed);
      const WarmResult b = computeWarmEstimate(looked);
      SCOPED_TRACE("kind " + std::to_string(kind) + ", draw " + std::to_string(draw));
      EXPECT_EQ(a.status, b.status);
      EXPECT_EQ(a.iterations, b.iterations);
      EXPECT_TRUE(sameBits(a.estimate, b.estimate)) << a.estimate << " " << b.estimate;
      EXPECT_TRUE(sameBits(a.standardError, b.standardError));
    }
  }
}

}  // namespace

namespace {

// A set serves person after person: the booklet's set takes each person's responses through
// setResponse, and a set refilled with clear() and append() takes other items. Whatever the set
// keeps from one person to the next (the items' columns, the sums at whole-number abilities
// that do not depend on the responses) must leave every result as that of a set built afresh
// for the person.
TEST(WarmEstimatePropertyTest, ReusedSetsGiveTheBitsOfFreshOnes) {
  RandomSets random(31);
  for (int kind : {0, 1, 2}) {
    const std::vector<TestItem> booklet = random.draw(kind);
    const std::vector<TestItem> other = random.draw(kind);
    std::vector<WarmPointTerms> terms, otherTerms;
    for (const TestItem& item : booklet) {
      terms.push_back(warmPointTerms(item.discrimination, item.guessing, item.steps));
    }
    for (const TestItem& item : other) {
      otherTerms.push_back(warmPointTerms(item.discrimination, item.guessing, item.steps));
    }
    EstimationItemSet responded;  // the booklet's set, refilled by setResponse
    for (size_t i = 0; i < booklet.size(); ++i) {
      responded.append(0, booklet[i].discrimination, booklet[i].guessing, booklet[i].steps,
                       &terms[i]);
    }
    EstimationItemSet refilled;  // cleared and filled again, with other items in between
    refilled.reserve(60, 300, 5);
    for (int person = 0; person < 60; ++person) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", person " + std::to_string(person));
      std::vector<TestItem> items = booklet;
      for (TestItem& item : items) {
        const int maxScore = static_cast<int>(item.steps.size());
        // Now and then every response at the top, which takes the estimate beyond the table.
        item.response = static_cast<int16>(person % 7 == 3 ? maxScore : random.below(maxScore + 1));
      }
      EstimationItemSet fresh;
      for (size_t i = 0; i < items.size(); ++i) {
        fresh.append(items[i].response, items[i].discrimination, items[i].guessing, items[i].steps,
                     &terms[i]);
        responded.setResponse(static_cast<int>(i), items[i].response);
      }
      refilled.clear();
      // First the other items, or this person's without their terms at whole-number abilities.
      for (size_t i = 0; i < (person % 2 == 0 ? other : items).size(); ++i) {
        const TestItem& item = person % 2 == 0 ? other[i] : items[i];
        refilled.append(item.response, item.discrimination, item.guessing, item.steps,
                        person % 2 == 0 ? &otherTerms[i] : nullptr);
      }
      static_cast<void>(computeWarmEstimate(refilled));
      refilled.clear();
      for (size_t i = 0; i < items.size(); ++i) {
        refilled.append(items[i].response, items[i].discrimination, items[i].guessing,
                        items[i].steps, &terms[i]);
      }

      const WarmResult expected = computeWarmEstimate(fresh);
      for (const EstimationItemSet* reused : {&responded, &refilled}) {
        const WarmResult result = computeWarmEstimate(*reused);
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.iterations, expected.iterations);
        EXPECT_TRUE(sameBits(result.estimate, expected.estimate))
            << result.estimate << " " << expected.estimate;
        EXPECT_TRUE(sameBits(result.standardError, expected.standardError));
      }
      // Emptied, the set keeps nothing of its items: an empty set has no sign change.
      refilled.clear();
      EXPECT_EQ(computeWarmEstimate(refilled).status, 2);
    }
  }
}

}  // namespace
