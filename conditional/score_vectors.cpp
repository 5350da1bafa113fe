// Enumeration of the score vectors of each total score, the conditional covariances, the
// median statistic and the type probabilities, and the exchange sort they need.
#include "conditional/score_vectors.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>

#include "conditional/four_category_covariances.h"
#include "conditional/kernel_failure.h"
#include "conditional/profile_statistic.h"

void ScoreVectorWork::setWorkSpaceSize(int32 size) {
  if (size <= 0) {
    throw KernelFailure(KernelFault::workSpaceSize, size);
  }
  try {
    const size_t entries = static_cast<size_t>(size) + 1;
    vectorProbability.resize(entries);
    vectorStatistic.resize(entries);
    vectorType.resize(entries);
    vectorOrder.resize(entries);
    // The parts waiting to be split are disjoint and hold two entries or more.
    pendingRanges.reserve(entries / 2 + 1);
  } catch (const std::bad_alloc&) {
    throw KernelFailure(KernelFault::workSpaceMemory, size);
  }
  size_ = size;
}

namespace {

// Splits entries lo..hi around the statistic x of its middle entry by exchanges from both
// ends; afterwards lo..j holds no entry above x, i..hi none below it, and an entry between
// them (i = j + 2) equals x. Returns {i, j}.
inline std::pair<int32, int32> splitRange(std::span<RankedVector> entries, int32 lo, int32 hi) {
  const auto key = [&](int32 q) { return entries[q].statistic; };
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
  return {i, j};
}

}  // namespace

void sortByStatistic(std::span<RankedVector> entries, int32 count,
                     std::vector<std::pair<int32, int32>>& pendingRanges) {
  if (count < 2) return;
  pendingRanges.clear();
  int32 lo = 1;
  int32 hi = count;
  for (;;) {
    const auto [i, j] = splitRange(entries, lo, hi);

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

double medianOfSorted(std::span<RankedVector> entries, int32 count,
                      std::span<const double> probability,
                      std::vector<std::pair<int32, int32>>& pendingRanges) {
  // Every split leaves the parts to be sorted on their own, whatever is done elsewhere, so the
  // entries come out where sortByStatistic leaves them however the parts are taken in turn.
  // Here the leftmost part goes first, and a position is final once no part waiting to be
  // split holds it: the cumulative sum can follow the final positions and stop at the median.
  pendingRanges.clear();
  if (count >= 2) pendingRanges.emplace_back(1, count);
  double cumulative = 0.0;
  int32 previous = 0;  // the last position passed of nonzero probability
  for (int32 q = 1; q <= count; ++q) {
    while (!pendingRanges.empty() && pendingRanges.back().first <= q) {
      const auto [lo, hi] = pendingRanges.back();
      pendingRanges.pop_back();
      const auto [i, j] = splitRange(entries, lo, hi);
      if (i < hi) pendingRanges.emplace_back(i, hi);
      if (lo < j) pendingRanges.emplace_back(lo, j);
    }
    const double p = probability[static_cast<size_t>(entries[q].number)];
    if (p == 0.0) continue;
    cumulative = cumulative + p;
    if (cumulative > 0.5) {
      return previous == 0 ? entries[q].statistic
                           : (entries[previous].statistic + entries[q].statistic) * 0.5;
    }
    previous = q;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// The tables of one category k at one total score s, for every score v the category can take:
// the deviation v - E(s, k), the category's term of the profile statistic and whether v lies
// above E(s, k). A vector's deviations, statistic and
// type are then sums and look-ups of these, with the same operations in the same order as
// profileStatistic and profileType apply to one profile.
struct CategoryRow {
  const double* deviation;
  const double* term;
  const unsigned char* above;
};

// Fills the rows of categories 1..ncat for the scores 0..top: v - E(s, k), and the term and the
// side of the expectation of profile_statistic.h with n = categoryMaxScore(k).
void fillCategoryRows(int ncat, int top, std::span<const double> expected,
                      std::span<const int16> categoryMax, ScoreVectorWork& work,
                      std::array<CategoryRow, categoryArraySize>& rows) {
  const size_t size = static_cast<size_t>(top) + 1;
  for (int k = 1; k <= ncat; ++k) {
    std::vector<double>& deviation = work.categoryDeviation[k];
    if (deviation.size() < size) deviation.resize(size);
    const double e = expected[k];
    for (int v = 0; v <= top; ++v) deviation[v] = static_cast<double>(v) - e;
    rows[k].deviation = deviation.data();
    std::vector<double>& term = work.categoryTerm[k];
    std::vector<unsigned char>& above = work.categoryAbove[k];
    if (term.size() < size) term.resize(size);
    if (above.size() < size) above.resize(size);
    const double n = static_cast<double>(categoryMax[k]);
    for (int v = 0; v <= top; ++v) {
      term[v] = profileStatisticTerm(static_cast<double>(v), e, n);
      above[v] = liesAbove(static_cast<double>(v), e) ? 1 : 0;
    }
    rows[k].term = term.data();
    rows[k].above = above.data();
  }
}

// The profile type of three categories by (above 1) * 4 + (above 2) * 2 + (above 3), and of
// two categories by whether category 1 is above, tabulated from profileTypeFromAbove.
constexpr std::array<int16, 8> threeCategoryType = [] {
  std::array<int16, 8> types{};
  for (int a = 0; a < 8; ++a) {
    types[a] = profileTypeFromAbove(3, (a & 4) != 0, (a & 2) != 0, (a & 1) != 0);
  }
  return types;
}();
constexpr std::array<int16, 2> twoCategoryType = {profileTypeFromAbove(2, false, false, false),
                                                  profileTypeFromAbove(2, true, false, false)};

// One factor gamma(v) of a score vector's probability: the mantissa and, for scaled tables,
// the binary exponent.
template <bool Scaled>
struct Gamma {
  const double* mantissa;
  const int32* exponent;
  double m(int v) const { return mantissa[v]; }
  int32 e(int v) const { return Scaled ? exponent[v] : 0; }
};

template <bool Scaled>
Gamma<Scaled> gammaOf(const GammaTable& table) {
  return {table.mantissa.data(), Scaled ? table.exponent.data() : nullptr};
}

// The probability of a score vector from the product of its factors' mantissas, formed from
// left to right, and their exponent sum: the product divided by gammaAll(s), then, for scaled
// tables, multiplied by 2 to the exponent sum less gammaAll(s)'s exponent.
template <bool Scaled>
double weight(double product, int32 exponents, double total, int32 totalExponent) {
  double p = product / total;
  if constexpr (Scaled) p = timesPowerOfTwo(p, exponents - totalExponent);
  return p;
}

// Two doubles operated on together: each operation acts on both halves exactly as on one
// double alone.
using Pair = double __attribute__((vector_size(16)));

// The running sums of one total score: the covariance entries [1..pairCount] and the vectors
// stored so far.
struct Accumulator {
  std::array<double, pairArraySize> covariance{};
  int32 stored = 0;
};

// Stores vector number stored + 1 with its probability, statistic and type before the trivial
// shift; returns false, storing nothing, when the work arrays are full.
inline bool store(ScoreVectorWork& work, Accumulator& sums, double p, double statistic,
                  int16 type) {
  if (sums.stored == work.workSpaceSize()) return false;
  ++sums.stored;
  work.vectorProbability[sums.stored] = p;
  work.vectorStatistic[sums.stored] = statistic;
  work.vectorType[sums.stored] = type;
  return true;
}

// Enumerates the score vectors of total score s in lexicographic order, v(1) varying slowest,
// with their probabilities gammaIn(1)(v(1)) * ... * gammaIn(ncat)(v(ncat)) / gammaAll(s) (two
// categories: gammaIn(1)(v(1)) * gammaOut(1)(v(2)) / gammaAll(s)), adds each vector's
// d(b) * (d(a) * probability) to the covariance entries and stores it. Two or three
// categories. Returns false as soon as a vector does not fit in the work arrays. Requires
// 0 <= s <= itemSetMaxScore and the category rows of s.
template <int Ncat, bool Scaled>
bool enumerateScoreVectors(const SymmetricFunctionTables& set, int s,
                           const std::array<CategoryRow, categoryArraySize>& rows,
                           ScoreVectorWork& work, Accumulator& sums) {
  const Gamma<Scaled> all = gammaOf<Scaled>(set.gammaAll());
  const double total = all.m(s);
  const int32 totalExponent = all.e(s);
  const Gamma<Scaled> in1 = gammaOf<Scaled>(set.gammaIn(1));
  const CategoryRow r1 = rows[1];
  const CategoryRow r2 = rows[2];
  const int first = std::max(0, s - set.outsideMaxScore(1));
  const int last = std::min<int>(set.categoryMaxScore(1), s);
  // The covariance sums in local variables, which the compiler keeps in registers; they go to
  // `sums` at the end (or when the work arrays are full: the caller then drops them).
  double c1 = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0, c5 = 0.0, c6 = 0.0;
  const auto finish = [&] {
    sums.covariance = {0.0, c1, c2, c3, c4, c5, c6};
    return true;
  };

  if constexpr (Ncat == 2) {
    const Gamma<Scaled> out1 = gammaOf<Scaled>(set.gammaOut(1));
    for (int v1 = first; v1 <= last; ++v1) {
      const int v2 = s - v1;
      const double p =
          weight<Scaled>(in1.m(v1) * out1.m(v2), in1.e(v1) + out1.e(v2), total, totalExponent);
      const double d1 = r1.deviation[v1];
      const double d2 = r2.deviation[v2];
      const double t1 = d1 * p;
      const double t2 = d2 * p;
      c1 += d1 * t1;
      c2 += d1 * t2;
      c3 += d2 * t2;
      const double statistic = (0.0 + r1.term[v1]) + r2.term[v2];
      if (!store(work, sums, p, statistic, twoCategoryType[r1.above[v1]])) return false;
    }
    return finish();
  }

  const Gamma<Scaled> in2 = gammaOf<Scaled>(set.gammaIn(2));
  const Gamma<Scaled> in3 = gammaOf<Scaled>(set.gammaIn(3));
  const CategoryRow r3 = rows[3];
  const int max2 = set.categoryMaxScore(2);
  const int max3 = set.categoryMaxScore(3);

  // Three categories: six sums per vector, kept as three pairs so that each step of two sums is
  // one operation on a pair (the same multiplication and addition in each half as alone). Each
  // row of vectors with the same v(1) is checked against the room left as a whole: a row that
  // does not fit reports the overflow before its first vector, which is where the vector that
  // does not fit would report it, as nothing of a score counts once it overflows.
  Pair c12{0.0, 0.0}, c34{0.0, 0.0}, c56{0.0, 0.0};
  double* probability = work.vectorProbability.data();
  double* statistics = work.vectorStatistic.data();
  int16* types = work.vectorType.data();
  int32 stored = sums.stored;
  for (int v1 = first; v1 <= last; ++v1) {
    const int rest = s - v1;
    const double g1 = in1.m(v1);
    const int32 e1 = in1.e(v1);
    const double d1 = r1.deviation[v1];
    const double q1 = 0.0 + r1.term[v1];
    const int a1 = r1.above[v1] * 4;
    const Pair d11{d1, d1};
    const int from = std::max(0, rest - max3);
    const int to = std::min(max2, rest);
    if (to >= from && to - from + 1 > work.workSpaceSize() - stored) {
      sums.stored = stored;
      return false;
    }
    for (int v2 = from; v2 <= to; ++v2) {
      const int v3 = rest - v2;
      const double p = weight<Scaled>(g1 * in2.m(v2) * in3.m(v3), e1 + in2.e(v2) + in3.e(v3), total,
                                      totalExponent);
      const double d2 = r2.deviation[v2];
      const double d3 = r3.deviation[v3];
      const Pair t12 = Pair{d1, d2} * Pair{p, p};  // d1 * p, d2 * p
      const double t3 = d3 * p;
      c12 += d11 * t12;                        // (1,1) d1 * t1, (2,1) d1 * t2
      c34 += Pair{d2, d1} * Pair{t12[1], t3};  // (2,2) d2 * t2, (3,1) d1 * t3
      c56 += Pair{d2, d3} * Pair{t3, t3};      // (3,2) d2 * t3, (3,3) d3 * t3
      ++stored;
      probability[stored] = p;
      statistics[stored] = (q1 + r2.term[v2]) + r3.term[v3];
      types[stored] = threeCategoryType[a1 + r2.above[v2] * 2 + r3.above[v3]];
    }
  }
  sums.stored = stored;
  sums.covariance = {0.0, c12[0], c12[1], c34[0], c34[1], c56[0], c56[1]};
  return true;
}

template <bool Scaled>
bool enumerateScoreVectors(int ncat, const SymmetricFunctionTables& set, int s,
                           const std::array<CategoryRow, categoryArraySize>& rows,
                           ScoreVectorWork& work, Accumulator& sums) {
  switch (ncat) {
    case 2: return enumerateScoreVectors<2, Scaled>(set, s, rows, work, sums);
    default: return enumerateScoreVectors<3, Scaled>(set, s, rows, work, sums);
  }
}

// Returns the median statistic of the J stored vectors of one total score (see
// medianOfSorted). Leaves vectorOrder sorted up to the median.
double medianStatistic(ScoreVectorWork& work, int32 count) {
  for (int32 q = 1; q <= count; ++q) work.vectorOrder[q] = {work.vectorStatistic[q], q};
  return medianOfSorted(work.vectorOrder, count, work.vectorProbability, work.pendingRanges);
}

}  // namespace

bool conditionalProfileDistribution(const SymmetricFunctionTables& set, int lo, int hi,
                                    ScoreVectorWork& work, ConditionalTables& tables) {
  if (lo > hi) return false;
  const int ncat = set.ncat();
  if (tables.ncat() != ncat || tables.lo() != lo || tables.hi() != hi) {
    throw std::logic_error(
        "conditionalProfileDistribution needs expectedCategoryScores for the same range first");
  }
  if (ncat == maxCategories && !set.hasPairTables()) {
    throw std::logic_error("conditionalProfileDistribution of four categories needs gammaPair");
  }
  const int pairCount = tables.pairCount();
  const int typeCount = tables.profileTypeCount();
  const std::span<const int16> categoryMax = set.categoryMaxScores();
  const GammaTable& gammaAll = set.gammaAll();

  // Start afresh, so that a call repeated after an overflow equals a single call.
  for (int s = lo; s <= hi; ++s) {
    for (int m = 1; m <= pairCount; ++m) tables.W(m, s) = 0.0;
    for (int t = 1; t <= typeCount; ++t) tables.P(s, t) = 0.0;
    tables.C(s) = std::numeric_limits<double>::quiet_NaN();
  }

  std::array<CategoryRow, categoryArraySize> rows{};
  for (int s = lo; s <= hi; ++s) {
    if (s < 0 || s > set.itemSetMaxScore() || gammaAll.mantissa[s] <= 0.0) continue;
    if (ncat == maxCategories) {
      // Four categories have neither median nor types: their covariances need no vectors.
      fourCategoryCovariances(set, s, tables);
      continue;
    }
    fillCategoryRows(ncat, s, tables.expectedRow(s), categoryMax, work, rows);
    Accumulator sums;
    const bool complete = set.scaled()
                              ? enumerateScoreVectors<true>(ncat, set, s, rows, work, sums)
                              : enumerateScoreVectors<false>(ncat, set, s, rows, work, sums);
    if (!complete) return true;
    for (int m = 1; m <= pairCount; ++m) tables.W(m, s) = sums.covariance[m];
    const int32 stored = sums.stored;
    if (stored == 0) continue;

    const double median = medianStatistic(work, stored);
    tables.C(s) = median;
    for (int32 q = 1; q <= stored; ++q) {
      const int t = finalProfileType(ncat, work.vectorType[q], work.vectorStatistic[q], median);
      tables.P(s, t) += work.vectorProbability[q];
    }
  }
  return false;
}
