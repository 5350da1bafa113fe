// The Warm estimator: the score function and its sums, the bracket search from 0 and the Brent
// refinement of the bracket.
//
// Conventions: items are taken in set order and the sums start from 0 at every evaluation
// point. A point whose F is undefined (NaN, for example with no items, where I = J = 0) takes
// part in every comparison as false: it is never converged, never positive and never a sign
// change. The terms are formed so that they stay finite and accurate at extreme abilities:
// see dichotomousTermsAt and partialCreditMoments.
#include "datapass/warm_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// std::min(1.0, v), NaN giving 1, as a select the compiler can vectorize.
inline double atMostOne(double v) { return v < 1.0 ? v : 1.0; }

// The three-parameter logistic terms of n dichotomous items at theta, from the items' columns
// (discrimination a, difficulty, guessing c and 1 - c, response x as 0 or 1).
//
// With z = a (theta - difficulty) and e = exp(z): 1 - psi = 1 / (1 + e) and psi = e / (1 + e),
// so that 1 - psi is never formed by a subtraction that cancels, and neither is
// Q = 1 - P = (1 - c)(1 - psi). Where exp underflows (e = 0) psi is 0 and 1 - psi is 1; where it
// overflows (e = inf) 1 - psi is 0 and psi is 1. The terms, with P' = a (1 - c) psi (1 - psi)
// = a psi Q, are written with the variance P Q divided out, so that none is 0/0 where P or Q is
// 0 in double: the information P'^2 / (P Q) = a psi Q (P' / (P Q)), the correction
// P' P'' / (P Q) from it with P'' = a (1 - 2 psi) P' and 1 - 2 psi written as (1 - psi) - psi.
// The score term (x - P) P' / (P Q) is Q P' / (P Q) for x = 1 and -P P' / (P Q) = -a psi for
// x = 0, whatever the guessing parameter; it is picked by multiplying with x and 1 - x (one
// product exactly 0) rather than by a branch on the response, which would be mispredicted from
// person to person.
//
// The work goes in three loops so that all but the exponentials run several items at a time
// (each term is formed by the same operations in the same order whatever the loop's width, so
// that its bits are those of one item alone): the exponents, the exponentials (the one call the
// compiler cannot vectorize), then the rest of every term.
[[gnu::always_inline]] inline void dichotomousTermsBody(
    double theta, size_t n, const double* __restrict a, const double* __restrict difficulty,
    const double* __restrict c, const double* __restrict cComplement, const double* __restrict x,
    double* __restrict e, double* __restrict score, double* __restrict information,
    double* __restrict correction) {
  for (size_t j = 0; j < n; ++j) e[j] = a[j] * (theta - difficulty[j]);
  for (size_t j = 0; j < n; ++j) e[j] = std::exp(e[j]);
  for (size_t j = 0; j < n; ++j) {
    const double psiComplement = 1 / (1 + e[j]);
    // The min turns inf * 0 (NaN) into 1, and keeps two roundings from taking psi above 1.
    const double psi = atMostOne(e[j] * psiComplement);
    const double q = cComplement[j] * psiComplement;
    // P' / (P Q) = a psi / P, and psi / P = e / (c + e), which is at most 1; the min makes it 1
    // where it is 0/0 (no guessing and e = 0, where P = psi = 0 in double) or inf/inf.
    const double slopeRatio = a[j] * atMostOne(e[j] / (c[j] + e[j]));
    const double info = a[j] * psi * q * slopeRatio;
    score[j] = x[j] * (q * slopeRatio) - (1 - x[j]) * (a[j] * psi);
    information[j] = info;
    correction[j] = a[j] * (psiComplement - psi) * info;
  }
}

// The body in two versions, one for every x86-64 processor (two items at a time) and one for
// those with AVX2 (four), picked once as the program first needs it. Neither fuses a
// multiplication into an addition, so both give the same bits. (The choice is made in plain
// code rather than by the loader, which would run it before the sanitizers are set up.)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WARM_TERMS_AVX2 1
[[gnu::target("avx2")]] void dichotomousTermsAvx2(
    double theta, size_t n, const double* __restrict a, const double* __restrict difficulty,
    const double* __restrict c, const double* __restrict cComplement, const double* __restrict x,
    double* __restrict e, double* __restrict score, double* __restrict information,
    double* __restrict correction) {
  dichotomousTermsBody(theta, n, a, difficulty, c, cComplement, x, e, score, information,
                       correction);
}
#endif

void dichotomousTermsAt(double theta, size_t n, const double* __restrict a,
                        const double* __restrict difficulty, const double* __restrict c,
                        const double* __restrict cComplement, const double* __restrict x,
                        double* __restrict e, double* __restrict score,
                        double* __restrict information, double* __restrict correction) {
#ifdef WARM_TERMS_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    dichotomousTermsAvx2(theta, n, a, difficulty, c, cComplement, x, e, score, information,
                         correction);
    return;
  }
#endif
  dichotomousTermsBody(theta, n, a, difficulty, c, cComplement, x, e, score, information,
                       correction);
}

// The first moment of a partial credit item and its information and correction terms.
struct PartialCreditMoments {
  double m1 = 0;
  double information = 0;
  double correction = 0;
};

// Exponents of the category terms up to which they are used as they stand: with any number of
// categories (at most 32767) neither the terms nor their moments can overflow below it.
constexpr double largestUnshiftedExponent = 500;

// Fills categoryWork[k - 1] with exp(l_k - shift), l_k = a (k theta - (delta_1 + ... + delta_k)),
// and returns the sum of them and exp(-shift), the term of category 0 (l_0 = 0).
double shiftedCategoryTerms(double theta, double a, std::span<const double> steps, double shift,
                            std::span<double> categoryWork) {
  double stepSum = 0;
  double total = std::exp(-shift);
  for (size_t k = 1; k <= steps.size(); ++k) {
    stepSum += steps[k - 1];
    categoryWork[k - 1] = std::exp(a * (static_cast<double>(k) * theta - stepSum) - shift);
    total += categoryWork[k - 1];
  }
  return total;
}

// Fills exponents[k - 1] with l_k, l_k = a (k theta - (delta_1 + ... + delta_k)), and returns
// the largest of l_0 = 0, l_1, ... with its category.
[[gnu::always_inline]] inline PartialCreditMode partialCreditExponents(
    double theta, double a, std::span<const double> steps, double* exponents) {
  double stepSum = 0;
  PartialCreditMode m;
  for (size_t k = 1; k <= steps.size(); ++k) {
    stepSum += steps[k - 1];
    const double exponent = a * (static_cast<double>(k) * theta - stepSum);
    m.mode = exponent > m.largest ? k : m.mode;
    m.largest = std::max(m.largest, exponent);
    exponents[k - 1] = exponent;
  }
  return m;
}

// The moments from categoryWork, which holds the category terms exp(l_k) of the exponents
// whose largest is `m`.
[[gnu::always_inline]] inline PartialCreditMoments partialCreditMomentsOfTerms(
    double theta, double a, std::span<const double> steps, const PartialCreditMode& m,
    std::span<double> categoryWork) {
  const size_t maxScore = steps.size();
  const size_t mode = m.mode;
  double zeroTerm = 1;
  double total = 1;
  for (size_t k = 1; k <= maxScore; ++k) total += categoryWork[k - 1];
  if (m.largest > largestUnshiftedExponent) {
    total = shiftedCategoryTerms(theta, a, steps, m.largest, categoryWork);
    zeroTerm = std::exp(-m.largest);
  }

  // Sums of j^r times the terms, r = 1..3; the mode adds nothing to them.
  const double modeScore = static_cast<double>(mode);
  double sum1 = -modeScore * zeroTerm;
  double sum2 = -modeScore * sum1;
  double sum3 = -modeScore * sum2;
  for (size_t k = 1; k <= maxScore; ++k) {
    const double j = static_cast<double>(k) - modeScore;
    const double jTerm = j * categoryWork[k - 1];
    sum1 += jTerm;
    sum2 += j * jTerm;
    sum3 += j * j * jTerm;
  }

  // Moments of j under the category probabilities, then those of the weighted score k a.
  const double inverse = 1 / total;
  const double mean = sum1 * inverse;
  const double second = sum2 * inverse;
  const double third = sum3 * inverse;
  const double a2 = a * a;
  return {a * (modeScore + mean), a2 * (second - mean * mean),
          a2 * a * (third - 3 * mean * second + 2 * mean * mean * mean)};
}

// Requires at least one step and categoryWork with as many entries.
//
// The category terms E_k = exp(l_k) (l_0 = 0, so E_0 = 1) are used as they stand as long as no
// exponent is larger than largestUnshiftedExponent; beyond it they are taken relative to the
// largest, exp(l_k - l_max), which is 1 at the largest and never overflows (log-sum-exp). A
// term that underflows is a category of no weight next to the largest. The moments are taken
// about the mode m, the category of the largest term, as moments of j = k - m: where nearly all
// weight lies in the mode they are all small, and the variance and the third central moment
// come out without the cancellation that moments about 0 would suffer there.
//
// The work goes in three steps, so that the items of a set can take each step together: the
// exponents, their exponentials, the moments.
PartialCreditMoments partialCreditMoments(double theta, double a, std::span<const double> steps,
                                          std::span<double> categoryWork) {
  const PartialCreditMode m = partialCreditExponents(theta, a, steps, categoryWork.data());
  for (size_t k = 0; k < steps.size(); ++k) categoryWork[k] = std::exp(categoryWork[k]);
  return partialCreditMomentsOfTerms(theta, a, steps, m, categoryWork);
}

// Returns the sums of the items of the set (the context) at theta.
WarmSums sumsOfSet(double theta, void* context) {
  const EstimationItemSet& set = *static_cast<const EstimationItemSet*>(context);
  if (set.hasPointTerms() && std::fabs(theta) <= warmPointLimit && theta == std::trunc(theta)) {
    return set.sumsAtPoint(static_cast<size_t>(static_cast<int>(theta) + warmPointLimit));
  }
  return set.sumsAt(theta);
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
  failed.status = set.inputStatus();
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

WarmSums EstimationItemSet::sumsAt(double theta) const {
  const size_t dichotomousCount = dichotomous_.response.size();
  dichotomousTermsAt(theta, dichotomousCount, dichotomous_.discrimination.data(),
                     dichotomous_.difficulty.data(), dichotomous_.guessing.data(),
                     dichotomous_.guessingComplement.data(), dichotomous_.response.data(),
                     exponentials_.data(), scoreTerms_.data(), informationTerms_.data(),
                     correctionTerms_.data());
  // The partial credit items a step at a time: the exponents of all their categories, the
  // exponentials of all of them, then each item's moments.
  const size_t partialCreditCount = partialCreditItems_.size();
  for (size_t k = 0; k < partialCreditCount; ++k) {
    const EstimationItem& item = items_[static_cast<size_t>(partialCreditItems_[k])];
    categoryModes_[k] = partialCreditExponents(theta, item.discrimination, stepsOf(item),
                                               categoryTerms_.data() + categoryOffsets_[k]);
  }
  for (double& term : categoryTerms_) term = std::exp(term);
  for (size_t k = 0; k < partialCreditCount; ++k) {
    const EstimationItem& item = items_[static_cast<size_t>(partialCreditItems_[k])];
    const std::span<double> terms(categoryTerms_.data() + categoryOffsets_[k],
                                  static_cast<size_t>(item.maxScore));
    const PartialCreditMoments m = partialCreditMomentsOfTerms(
        theta, item.discrimination, stepsOf(item), categoryModes_[k], terms);
    const size_t slot = dichotomousCount + k;
    scoreTerms_[slot] = item.discrimination * item.response - m.m1;
    informationTerms_[slot] = m.information;
    correctionTerms_[slot] = m.correction;
  }
  // The sums in set order (held in locals, which no store of a term can alias); an item
  // without categories adds nothing.
  double score = 0, information = 0, correction = 0;
  for (const EstimationItem& item : items_) {
    if (item.maxScore == 0) continue;
    const size_t slot =
        static_cast<size_t>(item.column) + (item.maxScore == 1 ? 0 : dichotomousCount);
    score += scoreTerms_[slot];
    information += informationTerms_[slot];
    correction += correctionTerms_[slot];
  }
  return {score, information, correction};
}

WarmSums EstimationItemSet::sumsAtPoint(size_t at) const {
  const std::uint32_t known = std::uint32_t{1} << at;
  double score = 0, information = 0, correction = 0;
  if ((pointSumsKnown_ & known) != 0) {
    for (const EstimationItem& item : items_) {
      if (item.maxScore == 0) continue;  // adds nothing
      const double* t = item.pointTerms->terms.data() + 4 * at;
      score += item.maxScore == 1 ? t[item.response] : item.discrimination * item.response - t[0];
    }
    return {score, pointInformation_[at], pointCorrection_[at]};
  }
  for (const EstimationItem& item : items_) {
    if (item.maxScore == 0) continue;
    const double* t = item.pointTerms->terms.data() + 4 * at;
    score += item.maxScore == 1 ? t[item.response] : item.discrimination * item.response - t[0];
    information += t[2];
    correction += t[3];
  }
  pointInformation_[at] = information;
  pointCorrection_[at] = correction;
  pointSumsKnown_ |= known;
  return {score, information, correction};
}

int16 EstimationItemSet::inputStatus() const {
  bool badResponse = false;
  for (const EstimationItem& item : items_) {
    badResponse = badResponse || item.response < 0 || item.response > item.maxScore;
  }
  return static_cast<int16>(-(badResponse ? 1 : 0) - parameterStatus_);
}

void EstimationItemSet::reserve(int itemCapacity, int stepCapacity, int largestMaxScore) {
  const size_t items = static_cast<size_t>(std::max(itemCapacity, 0));
  items_.reserve(items);
  for (std::vector<double>* column :
       {&dichotomous_.discrimination, &dichotomous_.difficulty, &dichotomous_.guessing,
        &dichotomous_.guessingComplement, &dichotomous_.response}) {
    column->reserve(items);
  }
  partialCreditItems_.reserve(items);
  categoryOffsets_.reserve(items);
  categoryModes_.reserve(items);
  categoryTerms_.reserve(static_cast<size_t>(std::max(stepCapacity, 0)));
  if (scoreTerms_.size() < items) resizeWork(items);
  steps_.reserve(static_cast<size_t>(std::max(stepCapacity, 0)));
  if (largestMaxScore > 0 && categoryWork_.size() < static_cast<size_t>(largestMaxScore)) {
    categoryWork_.resize(static_cast<size_t>(largestMaxScore));
  }
}

void EstimationItemSet::resizeWork(size_t items) {
  for (std::vector<double>* work :
       {&exponentials_, &scoreTerms_, &informationTerms_, &correctionTerms_}) {
    work->resize(items);
  }
}

void EstimationItemSet::clear() {
  items_.clear();
  steps_.clear();
  parameterStatus_ = 0;
  pointSumsKnown_ = 0;
  for (std::vector<double>* column :
       {&dichotomous_.discrimination, &dichotomous_.difficulty, &dichotomous_.guessing,
        &dichotomous_.guessingComplement, &dichotomous_.response}) {
    column->clear();
  }
  partialCreditItems_.clear();
  categoryOffsets_.clear();
  categoryTerms_.clear();
  categoryModes_.clear();
  withoutPointTerms_ = 0;
}

void EstimationItemSet::append(int16 response, double discrimination, double guessing,
                               std::span<const double> steps, const WarmPointTerms* pointTerms) {
  if (pointTerms == nullptr) ++withoutPointTerms_;
  pointSumsKnown_ = 0;
  // Written as "not inside" so that a NaN parameter is refused too.
  if (!(discrimination > 0)) parameterStatus_ |= 2;
  if (steps.size() <= 1 && !(guessing >= 0 && guessing < 1)) parameterStatus_ |= 4;
  if (scoreTerms_.size() <= items_.size()) resizeWork(items_.size() + 1);
  int32 column = 0;
  if (steps.size() == 1) {
    column = static_cast<int32>(dichotomous_.response.size());
    dichotomous_.discrimination.push_back(discrimination);
    dichotomous_.difficulty.push_back(steps[0]);
    dichotomous_.guessing.push_back(guessing);
    dichotomous_.guessingComplement.push_back(1 - guessing);
    dichotomous_.response.push_back(response);
  } else if (!steps.empty()) {
    column = static_cast<int32>(partialCreditItems_.size());
    partialCreditItems_.push_back(static_cast<int32>(items_.size()));
    categoryOffsets_.push_back(categoryTerms_.size());
    categoryTerms_.resize(categoryTerms_.size() + steps.size());
    categoryModes_.emplace_back();
  }
  // Filled in its place: an item built aside and copied in is read back before its stores
  // have landed, which stalls every append.
  EstimationItem& item = items_.emplace_back();
  item.response = response;
  item.discrimination = discrimination;
  item.guessing = guessing;
  item.maxScore = static_cast<int16>(steps.size());
  item.stepOffset = static_cast<int32>(steps_.size());
  item.column = column;
  item.pointTerms = pointTerms;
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
      const double complement = 1 - guessing;
      double e = 0;
      for (const double x : {0.0, 1.0}) {
        dichotomousTermsAt(theta, 1, &discrimination, &steps[0], &guessing, &complement, &x, &e,
                           &t[static_cast<size_t>(x)], &t[2], &t[3]);
      }
    } else if (!steps.empty()) {
      const PartialCreditMoments m = partialCreditMoments(theta, discrimination, steps, work);
      t[0] = m.m1;
      t[2] = m.information;
      t[3] = m.correction;
    }
  }
  return result;
}
