// The mean deviation profiles of the person groups: from a group's sums of deviations and of
// conditional covariances, its mean deviation in every category, the covariance matrix of those
// means, the standard error and z value of category 1.
//
// A person's deviation in category k is the observed category score minus the score expected
// given the person's total score. The persons' deviations are independent given their total
// scores, so the covariance matrix of a group's mean profile is the sum of the persons'
// conditional covariance matrices divided by the square of the number of persons.
//
// Arrays are indexed from 1 (categories, pairs); entry 0 is unused. Pairs are numbered as
// pairIndex says.
#pragma once

#include <array>

#include "conditional/category_counts.h"
#include "recordio/fixed_width.h"

// What the analysis adds up for one group in one categorization, as far as the means need it.
struct DeviationSums {
  int32 inAnalyses = 0;                                          // persons in the analyses
  std::array<double, categoryArraySize> positiveDeviationSum{};  // [1..ncat] deviations > 0
  std::array<double, categoryArraySize> negativeDeviationSum{};  // [1..ncat] |deviations <= 0|
  std::array<double, pairArraySize> covarianceSum{};             // [1..pairCount]
};

// One group's mean deviation profile and the covariances of its means.
struct MeanDeviationProfile {
  std::array<double, categoryArraySize> meanDeviation{};  // [1..ncat]
  std::array<double, pairArraySize> meanCovariance{};     // [1..pairCount]
  double standardError = 0.0;                             // of meanDeviation[1]
  double z = 0.0;                                         // meanDeviation[1] / standardError
};

// Returns the mean profile of the sums for ncat (2 to 4) categories. The divisions are not
// guarded: a group without persons gives NaN everywhere, and a standard error of 0 gives an
// infinite or NaN z, which the report shows as such.
MeanDeviationProfile meanDeviationProfile(const DeviationSums& sums, int ncat);
