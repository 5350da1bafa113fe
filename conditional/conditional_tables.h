// The conditional tables of one item set over a range lo..hi of total scores: the expected
// category scores E(s, k), the conditional covariances W(m, s), the median statistics C(s) and
// the probabilities P(s, t) of the final profile types.
//
// Every row is laid out with an unused entry 0, so that a row read through expectedRow() or
// covarianceRow() is indexed by category, pair or type number from 1, like the other per-thing
// tables of the program. Pairs (a, b) with b <= a are numbered row by row: 1 is (1,1), 2 is (2,1),
// 3 is (2,2), 4 is (3,1), ..., 10 is (4,4). Reshaping keeps the capacity of every table, so that
// refilling the tables for the next person does not allocate once they have grown.
#pragma once

#include <limits>
#include <span>
#include <vector>

#include "conditional/category_counts.h"

class ConditionalTables {
 public:
  // Sizes the tables for ncat categories and the scores lo..hi (empty when lo > hi). E, W and P
  // are set to 0 and C to NaN (no median). Requires 1 <= ncat <= 4.
  void reshape(int ncat, int lo, int hi) {
    ncat_ = ncat;
    pairCount_ = ::pairCount(ncat);
    typeCount_ = ::profileTypeCount(ncat);
    lo_ = lo;
    hi_ = hi;
    const size_t scores = lo <= hi ? static_cast<size_t>(hi - lo + 1) : 0;
    expected_.assign(scores * (ncat_ + 1), 0.0);
    covariance_.assign(scores * (pairCount_ + 1), 0.0);
    median_.assign(scores, std::numeric_limits<double>::quiet_NaN());
    typeProbability_.assign(scores * (typeCount_ + 1), 0.0);
  }

  int lo() const { return lo_; }
  int hi() const { return hi_; }
  int ncat() const { return ncat_; }
  int pairCount() const { return pairCount_; }
  int profileTypeCount() const { return typeCount_; }
  bool covers(int s) const { return s >= lo_ && s <= hi_; }

  // Expected score of category k (1..ncat) given total score s (lo..hi); -1.0 when the item set
  // cannot produce s.
  double E(int s, int k) const { return expected_[row(s, ncat_) + k]; }
  double& E(int s, int k) { return expected_[row(s, ncat_) + k]; }
  // E(s, 1..ncat) at entries 1..ncat; entry 0 is unused.
  std::span<const double> expectedRow(int s) const {
    return std::span<const double>(expected_).subspan(row(s, ncat_), ncat_ + 1);
  }

  // Conditional covariance of pair m (1..pairCount) of category scores given s.
  double W(int m, int s) const { return covariance_[row(s, pairCount_) + m]; }
  double& W(int m, int s) { return covariance_[row(s, pairCount_) + m]; }
  // W(1..pairCount, s) at entries 1..pairCount; entry 0 is unused.
  std::span<const double> covarianceRow(int s) const {
    return std::span<const double>(covariance_).subspan(row(s, pairCount_), pairCount_ + 1);
  }

  // Median statistic of s (two or three categories); NaN when s has none.
  double C(int s) const { return median_[s - lo_]; }
  double& C(int s) { return median_[s - lo_]; }

  // Probability that a profile with total score s has final type t (1..profileTypeCount).
  double P(int s, int t) const { return typeProbability_[row(s, typeCount_) + t]; }
  double& P(int s, int t) { return typeProbability_[row(s, typeCount_) + t]; }

 private:
  size_t row(int s, int width) const { return static_cast<size_t>(s - lo_) * (width + 1); }

  int ncat_ = 0;
  int pairCount_ = 0;
  int typeCount_ = 0;
  int lo_ = 0;
  int hi_ = -1;
  std::vector<double> expected_;         // per s: [0 unused, k = 1..ncat]
  std::vector<double> covariance_;       // per s: [0 unused, m = 1..pairCount]
  std::vector<double> median_;           // per s
  std::vector<double> typeProbability_;  // per s: [0 unused, t = 1..profileTypeCount]
};
