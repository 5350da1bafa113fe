// The mean deviation profile of one group from its sums.
#include "conditional/mean_deviation.h"

#include <cmath>

// Divides a group's sums by its number of persons, then derives the standard error and z of
// category 1 from pair 1, its variance.
MeanDeviationProfile meanDeviationProfile(const DeviationSums& sums, int ncat) {
  MeanDeviationProfile profile;
  const double n = static_cast<double>(sums.inAnalyses);
  for (int k = 1; k <= ncat; ++k) {
    // Both sums are magnitudes, hence the subtraction: 3.0 and 1.0 over 4 persons give 0.5.
    profile.meanDeviation[k] = (sums.positiveDeviationSum[k] - sums.negativeDeviationSum[k]) / n;
  }
  const int pairs = pairCount(ncat);
  for (int m = 1; m <= pairs; ++m) profile.meanCovariance[m] = sums.covarianceSum[m] / (n * n);
  profile.standardError = std::sqrt(profile.meanCovariance[1]);
  profile.z = profile.meanDeviation[1] / profile.standardError;
  return profile;
}
