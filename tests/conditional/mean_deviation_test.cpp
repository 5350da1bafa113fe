// The mean deviation profiles of the groups: the means, covariances, standard errors and z
// values computed from the sums.
#include "conditional/mean_deviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Sums of one group: the persons in the analyses, positive and negative deviation sums of the
// categories in order, covariance sums of the pairs in order.
DeviationSums sums(int n, std::vector<double> positive, std::vector<double> negative,
                   std::vector<double> covariance) {
  DeviationSums s;
  s.inAnalyses = n;
  for (size_t k = 0; k < positive.size(); ++k) s.positiveDeviationSum[k + 1] = positive[k];
  for (size_t k = 0; k < negative.size(); ++k) s.negativeDeviationSum[k + 1] = negative[k];
  for (size_t m = 0; m < covariance.size(); ++m) s.covarianceSum[m + 1] = covariance[m];
  return s;
}

// Expected values bit for bit where they are not numbers, to a tight tolerance otherwise.
void expectValue(double actual, double expected, const char* what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected) << what;
  } else {
    EXPECT_NEAR(actual, expected, 1e-12) << what;
  }
}

TEST(MeanDeviationProfile, DividesTheSumsByTheNumberOfPersons) {
  struct Case {
    const char* name;
    DeviationSums sums;
    int ncat;
    std::vector<double> means;
    std::vector<double> covariances;
    double standardError;
    double z;
  };
  const Case cases[] = {
      {"two categories",
       sums(4, {1.5, 0.5}, {0.5, 1.5}, {0.64, -0.64, 0.64}),
       2,
       {0.25, -0.25},
       {0.04, -0.04, 0.04},
       0.2,
       1.25},
      {"three categories",
       sums(2, {1.0, 0.2, 0.0}, {0.0, 0.6, 0.6}, {6, -2, 4, 0.4, -0.8, 2}),
       3,
       {0.5, -0.2, -0.3},
       {1.5, -0.5, 1.0, 0.1, -0.2, 0.5},
       std::sqrt(1.5),
       0.5 / std::sqrt(1.5)},
      {"no variance: z is infinite",
       sums(3, {0.3, 0.0}, {0.0, 0.3}, {0, 0, 0}),
       2,
       {0.1, -0.1},
       {0, 0, 0},
       0.0,
       inf},
      {"no persons: not numbers",
       sums(0, {0, 0, 0, 0}, {0, 0, 0, 0}, {}),
       4,
       {nan, nan, nan, nan},
       std::vector<double>(10, nan),
       nan,
       nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeanDeviationProfile p = meanDeviationProfile(c.sums, c.ncat);
    for (size_t k = 0; k < c.means.size(); ++k) {
      expectValue(p.meanDeviation[k + 1], c.means[k], "mean");
    }
    for (size_t m = 0; m < c.covariances.size(); ++m) {
      expectValue(p.meanCovariance[m + 1], c.covariances[m], "covariance");
    }
    expectValue(p.standardError, c.standardError, "standard error");
    expectValue(p.z, c.z, "z");
  }
}

TEST(PairIndex, NumbersTheEntriesRowByRowInEitherOrder) {
  const int expected[5][5] = {
      {0, 0, 0, 0, 0}, {0, 1, 2, 4, 7}, {0, 2, 3, 5, 8}, {0, 4, 5, 6, 9}, {0, 7, 8, 9, 10}};
  for (int a = 1; a <= 4; ++a) {
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(pairIndex(a, c), expected[a][c]) << a << "," << c;
  }
}

}  // namespace
