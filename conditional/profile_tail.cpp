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

// Whether b, below a, still counts as the same value of the statistic as a.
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

}  // namespace

double ProfileTail::probabilityAtLeast(double q) const {
  if (undefined || std::isnan(q)) return std::numeric_limits<double>::quiet_NaN();
  // The levels descend: the last one that is at least q, within the tolerance.
  size_t lo = 0;
  size_t hi = level.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (level[mid] >= q || sameLevel(q, level[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? 0.0 : tail[lo - 1];
}

double ProfileTail::shareBelow(double alpha) const {
  if (undefined) return std::numeric_limits<double>::quiet_NaN();
  double share = 0.0;
  double above = 0.0;  // the tail of the level before
  for (size_t i = 0; i < level.size() && tail[i] < alpha; ++i) {
    share += tail[i] - above;
    above = tail[i];
  }
  return share;
}

void profileTailDistribution(const SymmetricFunctionTables& set, int s,
                             std::span<const double> expected, ProfileTailWork& work,
                             ProfileTail& tail) {
  const int ncat = set.ncat();
  const std::span<const int16> categoryMax = set.categoryMaxScores();
  const Factor all = factorOf(set.gammaAll(), s);
  work.vectors.clear();
  std::array<int16, categoryArraySize> v{};
  const auto add = [&](double product, int32 exponents) {
    const double p = timesPowerOfTwo(product / all.mantissa, exponents - all.exponent);
    if (!(p > 0.0)) return;
    work.vectors.emplace_back(profileStatistic(ncat, v, expected, categoryMax), p);
  };

  const int first = std::max(0, s - set.outsideMaxScore(1));
  const int last = std::min<int>(categoryMax[1], s);
  for (int v1 = first; v1 <= last; ++v1) {
    v[1] = static_cast<int16>(v1);
    const Factor f1 = factorOf(set.gammaIn(1), v1);
    const int rest = s - v1;
    if (ncat == 2) {
      v[2] = static_cast<int16>(rest);
      const Factor f2 = factorOf(set.gammaOut(1), rest);
      add(f1.mantissa * f2.mantissa, f1.exponent + f2.exponent);
      continue;
    }
    const int from = std::max(0, rest - categoryMax[3]);
    const int to = std::min<int>(categoryMax[2], rest);
    for (int v2 = from; v2 <= to; ++v2) {
      v[2] = static_cast<int16>(v2);
      v[3] = static_cast<int16>(rest - v2);
      const Factor f2 = factorOf(set.gammaIn(2), v2);
      const Factor f3 = factorOf(set.gammaIn(3), rest - v2);
      add(f1.mantissa * f2.mantissa * f3.mantissa, f1.exponent + f2.exponent + f3.exponent);
    }
  }

  profileTailOfVectors(work.vectors, tail);
}

void profileTailOfVectors(std::vector<std::pair<double, double>>& vectors, ProfileTail& tail) {
  std::erase_if(vectors, [](const auto& vector) { return !(vector.second > 0.0); });
  tail.level.clear();
  tail.tail.clear();
  tail.undefined = std::any_of(vectors.begin(), vectors.end(),
                               [](const auto& vector) { return std::isnan(vector.first); });
  if (tail.undefined) return;
  // From the largest statistic down; ties in probability order, so that the sums do not depend
  // on the order of enumeration.
  std::sort(vectors.begin(), vectors.end(), [](const auto& a, const auto& b) { return a > b; });
  double total = 0.0;
  for (const auto& vector : vectors) total += vector.second;
  double cumulative = 0.0;
  for (const auto& [statistic, p] : vectors) {
    cumulative += p / total;
    if (!tail.level.empty() && sameLevel(tail.level.back(), statistic)) {
      tail.tail.back() = cumulative;
    } else {
      tail.level.push_back(statistic);
      tail.tail.push_back(cumulative);
    }
  }
  // The sum of all reaches 1 up to rounding; the last tail is 1 exactly.
  if (!tail.tail.empty()) tail.tail.back() = 1.0;
}
