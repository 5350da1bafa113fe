// The Warm (weighted likelihood) ability estimate of one person.
//
// Dichotomous items follow the three-parameter logistic model (discrimination, difficulty,
// guessing); every other item follows the generalized partial credit model (discrimination and
// step parameters). The estimate is the root of Warm's bias-corrected score function
// F = S + J / (2 I), found by stepping out from 0 until F changes sign and refining that bracket
// with Brent's method. The estimator is a pure computation: no files, no console, and no
// allocation per call; the item set it reads owns all the storage it needs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "recordio/fixed_width.h"

// The whole-number abilities -warmPointLimit..warmPointLimit, at which the bracket search
// evaluates the score function for every person (it steps out from 0 by one unit at a time,
// and mostly stops within a few steps).
inline constexpr int warmPointLimit = 6;
inline constexpr int warmPointCount = 2 * warmPointLimit + 1;

// What one item adds to the three sums at each of those abilities, computed once per item so
// that every person's estimate looks the numbers up instead of computing them again; they are
// the very numbers an evaluation computes. Per ability, four entries: for a dichotomous item
// the score term with response 0 and with response 1, then the information and correction
// terms; for a partial credit item the first moment M1 (the score term is a * x - M1), an
// unused entry, then the information and correction terms.
struct WarmPointTerms {
  std::array<double, 4 * warmPointCount> terms{};
};

// Returns the terms of an item with this discrimination, guessing parameter and step
// parameters (one: dichotomous; any other number: partial credit).
WarmPointTerms warmPointTerms(double discrimination, double guessing,
                              std::span<const double> steps);

// The three running sums of one evaluation point.
struct WarmSums {
  double score = 0;        // S: first derivative of the log-likelihood
  double information = 0;  // I: test information
  double correction = 0;   // J: the sum that Warm's bias correction divides by 2 I
};

// The largest of the category exponents l_0 = 0, l_1, ... of a partial credit item at some
// ability, and the first category that has it: the estimator's work storage holds one per item.
struct PartialCreditMode {
  double largest = 0;
  size_t mode = 0;
};

// One item of a person's estimation set.
struct EstimationItem {
  int16 response = 0;         // the person's score on the item
  double discrimination = 0;  // already multiplied by the discrimination scale
  double guessing = 0;        // used by dichotomous items (maxScore 1), checked for maxScore <= 1
  int16 maxScore = 0;         // score categories above 0; 1 = dichotomous, any other value
                              // (0 included) = partial credit
  int32 stepOffset = 0;       // 0-based position of the item's first step in the step list
  int32 column = 0;           // 0-based position among the set's items of its kind
                              // (dichotomous, or partial credit with categories)
  const WarmPointTerms* pointTerms = nullptr;  // the item's terms at whole-number abilities,
                                               // when known
};

// The items that one person's estimate is computed from, in booklet order, with their step
// parameters in one list. The data pass sizes it once and refills it for every record; once
// reserved, clear() and append() never allocate.
class EstimationItemSet {
 public:
  // Sizes the storage for up to `itemCapacity` items with `stepCapacity` step parameters in all,
  // no item having more than `largestMaxScore` steps. Appending beyond these still works, but
  // allocates.
  void reserve(int itemCapacity, int stepCapacity, int largestMaxScore);

  // Empties the set; the storage is kept.
  void clear();

  // Appends one item. `steps` holds the item's step parameters (for a dichotomous item its
  // difficulty); its size is the item's maxScore and must fit a 16-bit value. `pointTerms`,
  // when given, must be warmPointTerms(discrimination, guessing, steps) and must outlive the
  // set's use.
  void append(int16 response, double discrimination, double guessing, std::span<const double> steps,
              const WarmPointTerms* pointTerms = nullptr);

  // Replaces the response of item `index` (0-based), so that a set can serve the next person
  // with the same items.
  void setResponse(int index, int16 response) {
    EstimationItem& item = items_[static_cast<size_t>(index)];
    item.response = response;
    if (item.maxScore == 1) dichotomous_.response[static_cast<size_t>(item.column)] = response;
  }

  // Whether every item of the set has its terms at whole-number abilities.
  bool hasPointTerms() const { return withoutPointTerms_ == 0; }

  int count() const { return static_cast<int>(items_.size()); }
  std::span<const EstimationItem> items() const { return items_; }
  std::span<const double> stepList() const { return steps_; }

  // The step parameters of one item of this set.
  std::span<const double> stepsOf(const EstimationItem& item) const {
    return std::span<const double>(steps_).subspan(static_cast<size_t>(item.stepOffset),
                                                   static_cast<size_t>(item.maxScore));
  }

  // Work storage for the category terms of one partial credit item: at least as many entries
  // as the largest maxScore in the set. It holds nothing between evaluations, which is why a
  // const set may lend it out.
  std::span<double> categoryWork() const { return categoryWork_; }

  // The sums of the set's items at theta: from 0, the items' terms added in set order.
  WarmSums sumsAt(double theta) const;

  // The same sums at the whole-number ability `at` - warmPointLimit (0 <= at < warmPointCount)
  // from the items' terms there; requires hasPointTerms(). The information and correction sums
  // at each such ability do not depend on the responses: the set keeps them for its next
  // person, until an item is appended or the set is cleared.
  WarmSums sumsAtPoint(size_t at) const;

  // The input error flags of the set, summed as WarmResult::status has them (0: every item is
  // usable).
  int16 inputStatus() const;

 private:
  // The dichotomous items' parameters as columns in set order, so that an evaluation computes
  // all their terms in passes the compiler can vectorize: the exponentials one after another,
  // then the rest of the terms side by side.
  struct DichotomousColumns {
    std::vector<double> discrimination;
    std::vector<double> difficulty;
    std::vector<double> guessing;
    std::vector<double> guessingComplement;  // 1 - guessing
    std::vector<double> response;
  };

  std::vector<EstimationItem> items_;
  std::vector<double> steps_;
  DichotomousColumns dichotomous_;
  std::vector<int32> partialCreditItems_;  // positions of the items of more than one step
  std::vector<size_t> categoryOffsets_;    // each one's first entry in categoryTerms_
  mutable std::vector<double> categoryWork_;
  // Gives the work storage of an evaluation room for `items` items.
  void resizeWork(size_t items);

  // Work storage of an evaluation, at least one entry per item: the dichotomous items'
  // exponentials, and every item's three terms, the dichotomous items' first and the partial
  // credit items' after them.
  mutable std::vector<double> exponentials_;
  mutable std::vector<double> scoreTerms_;
  mutable std::vector<double> informationTerms_;
  mutable std::vector<double> correctionTerms_;
  // The partial credit items' category exponents, then their terms, item after item; and each
  // item's largest exponent.
  mutable std::vector<double> categoryTerms_;
  mutable std::vector<PartialCreditMode> categoryModes_;
  int withoutPointTerms_ = 0;  // items appended without their terms
  int16 parameterStatus_ = 0;  // the flags of the parameters: 2 discrimination, 4 guessing
  // The information and correction sums at the whole-number abilities whose bit is set.
  mutable std::uint32_t pointSumsKnown_ = 0;
  mutable std::array<double, warmPointCount> pointInformation_{};
  mutable std::array<double, warmPointCount> pointCorrection_{};
};

// Result of one estimation. estimate and standardError are meaningful only with status 0 or 1;
// with every other status both are 0.
struct WarmResult {
  double estimate = 0;
  double standardError = 0;
  int16 iterations = 0;  // refinement evaluations; 0 when found before the refinement
  int16 status = 0;      // 0 converged; 1 refinement did not converge in 250 steps (estimate is
                         // its last point); 2 no sign change at +-1..+-20; negative: input error
                         // flags summed (-1 response out of 0..maxScore, -2 discrimination not
                         // positive, -4 guessing of an item with maxScore <= 1 outside [0, 1))
};

// The sums of some score function at theta; `context` is whatever the function needs.
using WarmSumsFunction = WarmSums (*)(double theta, void* context);

// One evaluated point of a score function.
struct WarmPoint {
  double theta = 0;
  WarmSums sums;
};

// Refines the bracket [older, newer] of a root of F = S + J / (2 I), F being formed from the
// sums that `function` gives; `older` and `newer` carry the sums at the two ends, whose F must
// have opposite signs. Returns status 0 with the root, or status 1 with the last point tried
// when 250 refinement steps did not converge. computeWarmEstimate refines its bracket with it;
// it is public so that the refinement can be checked on functions no item set gives.
WarmResult refineWarmRoot(WarmSumsFunction function, void* context, const WarmPoint& older,
                          const WarmPoint& newer);

// Returns the Warm estimate of the person whose items and responses are `set`. Nothing needs to
// hold before the call: bad parameters give a negative status, an empty set gives status 2.
WarmResult computeWarmEstimate(const EstimationItemSet& set);

// Adds the terms of one partial credit item at `theta` to `sums`. The item has discrimination
// `discrimination`, steps.size() score categories above 0 (none: nothing is added) and the
// response `response`. `categoryWork` must have at least steps.size() entries.
void addPartialCreditTerms(double theta, double discrimination, std::span<const double> steps,
                           int16 response, WarmSums& sums, std::span<double> categoryWork);
