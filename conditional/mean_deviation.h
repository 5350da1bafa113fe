// The mean deviation profiles of the person groups: from a group's sums of deviations and of
// conditional covariances, its mean deviation in every category, the covariance matrix of those
// means, the standard error and z value of category 1; and the report section that shows them.
//
// A person's deviation in category j is the observed category score minus the score expected
// given the person's total score. The persons' deviations are independent given their total
// scores, so the covariance matrix of a group's mean profile is the sum of the persons'
// conditional covariance matrices divided by the square of the number of persons.
//
// Arrays are indexed from 1 (categories, pairs, groups); entry 0 is unused. The entries (a, b),
// b <= a, of a symmetric matrix over the categories are numbered row by row: 1 is (1,1), 2 is
// (2,1), 3 is (2,2), 4 is (3,1), ..., 10 is (4,4).
#pragma once

#include <array>
#include <span>
#include <string>

#include "recordio/fixed_width.h"
#include "recordio/layout.h"

// Largest number of categories of a categorization, and of matrix entries over them.
inline constexpr int maxCategories = 4;
inline constexpr int maxPairCount = maxCategories * (maxCategories + 1) / 2;

// Returns the number of entry (a, b) of the symmetric matrix, for either order of a and b.
constexpr int pairIndex(int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// What the analysis adds up for one group in one categorization, as far as the means need it.
struct DeviationSums {
  int32 inAnalyses = 0;                                          // persons in the analyses
  std::array<double, maxCategories + 1> positiveDeviationSum{};  // [1..ncat] deviations > 0
  std::array<double, maxCategories + 1> negativeDeviationSum{};  // [1..ncat] |deviations <= 0|
  std::array<double, maxPairCount + 1> covarianceSum{};          // [1..pairCount]
};

// One group's mean deviation profile and the covariances of its means.
struct MeanDeviationProfile {
  std::array<double, maxCategories + 1> meanDeviation{};  // [1..ncat]
  std::array<double, maxPairCount + 1> meanCovariance{};  // [1..pairCount]
  double standardError = 0.0;                             // of meanDeviation[1]
  double z = 0.0;                                         // meanDeviation[1] / standardError
};

// Returns the mean profile of the sums for ncat (2 to 4) categories. The divisions are not
// guarded: a group without persons gives NaN everywhere, and a standard error of 0 gives an
// infinite or NaN z, which the report shows as such.
MeanDeviationProfile meanDeviationProfile(const DeviationSums& sums, int ncat);

// Writes the "Mean deviation profiles" section of one categorization with ncat (2 to 4)
// categories: title and header; one line per group with its means (and, for two categories,
// the standard error and z of category 1); for two categories and exactly two groups the
// "Difference" line of group 1 minus group 2; for three or four categories the variances and
// covariances of every group's means. `categoryLabels` holds the ncat labels at [1..ncat],
// `groupLabels` and `groups` the groups at [1..groupCount] (entry 0 unused; both one longer
// than the number of groups). Labels are written as they stand in 16-column fields.
// Returns false when the writer refused a line.
bool writeMeanDeviationProfiles(recordio::LineWriter& report, int ncat,
                                std::span<const std::string> categoryLabels,
                                std::span<const std::string> groupLabels,
                                std::span<const DeviationSums> groups);
