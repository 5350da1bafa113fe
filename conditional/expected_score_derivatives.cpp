// The derivatives of the expected category scores from the tables with one item left out.
#include "conditional/expected_score_derivatives.h"

#include <algorithm>
#include <cmath>

namespace {

// gamma_a(s) / gamma_b(t) for tables plain or scaled alike, without leaving the range of
// doubles on the way.
double tableRatio(const GammaTable& a, size_t s, const GammaTable& b, size_t t) {
  // Plain tables hold the values themselves, so one division is enough.
  if (!a.scaled && !b.scaled) return a.mantissa[s] / b.mantissa[t];
  int ea = 0;
  int eb = 0;
  // The callers pass positive mantissas only, so both fractions lie in [0.5, 1) and their quotient
  // stays between 0.5 and 2. All the magnitude is then in the exponent.
  const double ma = std::frexp(a.mantissa[s], &ea);
  const double mb = std::frexp(b.mantissa[t], &eb);
  int64 exponent = static_cast<int64>(ea) - eb;
  if (a.scaled) exponent += a.exponent[s];
  if (b.scaled) exponent -= b.exponent[t];
  // Doubles span about 2^-1074 to 2^1024, so the limits alter no representable result, and the
  // narrowing to 32 bits below loses nothing.
  exponent = std::clamp<int64>(exponent, -4000, 4000);
  return timesPowerOfTwo(ma / mb, static_cast<int32>(exponent));
}

}  // namespace

void expectedScoreDerivatives(const CategorizationItems& items, int booklet,
                              std::span<const int16> bookletItems,
                              std::span<const int16> excludedItems, std::span<const int16> scores,
                              ExpectedScoreDerivatives& out) {
  const int ncat = items.ncat;
  out.ncat = ncat;
  out.parameterItem.clear();
  out.parameterStep.clear();
  out.scores.assign(scores.begin(), scores.end());

  // The items of the item set that carry parameters, in item-set order.
  std::vector<int16> setItems;
  for (const int16 item : bookletItems) {
    const size_t i = static_cast<size_t>(item);
    if (items.category[i] <= 0 || items.levels[i] <= 0 || items.weight[i] <= 0) continue;
    if (std::find(excludedItems.begin(), excludedItems.end(), item) != excludedItems.end()) {
      continue;
    }
    // A repeated item gets one block of parameters only.
    if (std::find(setItems.begin(), setItems.end(), item) != setItems.end()) continue;
    setItems.push_back(item);
    // The m steps of an item stand side by side in rising order, which the running index p0 relies
    // on: items with 2 and 3 levels take parameters 0..1 and 2..4.
    for (int k = 1; k <= items.levels[i]; ++k) {
      out.parameterItem.push_back(item);
      out.parameterStep.push_back(static_cast<int16>(k));
    }
  }
  const size_t parameters = out.parameterItem.size();
  // These zeros are the final answer for the scores and categories skipped below.
  out.values.assign(scores.size() * parameters * static_cast<size_t>(ncat), 0.0);
  // With no scores, the minimum and maximum taken below would not exist to be dereferenced.
  if (scores.empty() || parameters == 0) return;

  SymmetricFunctionSet full;
  full.computeSymmetricFunctions(items, booklet, bookletItems, excludedItems);
  const int most = full.itemSetMaxScore();
  const auto [lowest, highest] = std::minmax_element(scores.begin(), scores.end());
  ConditionalTables fullTables;
  // When no requested score lies within 0..most, the range is empty, and the loop over the scores
  // skips each of them before reading the table.
  expectedCategoryScores(full, std::max<int>(*lowest, 0), std::min<int>(*highest, most),
                         fullTables);

  SymmetricFunctionSet without;
  ConditionalTables withoutTables;
  std::vector<int16> excludedToo(excludedItems.begin(), excludedItems.end());
  // A slot at the end that each pass overwrites with the item to leave out.
  excludedToo.push_back(0);
  std::vector<double> probability;  // P(x | s), x = 0..m
  size_t p0 = 0;                    // the item's first parameter in the list
  for (const int16 item : setItems) {
    const size_t i = static_cast<size_t>(item);
    const int w = items.weight[i];
    const int m = items.levels[i];
    const int c = items.category[i];
    const std::span<const double> pi = items.parametersOf(item);
    excludedToo.back() = item;
    without.computeSymmetricFunctions(items, booklet, bookletItems, excludedToo);
    // The rest of the set is read at s - w x: lowest at x = m, highest at x = 0. For scores 5..9
    // with w = 2 and m = 2 that is 1..9, cut to what the rest can reach.
    const int lo = std::max(*lowest - w * m, 0);
    const int hi = std::min<int>(*highest, without.itemSetMaxScore());
    expectedCategoryScores(without, lo, hi, withoutTables);
    probability.assign(static_cast<size_t>(m) + 1, 0.0);
    for (size_t q = 0; q < scores.size(); ++q) {
      const int s = scores[q];
      // The range test must come before the table is indexed; the negated comparison also skips
      // NaN.
      if (s < 0 || s > most || !(full.gammaAll().mantissa[static_cast<size_t>(s)] > 0.0)) continue;
      for (int x = 0; x <= m; ++x) {
        const int t = s - w * x;
        probability[static_cast<size_t>(x)] = 0.0;
        if (t < 0 || t > without.itemSetMaxScore() ||
            !(without.gammaAll().mantissa[static_cast<size_t>(t)] > 0.0)) {
          continue;
        }
        const double factor = x == 0 ? 1.0 : pi[static_cast<size_t>(x - 1)];
        probability[static_cast<size_t>(x)] =
            factor * tableRatio(without.gammaAll(), static_cast<size_t>(t), full.gammaAll(),
                                static_cast<size_t>(s));
      }
      for (int j = 1; j <= ncat; ++j) {
        if (full.fixedCategoryScore(j, s) >= 0) continue;
        const double mean = fullTables.E(s, j);
        // Cov(V(j), T(k)) = w * sum over x >= k of P(x | s) (E(V(j) | x, s) - E(V(j) | s)),
        // summed from the top step down.
        double tail = 0.0;
        // One pass serves all steps. With w = 1, m = 2, P(1) = 0.5, P(2) = 0.25 and deviations 0.2
        // and 0.6, step 2 gets -0.15 and step 1 gets -(0.15 + 0.1) = -0.25.
        for (int x = m; x >= 1; --x) {
          const double px = probability[static_cast<size_t>(x)];
          // A zero probability marks totals the rest cannot give, where E is -1.0 or outside the
          // table.
          if (px > 0.0) {
            const double given = (c == j ? w * x : 0) + withoutTables.E(s - w * x, j);
            tail += px * (given - mean);
          }
          const size_t p = p0 + static_cast<size_t>(x - 1);
          // Stored even when px is 0, because the terms of higher responses still count for this
          // step.
          out.values[(q * parameters + p) * static_cast<size_t>(ncat) +
                     static_cast<size_t>(j - 1)] = -w * tail;
        }
      }
    }
    p0 += static_cast<size_t>(m);
  }
}
