// The tail probabilities of the profile statistic of one total score, by enumeration of its
// score vectors.
#include "conditional/profile_tail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "conditional/category_counts.h"
#include "conditional/profile_statistic.h"

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Whether b, at most a, still counts as the same value of the statistic as a.
bool sameLevel(double a, double b) { return a - b <= profileTieTolerance * std::max(1.0, a); }

// gamma(v) of `table` as a mantissa and a binary exponent.
struct Factor {
  double mantissa;
  int32 exponent;
};

Factor factorOf(const GammaTable& table, int v) {
  return {table.mantissa[static_cast<size_t>(v)],
          table.scaled ? table.exponent[static_cast<size_t>(v)] : 0};
}

void finish(ScoreVectorStatistics& out) {
  out.total = 0.0;
  out.undefined = false;
  for (const auto& [statistic, p] : out.vectors) {
    out.total += p;
    out.undefined = out.undefined || std::isnan(statistic);
  }
}

// Returns a statistic t, one of the vectors', such that the vectors with a statistic of t and
// more weigh at least `target`, found by selection: the parts above a pivot are weighed, and
// only the part that holds the threshold is split again. The smallest statistic when even all
// together weigh less. Reorders `v`.
double weightedThreshold(std::vector<std::pair<double, double>>& v, double target) {
  size_t lo = 0;
  size_t hi = v.size();
  double above = 0.0;  // the weight of the vectors before lo, all above the part lo..hi
  const auto weight = [&](size_t from, size_t to) {
    double w = 0.0;
    for (size_t i = from; i < to; ++i) w += v[i].second;
    return w;
  };
  while (hi - lo > 16) {
    const double a = v[lo].first;
    const double b = v[(lo + hi) / 2].first;
    const double c = v[hi - 1].first;
    const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto last = v.begin() + static_cast<std::ptrdiff_t>(hi);
    const auto greater =
        std::partition(first, last, [&](const auto& x) { return x.first > pivot; });
    const auto equal =
        std::partition(greater, last, [&](const auto& x) { return x.first == pivot; });
    const size_t g = static_cast<size_t>(greater - v.begin());
    const size_t e = static_cast<size_t>(equal - v.begin());
    const double wg = weight(lo, g);
    if (above + wg >= target) {
      hi = g;
      continue;
    }
    const double we = weight(g, e);
    if (above + wg + we >= target) return pivot;
    above += wg + we;
    lo = e;
  }
  std::sort(v.begin() + static_cast<std::ptrdiff_t>(lo),
            v.begin() + static_cast<std::ptrdiff_t>(hi),
            [](const auto& a, const auto& b) { return a > b; });
  for (size_t i = lo; i < hi; ++i) {
    above += v[i].second;
    if (above >= target) return v[i].first;
  }
  double smallest = std::numeric_limits<double>::infinity();
  for (const auto& x : v) smallest = std::min(smallest, x.first);
  return smallest;
}

}  // namespace

void scoreVectorStatistics(const SymmetricFunctionTables& set, int s,
                           std::span<const double> expected, ScoreVectorStatistics& out) {
  const int ncat = set.ncat();
  const std::span<const int16> categoryMax = set.categoryMaxScores();
  const Factor all = factorOf(set.gammaAll(), s);
  out.vectors.clear();
  // Each category's term of the statistic per score, so that a vector's statistic is the sum
  // of its categories' terms, added as profileStatistic adds them.
  for (int k = 1; k <= ncat; ++k) {
    std::vector<double>& terms = out.terms[static_cast<size_t>(k)];
    terms.resize(static_cast<size_t>(categoryMax[k]) + 1);
    const double n = static_cast<double>(categoryMax[k]);
    for (int x = 0; x <= categoryMax[k]; ++x) {
      terms[static_cast<size_t>(x)] = profileStatisticTerm(static_cast<double>(x), expected[k], n);
    }
  }
  const double* t1 = out.terms[1].data();
  const double* t2 = out.terms[2].data();
  const double* t3 = ncat == 3 ? out.terms[3].data() : nullptr;
  const auto add = [&](double product, int32 exponents, double statistic) {
    const double p = timesPowerOfTwo(product / all.mantissa, exponents - all.exponent);
    if (!(p > 0.0)) return;
    out.vectors.emplace_back(statistic, p);
  };

  const int first = std::max(0, s - set.outsideMaxScore(1));
  const int last = std::min<int>(categoryMax[1], s);
  for (int v1 = first; v1 <= last; ++v1) {
    const Factor f1 = factorOf(set.gammaIn(1), v1);
    const int rest = s - v1;
    const double q1 = 0.0 + t1[v1];
    if (ncat == 2) {
      const Factor f2 = factorOf(set.gammaOut(1), rest);
      add(f1.mantissa * f2.mantissa, f1.exponent + f2.exponent, q1 + t2[rest]);
      continue;
    }
    const int from = std::max(0, rest - categoryMax[3]);
    const int to = std::min<int>(categoryMax[2], rest);
    for (int v2 = from; v2 <= to; ++v2) {
      const Factor f2 = factorOf(set.gammaIn(2), v2);
      const Factor f3 = factorOf(set.gammaIn(3), rest - v2);
      add(f1.mantissa * f2.mantissa * f3.mantissa, f1.exponent + f2.exponent + f3.exponent,
          (q1 + t2[v2]) + t3[rest - v2]);
    }
  }
  finish(out);
}

void takeScoreVectors(std::span<const std::pair<double, double>> vectors,
                      ScoreVectorStatistics& out) {
  out.vectors.clear();
  for (const auto& vector : vectors) {
    if (vector.second > 0.0) out.vectors.push_back(vector);
  }
  finish(out);
}

double tailProbability(const ScoreVectorStatistics& statistics, double q) {
  if (statistics.undefined || std::isnan(q)) return notANumber;
  double p = 0.0;
  for (const auto& [statistic, probability] : statistics.vectors) {
    if (statistic >= q || sameLevel(q, statistic)) p += probability / statistics.total;
  }
  // The sum of all the quotients can pass 1 by a rounding.
  return std::min(p, 1.0);
}

double shareBelow(ScoreVectorStatistics& statistics, double alpha) {
  if (statistics.undefined) return notANumber;
  if (statistics.vectors.empty()) return 0.0;
  // The tail P(Q >= x - tolerance) falls as x grows, so the vectors whose tail is below alpha
  // are those above a cutoff: above the statistic t at which the weight from the top first
  // reaches alpha by more than the tolerance (the weight of those above t is below alpha, that
  // of t and above is not).
  const double threshold = weightedThreshold(statistics.vectors, alpha * statistics.total);
  double share = 0.0;
  for (const auto& [statistic, p] : statistics.vectors) {
    if (statistic > threshold && !sameLevel(statistic, threshold)) share += p / statistics.total;
  }
  return std::min(share, 1.0);
}
