// The derivatives of the expected category scores given the total score with respect to the
// items' step parameters, for the error the estimated parameters bring into the mean deviation
// profiles.
//
// Under model code 1 the factor of item i's response category x is exp(-w Δ(x)), with w the
// item's weight and Δ(x) the sum of its first x step parameters β(1..x). Given the total score
// s the responses form an exponential family whose statistic for β(k) is -T(k), T(k) = w when
// the response is k or above and 0 otherwise. The derivative of a conditional expectation with
// respect to a natural parameter is a conditional covariance, so
//
//   dE(s, j) / dβ(i, k) = -Cov(V(j), T(i, k) | s),
//
// V(j) the score of category j. Given the response x of item i, the rest of the item set has
// the total s - w x, and V(j) is w x (when i is of category j) plus the score of category j in
// the item set without i. So the covariance comes from the tables of the item set with item i
// left out: P(x | s) = pi(x) gammaWithout(s - w x) / gammaAll(s), and the expected scores of
// that smaller set at s - w x.
#pragma once

#include <span>
#include <vector>

#include "conditional/categorization_items.h"
#include "conditional/conditional_tables.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"

// The derivatives of one item set at some total scores.
struct ExpectedScoreDerivatives {
  int ncat = 0;
  // Every step parameter of the item set, in item-set order: its item and step (1..m).
  std::vector<int16> parameterItem;
  std::vector<int16> parameterStep;
  std::vector<int16> scores;  // the total scores asked for, in the order asked
  // dE(s, j) / dβ for score q, parameter p and category j (1..ncat) at
  // ((q * parameters) + p) * ncat + j - 1.
  std::vector<double> values;

  int parameterCount() const { return static_cast<int>(parameterItem.size()); }
  double at(int q, int p, int j) const {
    return values[(static_cast<size_t>(q) * parameterItem.size() + static_cast<size_t>(p)) *
                      static_cast<size_t>(ncat) +
                  static_cast<size_t>(j - 1)];
  }
};

// Computes the derivatives for the item set of booklet `booklet` (its items `bookletItems` in
// booklet order) without `excludedItems`, for the categorization of `items` (model code 1: the
// parameters are the items' factors exp(-w Δ(x))), at each of `scores`. A score the item set
// cannot give, and a category whose score the total fixes, have derivatives 0, as their expected
// scores do not move. An item of weight 0 has none of its parameters listed. Throws KernelFailure
// as SymmetricFunctionSet::computeSymmetricFunctions does.
void expectedScoreDerivatives(const CategorizationItems& items, int booklet,
                              std::span<const int16> bookletItems,
                              std::span<const int16> excludedItems, std::span<const int16> scores,
                              ExpectedScoreDerivatives& out);
