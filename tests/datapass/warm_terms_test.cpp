// Tests of the terms of the Warm estimator. For ordinary abilities they must give the estimates
// of the terms written directly from their formulas (1 - P by subtraction, the partial credit
// terms unscaled); at extreme abilities, where those lose their accuracy or become 0/0 or
// inf/inf, the estimates must agree with the same search and refinement run on sums computed in
// quadruple precision.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datapass/warm_estimator.h"
#include "datapass/warm_test_items.h"

namespace {

using warm_test::RandomSets;
using warm_test::setOf;
using warm_test::TestItem;

// The sums of the items (the context) at theta, from the formulas written directly: the
// logistic e / (1 + e) with e = exp(a (theta - b)), Q = 1 - P, and partial credit terms
// exp(a (k theta - delta_1 - ... - delta_k)) with their moments about 0.
WarmSums directSums(double theta, void* context) {
  const auto& items = *static_cast<const std::vector<TestItem>*>(context);
  WarmSums sums;
  for (const TestItem& item : items) {
    const double a = item.discrimination;
    if (item.steps.size() == 1) {
      const double c = item.guessing;
      const double e = std::exp(a * (theta - item.steps[0]));
      const double psi = e / (1 + e);
      const double p = c + (1 - c) * psi;
      const double q = 1 - p;
      const double slope = a * (1 - c) * psi * (1 - psi);
      const double variance = p * q;
      sums.score += (item.response - p) * slope / variance;
      sums.information += slope * slope / variance;
      sums.correction += a * (1 - 2 * psi) * slope * slope / variance;
    } else if (!item.steps.empty()) {
      std::vector<double> term(item.steps.size());
      double stepSum = 0;
      double denominator = 1;
      for (size_t k = 1; k <= term.size(); ++k) {
        stepSum += item.steps[k - 1];
        term[k - 1] = std::exp(a * (static_cast<double>(k) * theta - stepSum));
        denominator += term[k - 1];
      }
      double m1 = 0, m2 = 0, m3 = 0;
      for (size_t k = 1; k <= term.size(); ++k) {
        const double p = term[k - 1] / denominator;
        const double w = static_cast<double>(k) * a;
        m1 += w * p;
        m2 += w * w * p;
        m3 += w * w * w * p;
      }
      sums.score += a * item.response - m1;
      sums.information += m2 - m1 * m1;
      sums.correction += m3 - 3 * m1 * m2 + 2 * m1 * m1 * m1;
    }
  }
  return sums;
}

using Quad = __float128;

// The sums of the items (the context) at theta, computed in quadruple precision from the
// derivatives of each item's response function and the central moments of its weighted score.
// Its exponent range (beyond 10^4900) holds every term at the abilities tested here.
WarmSums quadSums(double theta, void* context) {
  const auto& items = *static_cast<const std::vector<TestItem>*>(context);
  Quad score = 0, information = 0, correction = 0;
  for (const TestItem& item : items) {
    const Quad a = item.discrimination;
    if (item.steps.size() == 1) {
      const Quad c = item.guessing;
      const Quad psi = 1 / (1 + expq(-a * (theta - static_cast<Quad>(item.steps[0]))));
      const Quad p = c + (1 - c) * psi;
      const Quad variance = p * (1 - p);
      const Quad first = a * (1 - c) * psi * (1 - psi);
      const Quad second = a * (1 - 2 * psi) * first;
      score += (item.response - p) * first / variance;
      information += first * first / variance;
      correction += first * second / variance;
    } else if (!item.steps.empty()) {
      std::vector<Quad> weight(item.steps.size() + 1, 1);
      Quad stepSum = 0, total = 1;
      for (size_t k = 1; k < weight.size(); ++k) {
        stepSum += item.steps[k - 1];
        weight[k] = expq(a * (static_cast<Quad>(k) * theta - stepSum));
        total += weight[k];
      }
      Quad mean = 0;
      for (size_t k = 0; k < weight.size(); ++k) mean += a * k * weight[k] / total;
      Quad variance = 0, third = 0;
      for (size_t k = 0; k < weight.size(); ++k) {
        const Quad deviation = a * k - mean;
        variance += deviation * deviation * weight[k] / total;
        third += deviation * deviation * deviation * weight[k] / total;
      }
      score += a * item.response - mean;
      information += variance;
      correction += third;
    }
  }
  return {static_cast<double>(score), static_cast<double>(information),
          static_cast<double>(correction)};
}

double warmF(const WarmSums& sums) { return sums.score + sums.correction / (2 * sums.information); }

// The estimator's search from 0 and its refinement, run on the sums that `function` gives.
WarmResult estimateWith(WarmSumsFunction function, void* context) {
  const auto foundAt = [](const WarmPoint& point) {
    const double information = point.sums.information;
    const double bias = point.sums.correction / (2 * information);
    WarmResult result;
    result.estimate = point.theta;
    result.standardError = std::sqrt((information + bias * bias) / (information * information));
    return result;
  };
  WarmPoint latest{0, function(0, context)};
  if (std::fabs(warmF(latest.sums)) < 1e-8) return foundAt(latest);
  for (int h = 1; h <= 20; ++h) {
    const double theta = warmF(latest.sums) > 0 ? h : -h;
    const WarmPoint next{theta, function(theta, context)};
    if (std::fabs(warmF(next.sums)) < 1e-8) return foundAt(next);
    if (warmF(next.sums) * warmF(latest.sums) < 0) {
      return refineWarmRoot(function, context, latest, next);
    }
    latest = next;
  }
  WarmResult failed;
  failed.status = 2;
  return failed;
}

// Whether the direct formulas are accurate for the items at abilities up to theta: Q = 1 - P,
// formed by a subtraction, loses about exp(a (theta - b)) units of rounding for an item with
// guessing, which the formulas then divide by Q; without guessing the loss cancels out.
bool directFormulasAccurateUpTo(const std::vector<TestItem>& items, double theta) {
  return std::all_of(items.begin(), items.end(), [theta](const TestItem& item) {
    return item.steps.size() != 1 || item.guessing == 0 ||
           item.discrimination * (theta - item.steps[0]) <= 7;
  });
}

// Distance from `expected` in units of 1e-12: relative, or absolute below 1.
double differenceIn1e12(double value, double expected) {
  return std::fabs(value - expected) / std::max(1.0, std::fabs(expected)) / 1e-12;
}

// Distance of a term from `expected` in units of 1e-12 of its scale: the r-th power of the
// largest weighted score a * maxScore for a term of r-th moments (r = 1 for the score term,
// 2 for the information, 3 for the correction), whose rounding the direct formulas' moments
// about 0 carry.
double termDifferenceIn1e12(double value, double expected, const TestItem& item, int r) {
  const double scale = std::pow(item.discrimination * static_cast<double>(item.steps.size()), r);
  return std::fabs(value - expected) / std::max({1.0, std::fabs(expected), scale}) / 1e-12;
}

TEST(WarmTermsTest, OrdinarySetsGiveTheEstimatesOfTheDirectFormulas) {
  struct Case {
    std::string name;
    int kind;
    std::uint64_t seed;
  };
  const std::vector<Case> cases = {
      {"three-parameter items", 0, 41}, {"partial credit items", 1, 42}, {"both kinds", 2, 43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomSets random(c.seed);
    int compared = 0;
    const int draws = 400;
    for (int draw = 0; draw < draws; ++draw) {
      std::vector<TestItem> items = random.draw(c.kind);
      SCOPED_TRACE("draw " + std::to_string(draw));
      const WarmResult stable = computeWarmEstimate(setOf(items));
      const WarmResult direct = estimateWith(directSums, &items);
      ASSERT_EQ(stable.status, direct.status);
      // The refinement stays within one unit of the estimate.
      if (stable.status == 2 || !directFormulasAccurateUpTo(items, direct.estimate + 1)) continue;
      ++compared;
      EXPECT_EQ(stable.iterations, direct.iterations);
      EXPECT_LE(differenceIn1e12(stable.estimate, direct.estimate), 1)
          << stable.estimate << " " << direct.estimate;
      // The standard error carries the rounding of the direct formulas' information.
      EXPECT_LE(differenceIn1e12(stable.standardError, direct.standardError), 10);
    }
    // Many estimates of long three-parameter sets lie where an easy item with guessing has
    // lost too much to the subtraction; still most draws are compared.
    EXPECT_GE(compared, draws / 2);
  }
}

TEST(WarmTermsTest, TermsOfOrdinaryItemsAreThoseOfTheDirectFormulas) {
  // The terms at whole-number abilities (score terms for both responses of a dichotomous item,
  // the first moment of a partial credit item) and, for partial credit items, the terms
  // between them.
  RandomSets random(44);
  for (int draw = 0; draw < 100; ++draw) {
    for (TestItem item : random.draw(2)) {
      if (item.steps.empty()) continue;
      SCOPED_TRACE("draw " + std::to_string(draw));
      const bool dichotomous = item.steps.size() == 1;
      const WarmPointTerms table = warmPointTerms(item.discrimination, item.guessing, item.steps);
      for (int h = -warmPointLimit; h <= warmPointLimit; ++h) {
        if (!directFormulasAccurateUpTo({item}, h)) continue;
        SCOPED_TRACE("theta " + std::to_string(h));
        const double* t = table.terms.data() + 4 * (h + warmPointLimit);
        std::vector<TestItem> alone = {item};
        alone[0].response = 0;
        const WarmSums atZero = directSums(h, &alone);
        alone[0].response = 1;
        const WarmSums atOne = directSums(h, &alone);
        EXPECT_LE(termDifferenceIn1e12(t[0], dichotomous ? atZero.score : -atZero.score, item, 1),
                  1);
        if (dichotomous) {
          EXPECT_LE(termDifferenceIn1e12(t[1], atOne.score, item, 1), 1);
        }
        EXPECT_LE(termDifferenceIn1e12(t[2], atZero.information, item, 2), 1);
        EXPECT_LE(termDifferenceIn1e12(t[3], atZero.correction, item, 3), 1);
      }
      if (dichotomous) continue;
      std::vector<double> work(item.steps.size());
      for (int point = 0; point < 5; ++point) {
        const double theta = random.uniform(-6, 6);
        item.response = static_cast<int16>(random.below(static_cast<int>(item.steps.size()) + 1));
        WarmSums sums;
        addPartialCreditTerms(theta, item.discrimination, item.steps, item.response, sums, work);
        std::vector<TestItem> alone = {item};
        const WarmSums direct = directSums(theta, &alone);
        EXPECT_LE(termDifferenceIn1e12(sums.score, direct.score, item, 1), 1);
        EXPECT_LE(termDifferenceIn1e12(sums.information, direct.information, item, 2), 1);
        EXPECT_LE(termDifferenceIn1e12(sums.correction, direct.correction, item, 3), 1);
      }
    }
  }
}

// The largest exponent of an item at theta: a (theta - b) for a dichotomous item, the largest
// a (k theta - delta_1 - ... - delta_k) for a partial credit item.
double largestExponent(const TestItem& item, double theta) {
  if (item.steps.size() == 1) return item.discrimination * (theta - item.steps[0]);
  double largest = 0, stepSum = 0;
  for (size_t k = 1; k <= item.steps.size(); ++k) {
    stepSum += item.steps[k - 1];
    largest = std::max(largest, item.discrimination * (static_cast<double>(k) * theta - stepSum));
  }
  return largest;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(WarmTermsTest, ExtremeAbilitiesMatchAQuadruplePrecisionReference) {
  // Ordinary items that put the estimate near 0, and one extreme item. Each extreme item is
  // written for an estimate at 0 (its exponent there is the target) and then moved with the
  // estimate, steps and all, until its exponent at the estimate is the target.
  const std::vector<TestItem> ordinary = {{1, 1.0, 0, {-0.5}}, {0, 1.2, 0.2, {0.3}},
                                          {1, 0.8, 0, {0.8}},  {0, 1.5, 0.1, {1.0}},
                                          {1, 1.1, 0, {-1.2}}, {2, 0.9, 0, {-0.5, 0.4, 1.1}}};
  struct Case {
    std::string name;
    TestItem extreme;
    double target;
  };
  const double a = 1.5;
  const std::vector<Case> cases = {
      {"easy item with guessing answered wrong", {0, a, 0.2, {-25 / a}}, 25},
      {"easy item with guessing answered wrong", {0, a, 0.2, {-32 / a}}, 32},
      {"easy item with guessing answered wrong", {0, a, 0.2, {-36 / a}}, 36},
      {"easy item with guessing answered wrong", {0, a, 0.2, {-38 / a}}, 38},
      {"easy item answered right", {1, a, 0, {-38 / a}}, 38},
      {"easy item with guessing answered right", {1, a, 0.2, {-38 / a}}, 38},
      {"hard item answered right", {1, a, 0, {740 / a}}, -740},
      {"hard item answered right", {1, a, 0, {750 / a}}, -750},
      {"hard item with guessing answered right", {1, a, 0.2, {750 / a}}, -750},
      {"hard item answered wrong", {0, a, 0, {750 / a}}, -750},
      {"partial credit item between its top two scores", {1, 1, 0, {-712, 0}}, 712},
      {"partial credit item at its top score", {2, 1, 0, {-356, -356}}, 712},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " at " + std::to_string(static_cast<int>(c.target)));
    std::vector<TestItem> items = ordinary;
    items.push_back(c.extreme);
    WarmResult reference;
    for (int move = 0; move < 6; ++move) {
      for (size_t k = 0; k < c.extreme.steps.size(); ++k) {
        items.back().steps[k] = c.extreme.steps[k] + reference.estimate;
      }
      reference = estimateWith(quadSums, &items);
      ASSERT_EQ(reference.status, 0);
    }
    ASSERT_NEAR(largestExponent(items.back(), reference.estimate), c.target, 0.5);

    const WarmResult result = computeWarmEstimate(setOf(items));
    EXPECT_EQ(result.status, 0);
    if (result.status != 0) continue;
    EXPECT_NEAR(result.estimate, reference.estimate, 1e-9);
    EXPECT_NEAR(result.standardError, reference.standardError, 1e-9 * reference.standardError);

    // The terms looked up at whole-number abilities are those computed there.
    std::vector<WarmPointTerms> terms;
    for (const TestItem& item : items) {
      terms.push_back(warmPointTerms(item.discrimination, item.guessing, item.steps));
    }
    EstimationItemSet looked;
    for (size_t i = 0; i < items.size(); ++i) {
      looked.append(items[i].response, items[i].discrimination, items[i].guessing, items[i].steps,
                    &terms[i]);
    }
    const WarmResult lookedUp = computeWarmEstimate(looked);
    EXPECT_EQ(lookedUp.status, result.status);
    EXPECT_TRUE(sameBits(lookedUp.estimate, result.estimate));
  }
}

}  // namespace
