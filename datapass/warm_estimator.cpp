// The Warm estimator: the score function and its sums, the bracket search from 0 and the Brent
// refinement of the bracket.
//
// Conventions: items are taken in set order and the sums start from 0 at every evaluation
// point. A point whose F is undefined (NaN, for example with no items, where I = J = 0) takes
// part in every comparison as false: it is never converged, never positive and never a sign
// change. The terms are computed as the formulas stand, without rescaling large exponents.
#include "datapass/warm_estimator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double valueTolerance = 1e-8;    // |F| below it: converged
constexpr double bracketTolerance = 1e-8;  // bracket narrower than it: converged
constexpr double stepTolerance = 1e-4;     // interpolation steps smaller than it: bisect
constexpr int searchSteps = 20;            // bracket search tries +-1 .. +-20
constexpr int refinementSteps = 250;       // more refinement evaluations give status 1

// One evaluation point: where, its sums, and F there.
struct Point {
  double theta = 0;
  WarmSums sums;
  double f = 0;
};

// What the three-parameter logistic terms of one dichotomous item at theta are made of.
struct DichotomousParts {
  double psi = 0;
  double p = 0;         // probability of a correct response
  double slope = 0;     // dP/dtheta
  double variance = 0;  // P Q
};

DichotomousParts dichotomousParts(double theta, double a, double c, double difficulty) {
  DichotomousParts d;
  const double e = std::exp(a * (theta - difficulty));
  d.psi = e / (1 + e);
  d.p = c + (1 - c) * d.psi;
  const double q = 1 - d.p;
  d.slope = a * (1 - c) * d.psi * (1 - d.psi);
  d.variance = d.p * q;
  return d;
}

double dichotomousScoreTerm(int16 response, const DichotomousParts& d) {
  return (response - d.p) * d.slope / d.variance;
}
double dichotomousInformationTerm(const DichotomousParts& d) {
  return d.slope * d.slope / d.variance;
}
double dichotomousCorrectionTerm(double a, const DichotomousParts& d) {
  return a * (1 - 2 * d.psi) * d.slope * d.slope / d.variance;
}

// Adds the three-parameter logistic terms of one dichotomous item at theta.
void addDichotomousTerms(double theta, const EstimationItem& item, double difficulty,
                         WarmSums& sums) {
  const DichotomousParts d =
      dichotomousParts(theta, item.discrimination, item.guessing, difficulty);
  sums.score += dichotomousScoreTerm(item.response, d);
  sums.information += dichotomousInformationTerm(d);
  sums.correction += dichotomousCorrectionTerm(item.discrimination, d);
}

// The first moment of a partial credit item and its information and correction terms.
struct PartialCreditMoments {
  double m1 = 0;
  double information = 0;
  double correction = 0;
};

// Requires at least one step and categoryWork with as many entries.
PartialCreditMoments partialCreditMoments(double theta, double a, std::span<const double> steps,
                                          std::span<double> categoryWork) {
  const size_t maxScore = steps.size();
  // Category terms E_k = exp(a (k theta - (delta_1 + ... + delta_k))) and their sum D, the
  // term of score 0 being 1.
  double stepSum = 0;
  double denominator = 1;
  for (size_t k = 1; k <= maxScore; ++k) {
    stepSum += steps[k - 1];
    categoryWork[k - 1] = std::exp(a * (static_cast<double>(k) * theta - stepSum));
    denominator += categoryWork[k - 1];
  }

  // First three moments of the weighted score k a under the category probabilities E_k / D.
  double m1 = 0;
  double m2 = 0;
  double m3 = 0;
  for (size_t k = 1; k <= maxScore; ++k) {
    const double p = categoryWork[k - 1] / denominator;
    const double w = static_cast<double>(k) * a;
    m1 += w * p;
    m2 += w * w * p;
    m3 += w * w * w * p;
  }
  return {m1, m2 - m1 * m1, m3 - 3 * m1 * m2 + 2 * m1 * m1 * m1};
}

// The sums of the set at a whole-number ability from the items' terms there, added in the
// order in which an evaluation adds them. Requires every item's terms and 0 <= at <
// warmPointCount.
WarmSums sumsFromPointTerms(const EstimationItemSet& set, size_t at) {
  WarmSums sums;
  for (const EstimationItem& item : set.items()) {
    if (item.maxScore == 0) continue;  // adds nothing
    const double* t = item.pointTerms->terms.data() + 4 * at;
    if (item.maxScore == 1) {
      sums.score += t[item.response];
    } else {
      sums.score += item.discrimination * item.response - t[0];
    }
    sums.information += t[2];
    sums.correction += t[3];
  }
  return sums;
}

// Returns the sums of the items of the set (the context) at theta.
WarmSums sumsOfSet(double theta, void* context) {
  const EstimationItemSet& set = *static_cast<const EstimationItemSet*>(context);
  if (set.hasPointTerms() && std::fabs(theta) <= warmPointLimit && theta == std::trunc(theta)) {
    return sumsFromPointTerms(set, static_cast<size_t>(static_cast<int>(theta) + warmPointLimit));
  }
  WarmSums sums;
  const std::span<double> work = set.categoryWork();
  for (const EstimationItem& item : set.items()) {
    const std::span<const double> steps = set.stepsOf(item);
    if (item.maxScore == 1) {
      addDichotomousTerms(theta, item, steps[0], sums);
    } else {
      addPartialCreditTerms(theta, item.discrimination, steps, item.response, sums, work);
    }
  }
  return sums;
}

Point pointOf(double theta, const WarmSums& sums) {
  return {theta, sums, sums.score + sums.correction / (2 * sums.information)};
}

Point evaluate(WarmSumsFunction function, void* context, double theta) {
  return pointOf(theta, function(theta, context));
}

bool isConverged(const Point& point) { return std::fabs(point.f) < valueTolerance; }

WarmResult resultAt(const Point& point, int16 status, int iterations) {
  const double information = point.sums.information;
  const double bias = point.sums.correction / (2 * information);
  WarmResult result;
  result.estimate = point.theta;
  result.standardError = std::sqrt((information + bias * bias) / (information * information));
  result.iterations = static_cast<int16>(iterations);
  result.status = status;
  return result;
}

// Returns the sum of the input error flags of the set (0 when every item is usable).
int16 inputStatus(const EstimationItemSet& set) {
  bool badResponse = false;
  bool badDiscrimination = false;
  bool badGuessing = false;
  for (const EstimationItem& item : set.items()) {
    if (item.response < 0 || item.response > item.maxScore) badResponse = true;
    // Written as "not inside" so that a NaN parameter is refused too.
    if (!(item.discrimination > 0)) badDiscrimination = true;
    if (item.maxScore <= 1 && !(item.guessing >= 0 && item.guessing < 1)) badGuessing = true;
  }
  return static_cast<int16>((badResponse ? -1 : 0) + (badDiscrimination ? -2 : 0) +
                            (badGuessing ? -4 : 0));
}

}  // namespace

// Brent's method, in the form that remembers whether the last step was a bisection. Invariants
// at the top of the loop: F(a) and F(b) differ in sign, b is the better of the two
// (|F(b)| <= |F(a)|), c is the previous b and d the b before that.
WarmResult refineWarmRoot(WarmSumsFunction function, void* context, const WarmPoint& older,
                          const WarmPoint& newer) {
  Point a = pointOf(older.theta, older.sums);
  Point b = pointOf(newer.theta, newer.sums);
  if (std::fabs(a.f) < std::fabs(b.f)) std::swap(a, b);  // on a tie b stays the newer
  Point c = a;
  double d = 0;
  bool bisected = true;
  int iterations = 0;
  for (;;) {
    double s;
    if (a.f != c.f && b.f != c.f) {
      // Inverse quadratic interpolation through a, b and c.
      s = a.theta * b.f * c.f / ((a.f - b.f) * (a.f - c.f)) +
          b.theta * a.f * c.f / ((b.f - a.f) * (b.f - c.f)) +
          c.theta * a.f * b.f / ((c.f - a.f) * (c.f - b.f));
    } else {
      s = b.theta - b.f * (b.theta - a.theta) / (b.f - a.f);  // secant
    }

    // Fall back to bisection when the candidate leaves the safe part of the bracket or the
    // interpolation steps stop shrinking fast enough.
    const double quarter = (3 * a.theta + b.theta) / 4;
    const bool inside =
        quarter < b.theta ? (s > quarter && s < b.theta) : (s > b.theta && s < quarter);
    const double step = std::fabs(s - b.theta);
    const double lastStep = std::fabs(b.theta - c.theta);
    const double stepBefore = std::fabs(c.theta - d);
    if (!inside || (bisected && step >= lastStep / 2) || (!bisected && step >= stepBefore / 2) ||
        (bisected && lastStep < stepTolerance) || (!bisected && stepBefore < stepTolerance)) {
      s = (a.theta + b.theta) / 2;
      bisected = true;
    } else {
      bisected = false;
    }

    const Point next = evaluate(function, context, s);
    ++iterations;
    if (isConverged(next) || std::fabs(a.theta - b.theta) < bracketTolerance) {
      return resultAt(next, 0, iterations);
    }
    if (iterations > refinementSteps) return resultAt(next, 1, iterations);

    d = c.theta;
    c = b;
    if (a.f * next.f < 0) {
      b = next;
    } else {
      a = next;
    }
    if (std::fabs(a.f) < std::fabs(b.f)) std::swap(a, b);
  }
}

WarmResult computeWarmEstimate(const EstimationItemSet& set) {
  WarmResult failed;
  failed.status = inputStatus(set);
  if (failed.status != 0) return failed;

  // Start at 0, then step away from it in the direction in which F points (downwards when F
  // is not positive, NaN included), one unit further each time, until F changes sign between
  // the new point and the one before it.
  void* context = const_cast<EstimationItemSet*>(&set);  // sumsOfSet only reads it
  Point latest = evaluate(sumsOfSet, context, 0);
  if (isConverged(latest)) return resultAt(latest, 0, 0);
  for (int h = 1; h <= searchSteps; ++h) {
    const Point next = evaluate(sumsOfSet, context, latest.f > 0 ? h : -h);
    if (isConverged(next)) return resultAt(next, 0, 0);
    if (next.f * latest.f < 0) {
      return refineWarmRoot(sumsOfSet, context, {latest.theta, latest.sums},
                            {next.theta, next.sums});
    }
    latest = next;
  }
  failed.status = 2;
  return failed;
}

void EstimationItemSet::reserve(int itemCapacity, int stepCapacity, int largestMaxScore) {
  items_.reserve(static_cast<size_t>(std::max(itemCapacity, 0)));
  steps_.reserve(static_cast<size_t>(std::max(stepCapacity, 0)));
  if (largestMaxScore > 0 && categoryWork_.size() < static_cast<size_t>(largestMaxScore)) {
    categoryWork_.resize(static_cast<size_t>(largestMaxScore));
  }
}

void EstimationItemSet::clear() {
  items_.clear();
  steps_.clear();
  withoutPointTerms_ = 0;
}

void EstimationItemSet::append(int16 response, double discrimination, double guessing,
                               std::span<const double> steps, const WarmPointTerms* pointTerms) {
  EstimationItem item;
  item.response = response;
  item.discrimination = discrimination;
  item.guessing = guessing;
  item.maxScore = static_cast<int16>(steps.size());
  item.stepOffset = static_cast<int32>(steps_.size());
  item.pointTerms = pointTerms;
  if (pointTerms == nullptr) ++withoutPointTerms_;
  items_.push_back(item);
  steps_.insert(steps_.end(), steps.begin(), steps.end());
  if (categoryWork_.size() < steps.size()) categoryWork_.resize(steps.size());
}

void addPartialCreditTerms(double theta, double discrimination, std::span<const double> steps,
                           int16 response, WarmSums& sums, std::span<double> categoryWork) {
  if (steps.empty()) return;
  const PartialCreditMoments m = partialCreditMoments(theta, discrimination, steps, categoryWork);
  sums.score += discrimination * response - m.m1;
  sums.information += m.information;
  sums.correction += m.correction;
}

WarmPointTerms warmPointTerms(double discrimination, double guessing,
                              std::span<const double> steps) {
  WarmPointTerms result;
  std::vector<double> work(steps.size());
  for (int h = -warmPointLimit; h <= warmPointLimit; ++h) {
    double* t = result.terms.data() + 4 * static_cast<size_t>(h + warmPointLimit);
    const double theta = h;
    if (steps.size() == 1) {
      const DichotomousParts d = dichotomousParts(theta, discrimination, guessing, steps[0]);
      t[0] = dichotomousScoreTerm(0, d);
      t[1] = dichotomousScoreTerm(1, d);
      t[2] = dichotomousInformationTerm(d);
      t[3] = dichotomousCorrectionTerm(discrimination, d);
    } else if (!steps.empty()) {
      const PartialCreditMoments m = partialCreditMoments(theta, discrimination, steps, work);
      t[0] = m.m1;
      t[2] = m.information;
      t[3] = m.correction;
    }
  }
  return result;
}
