// Enumeration of the score vectors of each total score, the conditional covariances, the
// median statistic and the type probabilities, and the exchange sort they need.
#include "conditional/score_vectors.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

#include "analysis/profile_statistic.h"
#include "recordio/job_error.h"

void ScoreVectorWork::setWorkSpaceSize(int32 size) {
  if (size <= 0) {
    throw JobError(" ***Error: work space for " + std::to_string(size) + " score vectors");
  }
  try {
    const size_t entries = static_cast<size_t>(size) + 1;
    vectorProbability.resize(entries);
    vectorStatistic.resize(entries);
    vectorType.resize(entries);
    vectorOrder.resize(entries);
  } catch (const std::bad_alloc&) {
    throw JobError(" ***Error: not enough memory for the work space of " + std::to_string(size) +
                   " score vectors");
  }
  size_ = size;
}

void sortByStatistic(std::span<RankedVector> entries, int32 count,
                     std::vector<std::pair<int32, int32>>& pendingRanges) {
  if (count < 2) return;
  const auto key = [&](int32 q) { return entries[q].statistic; };
  pendingRanges.clear();
  int32 lo = 1;
  int32 hi = count;
  for (;;) {
    // Split lo..hi around the statistic x of its middle entry: afterwards lo..j holds no entry
    // above x and i..hi none below it.
    const double x = key((lo + hi) / 2);
    int32 i = lo;
    int32 j = hi;
    do {
      while (key(i) < x) ++i;
      while (key(j) > x) --j;
      if (i <= j) {
        std::swap(entries[i], entries[j]);
        ++i;
        --j;
      }
    } while (i <= j);

    // Go on with the smaller part and defer the larger one.
    const int32 left = j - lo;
    const int32 right = hi - i;
    if (left >= right) {
      if (right > 0) {
        pendingRanges.emplace_back(lo, j);
        lo = i;
      } else if (left > 0) {
        hi = j;
      } else if (pendingRanges.empty()) {
        return;
      } else {
        std::tie(lo, hi) = pendingRanges.back();
        pendingRanges.pop_back();
      }
    } else if (left > 0) {
      pendingRanges.emplace_back(i, hi);
      hi = j;
    } else {
      lo = i;
    }
  }
}

namespace {

using ScoreVector = std::array<int16, 5>;  // v[1..ncat]; entry 0 unused

// The probability gamma_1(v_1) * ... * gamma_n(v_n) / total(s) of a score vector, the product
// formed from left to right and divided last. For scaled tables the same is done with the
// mantissas and the result multiplied by 2 to the sum of the exponents; the ratio of the
// mantissas lies between 1/2 and 16, so the only rounding beyond that of the plain computation
// is of a probability too small to be a normal number.
struct Factor {
  const GammaTable& table;
  int score;
};

template <bool Scaled, class... Factors>
double vectorWeight(const GammaTable& total, int s, const Factors&... factors) {
  double p = (... * factors.table.mantissa[factors.score]) / total.mantissa[s];
  if constexpr (Scaled) {
    p = timesPowerOfTwo(p, (... + factors.table.exponent[factors.score]) - total.exponent[s]);
  }
  return p;
}

// Calls visit(v, probability) for every score vector v of total score s in lexicographic
// order, v(1) varying slowest, with the probability gammaIn(1)(v(1)) * ... / gammaAll(s) (two
// categories: gammaIn(1)(v(1)) * gammaOut(1)(v(2)) / gammaAll(s)). Scaled says whether the
// tables of `set` are. Stops and returns false as soon as visit returns false. Requires
// 0 <= s <= itemSetMaxScore.
template <bool Scaled, class Visit>
bool forEachScoreVector(const SymmetricFunctionSet& set, int s, Visit&& visit) {
  const int ncat = set.ncat();
  const GammaTable& total = set.gammaAll();
  ScoreVector v{};
  const auto in = [&](int j, int score) { return Factor{set.gammaIn(j), score}; };
  const int first = std::max(0, s - set.outsideMaxScore(1));
  const int last = std::min<int>(set.categoryMaxScore(1), s);
  for (int v1 = first; v1 <= last; ++v1) {
    const int r1 = s - v1;
    v[1] = static_cast<int16>(v1);
    if (ncat == 2) {
      v[2] = static_cast<int16>(r1);
      if (!visit(v, vectorWeight<Scaled>(total, s, in(1, v1), Factor{set.gammaOut(1), r1}))) {
        return false;
      }
      continue;
    }
    if (ncat == 3) {
      const int from = std::max(0, r1 - set.categoryMaxScore(3));
      const int to = std::min<int>(set.categoryMaxScore(2), r1);
      for (int v2 = from; v2 <= to; ++v2) {
        const int v3 = r1 - v2;
        v[2] = static_cast<int16>(v2);
        v[3] = static_cast<int16>(v3);
        if (!visit(v, vectorWeight<Scaled>(total, s, in(1, v1), in(2, v2), in(3, v3)))) {
          return false;
        }
      }
      continue;
    }
    const int from2 = std::max(0, r1 - set.categoryMaxScore(3) - set.categoryMaxScore(4));
    const int to2 = std::min<int>(set.categoryMaxScore(2), r1);
    for (int v2 = from2; v2 <= to2; ++v2) {
      const int r2 = r1 - v2;
      v[2] = static_cast<int16>(v2);
      const int from3 = std::max(0, r2 - set.categoryMaxScore(4));
      const int to3 = std::min<int>(set.categoryMaxScore(3), r2);
      for (int v3 = from3; v3 <= to3; ++v3) {
        const int v4 = r2 - v3;
        v[3] = static_cast<int16>(v3);
        v[4] = static_cast<int16>(v4);
        if (!visit(v, vectorWeight<Scaled>(total, s, in(1, v1), in(2, v2), in(3, v3),
                                           in(4, v4)))) {
          return false;
        }
      }
    }
  }
  return true;
}

// Returns the median statistic of the J stored vectors of one total score: the statistic at
// which the cumulative probability, in ascending order of statistic, first exceeds one half
// (the mean of it and the one before, unless it is the first). NaN when the probabilities never
// exceed one half. Sorts vectorOrder.
double medianStatistic(ScoreVectorWork& work, int32 count) {
  for (int32 q = 1; q <= count; ++q) work.vectorOrder[q] = {work.vectorStatistic[q], q};
  sortByStatistic(work.vectorOrder, count, work.pendingRanges);
  const auto statistic = [&](int32 q) { return work.vectorOrder[q].statistic; };
  double cumulative = 0.0;
  for (int32 q = 1; q <= count; ++q) {
    cumulative = cumulative + work.vectorProbability[work.vectorOrder[q].number];
    if (cumulative > 0.5) return q == 1 ? statistic(1) : (statistic(q - 1) + statistic(q)) * 0.5;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool conditionalProfileDistribution(const SymmetricFunctionSet& set, int lo, int hi,
                                    ScoreVectorWork& work, ConditionalTables& tables) {
  if (lo > hi) return false;
  const int ncat = set.ncat();
  if (tables.ncat() != ncat || tables.lo() != lo || tables.hi() != hi) {
    throw std::logic_error(
        "conditionalProfileDistribution needs expectedCategoryScores for the same range first");
  }
  const int pairCount = tables.pairCount();
  const int typeCount = tables.profileTypeCount();
  const bool classified = typeCount > 0;
  const std::span<const int16> categoryMax = set.categoryMaxScores();
  const GammaTable& gammaAll = set.gammaAll();

  // Start afresh, so that a call repeated after an overflow equals a single call.
  for (int s = lo; s <= hi; ++s) {
    for (int m = 1; m <= pairCount; ++m) tables.W(m, s) = 0.0;
    for (int t = 1; t <= typeCount; ++t) tables.P(s, t) = 0.0;
    tables.C(s) = std::numeric_limits<double>::quiet_NaN();
  }

  for (int s = lo; s <= hi; ++s) {
    if (s < 0 || s > set.itemSetMaxScore() || gammaAll.mantissa[s] <= 0.0) continue;
    const std::span<const double> expected = tables.expectedRow(s);
    std::array<double, 11> covariance{};  // [1..pairCount]
    int32 stored = 0;
    const auto add = [&](const ScoreVector& v, double pi) {
      std::array<double, 5> d{};
      for (int j = 1; j <= ncat; ++j) d[j] = v[j] - expected[j];
      int m = 0;
      for (int a = 1; a <= ncat; ++a) {
        for (int b = 1; b <= a; ++b) covariance[++m] += d[b] * (d[a] * pi);
      }
      if (!classified) return true;
      if (stored == work.workSpaceSize()) return false;
      ++stored;
      work.vectorProbability[stored] = pi;
      work.vectorStatistic[stored] = profileStatistic(ncat, v, expected, categoryMax);
      work.vectorType[stored] = profileType(ncat, v, expected);
      return true;
    };
    const bool complete = set.scaled() ? forEachScoreVector<true>(set, s, add)
                                       : forEachScoreVector<false>(set, s, add);
    if (!complete) return true;
    for (int m = 1; m <= pairCount; ++m) tables.W(m, s) = covariance[m];
    if (!classified || stored == 0) continue;

    const double median = medianStatistic(work, stored);
    tables.C(s) = median;
    for (int32 q = 1; q <= stored; ++q) {
      const int t = finalProfileType(ncat, work.vectorType[q], work.vectorStatistic[q], median);
      tables.P(s, t) += work.vectorProbability[q];
    }
  }
  return false;
}
