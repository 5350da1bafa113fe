// The expected category scores given the total score, from an item set's tables.
#include <algorithm>

#include "conditional/symmetric_functions.h"

namespace {

// E(lo..hi, 1..ncat) from the tables of `set`, which are scaled exactly when Scaled is: a scaled
// term is formed from the mantissas in the plain order and then multiplied by 2 to the sum of
// its exponents.
template <bool Scaled>
void fillExpectedScores(const SymmetricFunctionTables& set, int lo, int hi,
                        ConditionalTables& tables) {
  const GammaTable& all = set.gammaAll();
  const int maxScore = set.itemSetMaxScore();
  for (int k = 1; k <= set.ncat(); ++k) {
    const GammaTable& in = set.gammaIn(k);
    const GammaTable& out = set.gammaOut(k);
    const int inMax = set.categoryMaxScore(k);
    const int outMax = set.outsideMaxScore(k);
    for (int s = lo; s <= hi; ++s) {
      if (s < 0 || s > maxScore || all.mantissa[s] <= 0.0) {
        tables.E(s, k) = -1.0;
        continue;
      }
      double sum = 0.0;
      for (int v = std::max(0, s - outMax); v <= std::min(inMax, s); ++v) {
        double term =
            static_cast<double>(v) * in.mantissa[v] * out.mantissa[s - v] / all.mantissa[s];
        if constexpr (Scaled) {
          term = timesPowerOfTwo(term, in.exponent[v] + out.exponent[s - v] - all.exponent[s]);
        }
        sum += term;
      }
      const int fixed = set.fixedCategoryScore(k, s);
      tables.E(s, k) = fixed >= 0 ? static_cast<double>(fixed) : sum;
    }
  }
}

}  // namespace

void expectedCategoryScores(const SymmetricFunctionTables& set, int lo, int hi,
                            ConditionalTables& tables) {
  tables.reshape(set.ncat(), lo, hi);
  if (set.scaled()) {
    fillExpectedScores<true>(set, lo, hi, tables);
  } else {
    fillExpectedScores<false>(set, lo, hi, tables);
  }
}
