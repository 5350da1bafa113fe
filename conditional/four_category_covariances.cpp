// The covariances of four categories from the variances of categories and of pairs.
#include "conditional/four_category_covariances.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "conditional/category_counts.h"

namespace {

// The sum over the scores v of one part of the item set (a category or a pair) at total score
// s of (v - center)^2 times the probability gammaPart(v) gammaRest(s - v) / gammaAll(s): the
// same products and scaling as the probabilities of the score vectors, the deviation applied
// as d * (d * p) like theirs. 0 when the total score fixes the part's score (one score of
// nonzero probability), as at the lowest and highest scores or where weights of 2 and more
// leave a category one possible score: the expected score then deviates from that score by its
// rounding only, which would leave a variance of the size of its last bit squared and, through
// the differences, covariances of the size of the other variances' last bit.
template <bool Scaled>
double centralSecondMoment(const GammaTable& part, int partMax, const GammaTable& rest, int restMax,
                           const GammaTable& all, int s, double center) {
  const double total = all.mantissa[s];
  double sum = 0.0;
  int scores = 0;  // of nonzero probability
  for (int v = std::max(0, s - restMax); v <= std::min(partMax, s); ++v) {
    double p = part.mantissa[v] * rest.mantissa[s - v] / total;
    if constexpr (Scaled) {
      p = timesPowerOfTwo(p, part.exponent[v] + rest.exponent[s - v] - all.exponent[s]);
    }
    const double d = static_cast<double>(v) - center;
    sum += d * (d * p);
    scores += p != 0.0 ? 1 : 0;
  }
  return scores > 1 ? sum : 0.0;
}

// A covariance from the difference of variances, held within |Cov(a, b)| <= sqrt(V(a) V(b)).
// The difference keeps the rounding of the larger variance, which would otherwise leave a
// covariance of a few units in its last place where the total score fixes one of the two
// category scores (V = 0: no covariance at all). Variances that are not numbers or negative
// (from parameters outside the model) leave the difference as it is.
double boundedCovariance(double difference, double varianceA, double varianceB) {
  const double bound = std::sqrt(varianceA) * std::sqrt(varianceB);
  if (difference > bound) return bound;
  if (difference < -bound) return bound > 0.0 ? -bound : 0.0;  // 0, not -0
  return difference;
}

template <bool Scaled>
void fillCovariances(const SymmetricFunctionTables& set, int s, ConditionalTables& tables) {
  const GammaTable& all = set.gammaAll();
  std::array<double, categoryArraySize> variance{};
  for (int k = 1; k <= maxCategories; ++k) {
    variance[k] =
        centralSecondMoment<Scaled>(set.gammaIn(k), set.categoryMaxScore(k), set.gammaOut(k),
                                    set.outsideMaxScore(k), all, s, tables.E(s, k));
    tables.W(pairIndex(k, k), s) = variance[k];
  }
  // Pairs 0, 2 and 4 are {1,2}, {1,3} and {1,4}; each with its complement gives two
  // covariances.
  for (int p = 0; p < categoryPairCount; p += 2) {
    const auto [a, b] = categoryPairs[p];
    const auto [c, d] = categoryPairs[p + 1];
    const double pairVariance = centralSecondMoment<Scaled>(
        set.gammaPair(p), set.pairMaxScore(p), set.gammaPair(p + 1), set.pairMaxScore(p + 1), all,
        s, tables.E(s, a) + tables.E(s, b));
    tables.W(pairIndex(a, b), s) = boundedCovariance(
        (pairVariance - variance[a] - variance[b]) * 0.5, variance[a], variance[b]);
    tables.W(pairIndex(c, d), s) = boundedCovariance(
        (pairVariance - variance[c] - variance[d]) * 0.5, variance[c], variance[d]);
  }
}

}  // namespace

void fourCategoryCovariances(const SymmetricFunctionTables& set, int s, ConditionalTables& tables) {
  if (set.scaled()) {
    fillCovariances<true>(set, s, tables);
  } else {
    fillCovariances<false>(set, s, tables);
  }
}
