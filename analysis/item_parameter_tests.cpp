// The group tests with the parameters' part of the covariance matrices.
#include "analysis/item_parameter_tests.h"

#include <cmath>
#include <optional>
#include <vector>

#include "analysis/cholesky.h"

// Adds the error of the estimated parameters to the groups' profiles and runs the Wald tests on
// the result. The first two functions extract a parameter part from the cross terms; the others
// add it to the persons' part already held in the profiles. Those profiles must therefore come in
// without the parameter part, or it would count twice.
std::array<double, pairArraySize> groupParameterCovariance(const ParameterErrorTerms& terms,
                                                           int g) {
  std::array<double, pairArraySize> pairs{};
  for (int a = 1; a <= terms.ncat; ++a) {
    for (int b = 1; b <= a; ++b) pairs[pairIndex(a, b)] = terms.at(g, g, a, b);
  }
  return pairs;
}

std::array<double, pairArraySize> differenceParameterCovariance(const ParameterErrorTerms& terms,
                                                                int g, int h) {
  std::array<double, pairArraySize> pairs{};
  for (int a = 1; a <= terms.ncat; ++a) {
    for (int b = 1; b <= a; ++b) {
      // Both mixed terms are needed: entry (a, b) of the g, h block generally differs from entry
      // (a, b) of the h, g block.
      pairs[pairIndex(a, b)] =
          terms.at(g, g, a, b) - terms.at(g, h, a, b) - terms.at(h, g, a, b) + terms.at(h, h, a, b);
    }
  }
  return pairs;
}

MeanDeviationProfile withParameterCovariance(const MeanDeviationProfile& profile,
                                             std::span<const double> parameters, int ncat) {
  MeanDeviationProfile sum = profile;
  for (int m = 1; m <= pairCount(ncat); ++m) sum.meanCovariance[m] += parameters[m];
  // Entry 1 is the variance of category 1, so this must follow the addition above; z then uses the
  // new standard error.
  sum.standardError = std::sqrt(sum.meanCovariance[1]);
  sum.z = sum.meanDeviation[1] / sum.standardError;
  return sum;
}

WaldTest differenceTestWithParameters(const MeanDeviationProfile& a, const MeanDeviationProfile& b,
                                      const ParameterErrorTerms& terms, int g, int h, int ncat) {
  std::array<double, maxCategories + 1> difference{};
  std::array<double, pairArraySize> covariance = differenceParameterCovariance(terms, g, h);
  for (int j = 1; j <= ncat; ++j) difference[j] = a.meanDeviation[j] - b.meanDeviation[j];
  for (int m = 1; m <= pairCount(ncat); ++m) {
    // The persons' parts simply add, since the groups correlate only through the common estimates.
    covariance[m] += a.meanCovariance[m] + b.meanCovariance[m];
  }
  return profileWaldTest(difference, covariance, ncat, ncat);
}

WaldTest equalityTestWithParameters(std::span<const MeanDeviationProfile> groups,
                                    const ParameterErrorTerms& terms, int ncat) {
  const int last = static_cast<int>(groups.size()) - 1;  // G; entry 0 unused
  const int kept = ncat - 1;
  // With 3 groups and 4 categories, kept is 3 and n is 6; group 2, category 1 then takes row 3.
  const int n = (last - 1) * kept;
  std::vector<double> differences(static_cast<size_t>(n));
  SquareMatrix covariance(n);
  const MeanDeviationProfile& lastGroup = groups[static_cast<size_t>(last)];
  for (int g = 1; g < last; ++g) {
    const MeanDeviationProfile& group = groups[static_cast<size_t>(g)];
    for (int a = 1; a <= kept; ++a) {
      const int r = (g - 1) * kept + a - 1;
      differences[static_cast<size_t>(r)] = group.meanDeviation[a] - lastGroup.meanDeviation[a];
      for (int h = 1; h < last; ++h) {
        for (int b = 1; b <= kept; ++b) {
          const int c = (h - 1) * kept + b - 1;
          // The last group's covariance enters every block because each difference subtracts that
          // same group. The four cross terms expand the product of the two Jacobian differences.
          double entry = lastGroup.meanCovariance[pairIndex(a, b)] + terms.at(g, h, a, b) -
                         terms.at(g, last, a, b) - terms.at(last, h, a, b) +
                         terms.at(last, last, a, b);
          // A group's own persons' part belongs only in its diagonal block, as it has no share in
          // another group's difference.
          if (g == h) entry += group.meanCovariance[pairIndex(a, b)];
          covariance(r, c) = entry;
        }
      }
    }
  }
  return quadraticFormTest(differences, covariance);
}
