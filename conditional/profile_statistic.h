// The profile statistic and the profile type of a deviation profile with two or three
// categories, and the rule that marks a profile trivial.
//
// The same operations classify a person's observed category scores and every possible score
// vector of a total score (whose distribution gives the median statistic and the expected type
// counts), so that observed and expected type counts are comparable. The score-vector
// enumeration tabulates the terms and the types of this file per category score instead of
// forming them vector by vector; the tables hold the very values these functions give.
//
// Arrays are indexed by category from 1; entry 0 is unused. Types 1..profileTypeCount/2 are the
// non-trivial types; a trivial profile's type is shifted up by profileTypeCount/2.
#pragma once

#include <span>

#include "conditional/category_counts.h"
#include "recordio/fixed_width.h"

// Returns the term of one category in the profile statistic: with the deviation d = x - e of the
// score x from its expectation e, d * d * n / (e * (n - e)), where n is the category's largest
// score in the item set. An expectation of 0 or n gives 0/0, so NaN.
inline double profileStatisticTerm(double x, double e, double n) {
  const double d = x - e;
  return d * d * n / (e * (n - e));
}

// Returns the chi-square-like distance of the scores x from their expectations e: the sum over
// k = 1..ncat, in this order, of the categories' terms (profileStatisticTerm) with n(k) =
// categoryMaxScore(k), added to 0.0 one after another. A category whose expectation is 0 or n(k)
// makes the result NaN, and the profile counts as non-trivial. Requires x, e and
// categoryMaxScore with entries 1..ncat.
inline double profileStatistic(int ncat, std::span<const int16> x, std::span<const double> e,
                               std::span<const int16> categoryMaxScore) {
  double q = 0.0;
  for (int k = 1; k <= ncat; ++k) {
    q = q + profileStatisticTerm(static_cast<double>(x[k]), e[k],
                                 static_cast<double>(categoryMaxScore[k]));
  }
  return q;
}

// Returns whether a category's score x lies above its expectation e, as the profile type asks:
// strictly, so that a score equal to its expectation is not above it.
inline bool liesAbove(double x, double e) { return x > e; }

// Returns the profile type from which categories lie above their expectation (liesAbove):
// two categories: 1 when category 1 is above, else 2; three categories: 6 when categories 1 and
// 2 are above, 5 for 1 and 3, 1 for 1 alone, 4 for 2 and 3, 2 for 2 alone, and 3 when neither 1
// nor 2 is above (which includes the profile that equals its expectations). Returns 0 for other
// numbers of categories. Categories beyond ncat are not looked at.
constexpr int16 profileTypeFromAbove(int ncat, bool above1, bool above2, bool above3) {
  if (ncat == 2) return above1 ? 1 : 2;
  if (ncat != 3) return 0;
  if (above1) {
    if (above2) return 6;
    return above3 ? 5 : 1;
  }
  if (!above2) return 3;
  return above3 ? 4 : 2;
}

// Returns the profile type of the scores x against their expectations e
// (profileTypeFromAbove); 0 unless ncat is 2 or 3. Requires x and e with entries 1..ncat.
inline int16 profileType(int ncat, std::span<const int16> x, std::span<const double> e) {
  if (ncat != 2 && ncat != 3) return 0;
  const auto above = [&](int k) { return liesAbove(static_cast<double>(x[k]), e[k]); };
  return profileTypeFromAbove(ncat, above(1), above(2), ncat == 3 && above(3));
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
inline ProfileClass classifyProfile(int ncat, std::span<const int16> x, std::span<const double> e,
                                    std::span<const int16> categoryMaxScore, double median) {
  ProfileClass result;
  result.statistic = profileStatistic(ncat, x, e, categoryMaxScore);
  result.type = finalProfileType(ncat, profileType(ncat, x, e), result.statistic, median);
  return result;
}
