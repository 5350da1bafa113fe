// The Wald statistics of the group tests: the categories (or types) kept, their matrix, its
// factor and the quadratic form.
#include "analysis/wald_tests.h"

#include <array>
#include <limits>
#include <optional>

#include "analysis/cholesky.h"

namespace {

// The categories 1..ncat but `leftOut`, in order.
std::vector<int> keptCategories(int ncat, int leftOut) {
  // A leftOut outside 1..ncat removes nothing: with ncat = 3, leftOut = 2 gives {1, 3}, but
  // leftOut = 0 gives {1, 2, 3}.
  std::vector<int> kept;
  for (int j = 1; j <= ncat; ++j) {
    if (j != leftOut) kept.push_back(j);
  }
  return kept;
}

// The entries of a vector [1..] at `kept`.
std::vector<double> reducedVector(std::span<const double> v, const std::vector<int>& kept) {
  std::vector<double> reduced;
  for (const int j : kept) reduced.push_back(v[static_cast<size_t>(j)]);
  return reduced;
}

// The entries of a pair-indexed symmetric matrix at the rows and columns `kept`.
SquareMatrix reducedMatrix(std::span<const double> pairs, const std::vector<int>& kept) {
  // The matrix counts rows and columns from 0 while kept holds categories counted from 1. Both
  // triangles are filled, so pairIndex is called with its arguments in either order.
  const int n = static_cast<int>(kept.size());
  SquareMatrix m(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      m(r, c) = pairs[static_cast<size_t>(
          pairIndex(kept[static_cast<size_t>(r)], kept[static_cast<size_t>(c)]))];
    }
  }
  return m;
}

// A leftOut of 0 stands for the last category; callers must resolve it here before keptCategories,
// which would take 0 literally.
int lastUnlessGiven(int leftOut, int ncat) { return leftOut == 0 ? ncat : leftOut; }

}  // namespace

// Computes vᵀ V⁻¹ v from a Cholesky factor of V. v must have covariance.size() entries in the
// order of the matrix's rows. The degrees of freedom are set before factoring, so a failed test
// still reports them.
WaldTest quadraticFormTest(std::span<const double> v, const SquareMatrix& covariance) {
  WaldTest test;
  test.df = covariance.size();
  const std::optional<CholeskyFactor> factor = CholeskyFactor::of(covariance);
  if (!factor) {
    test.fault = WaldFault::NotPositiveDefinite;
    return test;
  }
  test.chiSquare = factor->inverseQuadraticForm(v);
  return test;
}

WaldTest profileWaldTest(std::span<const double> mean, std::span<const double> covariance, int ncat,
                         int leftOut) {
  const std::vector<int> kept = keptCategories(ncat, leftOut);
  return quadraticFormTest(reducedVector(mean, kept), reducedMatrix(covariance, kept));
}

WaldTest profileTest(const MeanDeviationProfile& profile, int ncat) {
  return profileWaldTest(profile.meanDeviation, profile.meanCovariance, ncat, ncat);
}

WaldTest differenceTest(const MeanDeviationProfile& a, const MeanDeviationProfile& b, int ncat,
                        int leftOut) {
  // Sized for categories and pairs counted from 1, so ncat must not exceed maxCategories.
  std::array<double, maxCategories + 1> difference{};
  std::array<double, maxPairCount + 1> covariance{};
  for (int j = 1; j <= ncat; ++j) difference[j] = a.meanDeviation[j] - b.meanDeviation[j];
  // The covariance of a difference is the sum of the two covariances only if the groups are
  // independent. With ncat = 3 the pairs run from 1 to 6.
  for (int m = 1; m <= ncat * (ncat + 1) / 2; ++m) {
    covariance[m] = a.meanCovariance[m] + b.meanCovariance[m];
  }
  return profileWaldTest(difference, covariance, ncat, lastUnlessGiven(leftOut, ncat));
}

WaldTest equalityTest(std::span<const MeanDeviationProfile> groups, int ncat, int leftOut) {
  const std::vector<int> kept = keptCategories(ncat, lastUnlessGiven(leftOut, ncat));
  const int n = static_cast<int>(kept.size());
  WaldTest test;
  // Each group contributes n means and the common mean uses up n of them: 3 groups with 4
  // categories, one left out, give (3 - 1) * 3 = 6.
  test.df = (static_cast<int>(groups.size()) - 1) * n;

  // Per group its mean d_g, its factor and V_g⁻¹ d_g; summed over the groups, in group order,
  // the precisions V_g⁻¹ and the weighted means V_g⁻¹ d_g.
  std::vector<std::vector<double>> means;
  std::vector<CholeskyFactor> factors;
  SquareMatrix precisionSum(n);
  std::vector<double> weightedSum(static_cast<size_t>(n), 0.0);
  for (const MeanDeviationProfile& group : groups) {
    std::optional<CholeskyFactor> factor =
        CholeskyFactor::of(reducedMatrix(group.meanCovariance, kept));
    if (!factor) {
      // One group whose matrix cannot be factored ends the whole test; it is not skipped, since df
      // counts every group.
      test.fault = WaldFault::NotPositiveDefinite;
      return test;
    }
    means.push_back(reducedVector(group.meanDeviation, kept));
    const std::vector<double> weighted = factor->solve(means.back());
    const SquareMatrix precision = factor->inverse();
    for (int r = 0; r < n; ++r) {
      weightedSum[static_cast<size_t>(r)] += weighted[static_cast<size_t>(r)];
      for (int c = 0; c < n; ++c) precisionSum(r, c) += precision(r, c);
    }
    // The factor is moved out only after its last use in this pass; the second pass needs it again
    // for the residuals.
    factors.push_back(std::move(*factor));
  }
  // A sum of positive definite matrices is positive definite; the test only guards rounding.
  const std::optional<CholeskyFactor> pooled = CholeskyFactor::of(precisionSum);
  if (!pooled) {
    test.fault = WaldFault::NotPositiveDefinite;
    return test;
  }
  // The common mean weights each group by its precision. In one dimension, means 1 and 3 with
  // variances 1 give precision sum 2, weighted sum 4 and common mean 2; the statistic is 1 + 1 =
  // 2, the same as (1 - 3)² / (1 + 1) from a difference test.
  const std::vector<double> common = pooled->solve(weightedSum);
  double statistic = 0.0;
  std::vector<double> residual(static_cast<size_t>(n));
  for (size_t g = 0; g < groups.size(); ++g) {
    for (int r = 0; r < n; ++r) {
      residual[static_cast<size_t>(r)] =
          means[g][static_cast<size_t>(r)] - common[static_cast<size_t>(r)];
    }
    statistic += factors[g].inverseQuadraticForm(residual);
  }
  test.chiSquare = statistic;
  return test;
}

TypeCountTest typeCountTest(std::span<const int32> observed, std::span<const double> expected,
                            std::span<const double> productSum, int typeCount) {
  TypeCountTest result;
  std::vector<int> positive;
  bool impossibleObserved = false;
  for (int t = 1; t <= typeCount; ++t) {
    if (expected[static_cast<size_t>(t)] > 0.0) {
      positive.push_back(t);
    } else {
      result.leftOut.push_back(t);
      // A type without a positive expected count cannot enter the matrix, so an observation of it
      // is only remembered here and settled after the quadratic form.
      impossibleObserved = impossibleObserved || observed[static_cast<size_t>(t)] > 0;
    }
  }
  // One type is dropped below, so fewer than two would leave an empty matrix. leftOut is already
  // filled when this returns.
  if (positive.size() < 2) {
    result.test.fault = WaldFault::TooFewTypes;
    return result;
  }
  // The last type with a positive expected count goes too: the singular direction.
  positive.pop_back();
  const int n = static_cast<int>(positive.size());
  std::vector<double> residual(static_cast<size_t>(n));
  SquareMatrix covariance(n);
  for (int r = 0; r < n; ++r) {
    const int t = positive[static_cast<size_t>(r)];
    residual[static_cast<size_t>(r)] =
        static_cast<double>(observed[static_cast<size_t>(t)]) - expected[static_cast<size_t>(t)];
    for (int c = 0; c < n; ++c) {
      const int u = positive[static_cast<size_t>(c)];
      // The diagonal is expected minus productSum, the rest minus productSum alone. With expected
      // 1 and productSum 0.5 for t = u, the variance is 0.5; an observed count of 2 then gives 1²
      // / 0.5 = 2 if t is the only type kept.
      covariance(r, c) = (t == u ? expected[static_cast<size_t>(t)] : 0.0) -
                         productSum[static_cast<size_t>(pairIndex(t, u))];
    }
  }
  result.test = quadraticFormTest(residual, covariance);
  // A fault takes precedence over the infinite statistic; df still counts only the types in the
  // matrix.
  if (result.test.fault == WaldFault::None && impossibleObserved) {
    result.test.chiSquare = std::numeric_limits<double>::infinity();
  }
  return result;
}
