// The Wald tests of the groups' mean deviation profiles and of their profile type counts, on
// plain numbers: a group's mean profile against zero, the difference of two groups, the
// equality of all groups, and the observed against the expected type counts.
//
// A person's deviations sum to zero over the categories (the category scores add up to the
// total score they are conditioned on), and so do the rows of every conditional covariance
// matrix: the covariance matrix of a mean profile is singular in the direction of equal
// deviations. Each test therefore uses all categories but one; which one is left out does not
// change the statistic. The type counts are the same: every person has exactly one type, so
// observed minus expected counts sum to zero, and one type is left out.
//
// Arrays follow the analysis: categories [1..ncat], types [1..typeCount], symmetric matrices
// by pairIndex, entry 0 unused.
#pragma once

#include <span>
#include <vector>

#include "analysis/cholesky.h"
#include "conditional/mean_deviation.h"
#include "recordio/fixed_width.h"

// Why a test has no statistic.
enum class WaldFault {
  None,
  NotPositiveDefinite,  // the covariance matrix of the categories (or types) kept is singular
                        // to within rounding, or holds a non-number
  TooFewTypes,          // fewer than two types have a positive expected count
};

struct WaldTest {
  WaldFault fault = WaldFault::None;
  int df = 0;
  double chiSquare = 0.0;  // only without a fault
};

// The Wald statistic v' covariance^-1 v with df the size of `covariance`, or the fault
// NotPositiveDefinite when the matrix has no Cholesky factor.
WaldTest quadraticFormTest(std::span<const double> v, const SquareMatrix& covariance);

// The Wald statistic of `mean` against zero with covariance matrix `covariance`, on the ncat
// (2 to 4) categories but `leftOut` (1..ncat); df = ncat - 1. For two categories it is the
// square of mean(1) over its variance. Requires mean [1..ncat] and covariance [1..pairCount].
WaldTest profileWaldTest(std::span<const double> mean, std::span<const double> covariance, int ncat,
                         int leftOut);

// The test of one group's mean profile against zero, leaving out the last category.
WaldTest profileTest(const MeanDeviationProfile& profile, int ncat);

// The test of the difference a - b of two independent groups' mean profiles, whose covariance
// matrix is the sum of theirs, leaving out category `leftOut` (by default the last).
WaldTest differenceTest(const MeanDeviationProfile& a, const MeanDeviationProfile& b, int ncat,
                        int leftOut = 0);

// The joint test that the mean profiles of all `groups` (at least two, independent) are equal,
// df = (groups - 1)(ncat - 1), on the categories but `leftOut` (by default the last): with the
// common profile m estimated by the precision-weighted mean, m = (sum of V_g⁻¹)⁻¹ sum of
// V_g⁻¹ d_g, the statistic is the sum over the groups of (d_g - m)ᵀ V_g⁻¹ (d_g - m). It equals
// the Wald statistic of the differences of every group from the last. Every group's matrix must
// be positive definite on the categories kept.
WaldTest equalityTest(std::span<const MeanDeviationProfile> groups, int ncat, int leftOut = 0);

// The test of the observed against the expected type counts of one group.
struct TypeCountTest {
  WaldTest test;
  std::vector<int> leftOut;  // types with an expected count of 0, in type order
};

// Tests the counts `observed` of the typeCount types against `expected`, the sums over the
// group's persons of their type probabilities p, with the covariance matrix of the counts
// diag(expected) - `productSum`, where productSum [1..typeCount(typeCount+1)/2, by pairIndex]
// is the sum of p pᵀ. Types with an expected count of 0 are left out, and of the others the
// last too; df is the number of types with a positive expected count less one. A type left out
// for its expected count of 0 that was observed all the same (the model says it cannot occur)
// gives an infinite statistic.
TypeCountTest typeCountTest(std::span<const int32> observed, std::span<const double> expected,
                            std::span<const double> productSum, int typeCount);
