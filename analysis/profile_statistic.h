// The profile statistic and the profile type of a deviation profile with two or three
// categories, and the rule that marks a profile trivial.
//
// The same operations classify a person's observed category scores and every possible score
// vector of a total score (whose distribution gives the median statistic and the expected type
// counts), so that observed and expected type counts are comparable. The score-vector
// enumeration calls them once per vector, which is why they are inline.
//
// Arrays are indexed by category from 1; entry 0 is unused. Types 1..profileTypeCount/2 are the
// non-trivial types; a trivial profile's type is shifted up by profileTypeCount/2.
#pragma once

#include <span>

#include "recordio/fixed_width.h"

// Returns the number of final profile types: 4 for two categories, 12 for three, 0 otherwise
// (four categories are not classified).
constexpr int16 profileTypeCount(int ncat) { return ncat == 2 ? 4 : ncat == 3 ? 12 : 0; }

// Returns the chi-square-like distance of the scores x from their expectations e: the sum over
// j = 1..ncat, in this order, of (x(j) - e(j))^2 * n(j) / (e(j) * (n(j) - e(j))), where n(j) is
// categoryMaxScore(j). A category whose expectation is 0 or n(j) adds 0/0, so the result is NaN
// and the profile counts as non-trivial. Requires x, e and categoryMaxScore with entries
// 1..ncat.
inline double profileStatistic(int ncat, std::span<const int16> x, std::span<const double> e,
                               std::span<const int16> categoryMaxScore) {
  double q = 0.0;
  for (int j = 1; j <= ncat; ++j) {
    const double d = static_cast<double>(x[j]) - e[j];
    const double n = static_cast<double>(categoryMaxScore[j]);
    q = q + d * d * n / (e[j] * (n - e[j]));
  }
  return q;
}

// Returns the profile type, from which categories lie strictly above their expectation:
// two categories: 1 when category 1 is above, else 2; three categories: 6 when categories 1 and
// 2 are above, 5 for 1 and 3, 1 for 1 alone, 4 for 2 and 3, 2 for 2 alone, and 3 when neither 1
// nor 2 is above (which includes the profile that equals its expectations). Returns 0 for
// other numbers of categories. Requires x and e with entries 1..ncat.
inline int16 profileType(int ncat, std::span<const int16> x, std::span<const double> e) {
  const auto above = [&](int j) { return static_cast<double>(x[j]) > e[j]; };
  if (ncat == 2) return above(1) ? 1 : 2;
  if (ncat != 3) return 0;
  if (above(1)) {
    if (above(2)) return 6;
    return above(3) ? 5 : 1;
  }
  if (!above(2)) return 3;
  return above(3) ? 4 : 2;
}

// Returns whether a profile with this statistic is trivial: its statistic is at most the median
// statistic of its total score. A statistic or median that is NaN gives false (non-trivial).
constexpr bool isTrivialProfile(double statistic, double median) { return statistic <= median; }

// Returns the final type: `type`, shifted by profileTypeCount(ncat)/2 when the profile is
// trivial.
constexpr int16 finalProfileType(int ncat, int16 type, double statistic, double median) {
  return isTrivialProfile(statistic, median) ? static_cast<int16>(type + profileTypeCount(ncat) / 2)
                                             : type;
}

// Statistic and final type of one observed profile.
struct ProfileClass {
  double statistic = 0.0;
  int16 type = 0;  // final type, 1..profileTypeCount
};

// Returns the statistic and the final type of the scores x against the expectations e of their
// total score, whose median statistic is `median`. Requires ncat 2 or 3 and x, e and
// categoryMaxScore with entries 1..ncat.
ProfileClass classifyProfile(int ncat, std::span<const int16> x, std::span<const double> e,
                             std::span<const int16> categoryMaxScore, double median);
