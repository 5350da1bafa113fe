// The mixture of the score-vector distributions of several abilities, and the tables that
// follow from it.
#include "conditional/score_vector_mixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "conditional/kernel_failure.h"
#include "conditional/profile_statistic.h"

// Accumulates, for one total score, a weighted sum of P(v | s) over abilities, then turns it into
// expectations, covariances, the median statistic and type probabilities. abilityNodeOf lays one
// ability's tables out as plain arrays; start counts the vectors and zeroes the sums; add or
// addToEach brings in nodes, with scale allowed in between; finish divides by the weight sum and
// derives the tables. Sums are stored by vector number alone, so forEachVector and forEachProduct
// must walk the vectors in the same order. finish normalizes the sums in place, so a new start
// must come before further nodes are added.
double AbilityNode::logGammaAll(int s) const {
  if (!(all[s] > 0.0)) return -std::numeric_limits<double>::infinity();
  // The value is mantissa * 2^exponent, so its log is a sum: mantissa 0.5 with exponent 3 gives
  // log(0.5) + 3 log 2 = log 4.
  return std::log(all[s]) + (scaled ? allExponent[s] * std::log(2.0) : 0.0);
}

// The node only points into `tables` for its mantissas, so `tables` must outlive it too.
AbilityNode abilityNodeOf(const SymmetricFunctionTables& tables, std::vector<double>& exponents) {
  AbilityNode node;
  node.ability = tables.ability();
  node.meanDiscrimination = tables.meanDiscrimination();
  node.logNormalizer = tables.logNormalizer();
  node.scaled = tables.scaled();
  node.all = tables.gammaAll().mantissa.data();
  for (int k = 1; k <= tables.ncat(); ++k) node.in[k] = tables.gammaIn(k).mantissa.data();
  if (!node.scaled) return node;
  exponents.clear();
  size_t size = tables.gammaAll().size();
  for (int k = 1; k <= tables.ncat(); ++k) size += tables.gammaIn(k).size();
  // Reserving the full size first is essential: append hands out pointers into `exponents`, and a
  // reallocation during a later append would leave the earlier ones dangling.
  exponents.reserve(size);
  const auto append = [&](const GammaTable& table) {
    const double* at = exponents.data() + exponents.size();
    for (const int32 e : table.exponent) exponents.push_back(e);
    return at;
  };
  node.allExponent = append(tables.gammaAll());
  for (int k = 1; k <= tables.ncat(); ++k) node.inExponent[k] = append(tables.gammaIn(k));
  return node;
}

template <int Ncat, class Visit>
void ScoreVectorMixture::forEachVector(Visit visit) const {
  // Category k takes every score that leaves the later categories a score they can reach; the
  // last category takes what is left.
  std::array<int, categoryArraySize> v{};
  int32 number = 0;
  const int s = s_;
  const int max1 = max_[1], max2 = max_[2];
  const int max3 = Ncat >= 3 ? max_[3] : 0;
  const int max4 = Ncat >= 4 ? max_[4] : 0;
  const int after1 = max2 + max3 + max4;
  if (s < 0 || s > max1 + after1) return;
  // With maxima 2, 2, 2 and s = 3, v(1) runs from 0 to 2; for v(1) = 0 the rest is 3, so v(2)
  // starts at 1 because category 3 can take only 2. The seven vectors run from (0,1,2) to (2,1,0).
  for (v[1] = std::max(0, s - after1); v[1] <= std::min(max1, s); ++v[1]) {
    const int rest1 = s - v[1];
    if constexpr (Ncat == 2) {
      v[2] = rest1;
      visit(++number, v);
    } else {
      for (v[2] = std::max(0, rest1 - max3 - max4); v[2] <= std::min(max2, rest1); ++v[2]) {
        const int rest2 = rest1 - v[2];
        if constexpr (Ncat == 3) {
          v[3] = rest2;
          visit(++number, v);
        } else {
          for (v[3] = std::max(0, rest2 - max4); v[3] <= std::min(max3, rest2); ++v[3]) {
            v[4] = rest2 - v[3];
            visit(++number, v);
          }
        }
      }
    }
  }
}

void ScoreVectorMixture::start(int ncat, std::span<const int16> categoryMax, int s) {
  ncat_ = ncat;
  s_ = s;
  // Clears what an earlier start with more categories left behind; addToEach compares the whole
  // arrays.
  max_.fill(0);
  for (int k = 1; k <= ncat; ++k) max_[k] = categoryMax[k];
  count_ = 0;
  weightSum_ = 0.0;
  // The number of vectors: the counts of the scores of the first categories that leave the
  // others a reachable score.
  const auto counted = [&](auto visit) {
    switch (ncat) {
      case 2: forEachVector<2>(visit); break;
      case 3: forEachVector<3>(visit); break;
      default: forEachVector<4>(visit); break;
    }
  };
  // Numbers run from 1 without gaps, so the last one visited is the count; it stays 0 when s is
  // out of reach.
  counted([&](int32 number, const auto&) { count_ = number; });
  try {
    const size_t entries = static_cast<size_t>(count_) + 1;
    // Entry 0 is unused. assign rather than resize, because the nodes are added onto these entries
    // and old sums must go.
    probability_.assign(entries, 0.0);
    if (ncat <= 3) {
      // Old values may remain here: finishWith writes each entry before reading it.
      statistic_.resize(entries);
      type_.resize(entries);
      order_.resize(entries);
      pendingRanges_.reserve(entries / 2 + 1);
    }
  } catch (const std::bad_alloc&) {
    throw KernelFailure(KernelFault::scoreVectorsMemory, count_);
  }
}

namespace {

// Calls accumulate(j, product, exponents) for every score vector j of total score s in the order
// of forEachVector: product the categories' mantissas multiplied from left to right, exponents
// the sum of their binary exponents (0 unless Scaled).
template <bool Scaled, class Accumulate>
void forEachProduct(const AbilityNode& node, int ncat, int s, std::span<const int16> max,
                    Accumulate accumulate) {
  const double* g[categoryArraySize] = {};
  const double* ge[categoryArraySize] = {};
  for (int k = 1; k <= ncat; ++k) {
    g[k] = node.in[k];
    ge[k] = Scaled ? node.inExponent[k] : nullptr;
  }
  const auto e = [&](int k, int v) { return Scaled ? static_cast<int32>(ge[k][v]) : 0; };
  const int max1 = max[1], max2 = max[2];
  const int max3 = ncat >= 3 ? max[3] : 0;
  const int max4 = ncat >= 4 ? max[4] : 0;
  int32 j = 0;
  // The bounds repeat those of forEachVector, since j indexes the sums that finish later reads by
  // that method's numbers.
  for (int v1 = std::max(0, s - max2 - max3 - max4); v1 <= std::min(max1, s); ++v1) {
    const int rest1 = s - v1;
    const double g1 = g[1][v1];
    const int32 e1 = Scaled ? e(1, v1) : 0;
    if (ncat == 2) {
      accumulate(++j, g1 * g[2][rest1], Scaled ? e1 + e(2, rest1) : 0);
      continue;
    }
    for (int v2 = std::max(0, rest1 - max3 - max4); v2 <= std::min(max2, rest1); ++v2) {
      const int rest2 = rest1 - v2;
      const double g12 = g1 * g[2][v2];
      const int32 e12 = Scaled ? e1 + e(2, v2) : 0;
      if (ncat == 3) {
        accumulate(++j, g12 * g[3][rest2], Scaled ? e12 + e(3, rest2) : 0);
        continue;
      }
      for (int v3 = std::max(0, rest2 - max4); v3 <= std::min(max3, rest2); ++v3) {
        const int v4 = rest2 - v3;
        accumulate(++j, g12 * g[3][v3] * g[4][v4], Scaled ? e12 + e(3, v3) + e(4, v4) : 0);
      }
    }
  }
}

// weight * P(v | s) of one node from the vector's product: times weight / gammaAll(s), for
// scaled tables multiplied by 2 to the exponents as well.
template <bool Scaled>
double weightedProbability(double product, int32 exponents, double factor, int32 totalExponent) {
  double p = product * factor;
  // The factor holds only gammaAll's mantissa, so its exponent is taken off here: product 0.375,
  // gammaAll mantissa 0.75 and weight 1 give 0.5, and exponents 5 against 6 halve that to 0.25.
  if constexpr (Scaled) p = timesPowerOfTwo(p, exponents - totalExponent);
  return p;
}

// Adds weight * P(v | s) of one node to probability[1..] of each of `count` mixtures, the
// products of the tables taken once for all of them.
template <bool Scaled>
void addNode(const AbilityNode& node, int ncat, int s, std::span<const int16> max, int count,
             const double* weights, double* const* probabilities) {
  const double total = node.all[s];
  const int32 totalExponent = Scaled ? static_cast<int32>(node.allExponent[s]) : 0;
  if (count == 1) {
    // One division per node instead of one per vector. The branch for several mixtures forms its
    // factors in the same way, so both give the same sums.
    const double factor = weights[0] / total;
    double* probability = probabilities[0];
    forEachProduct<Scaled>(node, ncat, s, max, [&](int32 j, double product, int32 exponents) {
      probability[j] += weightedProbability<Scaled>(product, exponents, factor, totalExponent);
    });
    return;
  }
  std::array<double, ScoreVectorMixture::mostAddedAtOnce> factors{};
  for (int m = 0; m < count; ++m) factors[static_cast<size_t>(m)] = weights[m] / total;
  forEachProduct<Scaled>(node, ncat, s, max, [&](int32 j, double product, int32 exponents) {
    for (int m = 0; m < count; ++m) {
      probabilities[m][j] += weightedProbability<Scaled>(
          product, exponents, factors[static_cast<size_t>(m)], totalExponent);
    }
  });
}

}  // namespace

void ScoreVectorMixture::add(const AbilityNode& node, double weight) {
  ScoreVectorMixture* self = this;
  addToEach(node, std::span<ScoreVectorMixture* const>(&self, 1),
            std::span<const double>(&weight, 1));
}

void ScoreVectorMixture::addToEach(const AbilityNode& node,
                                   std::span<ScoreVectorMixture* const> mixtures,
                                   std::span<const double> weights) {
  if (mixtures.empty()) return;
  if (mixtures.size() > mostAddedAtOnce || weights.size() != mixtures.size()) {
    throw std::logic_error("ScoreVectorMixture::addToEach: too many mixtures or weights");
  }
  const ScoreVectorMixture& first = *mixtures[0];
  // The count is tested first because s may lie outside gammaAll when there are no vectors.
  // Returning before the weight is added keeps a node that cannot produce s out of the denominator
  // as well.
  if (first.count_ == 0 || !(node.all[first.s_] > 0.0)) return;
  std::array<double*, mostAddedAtOnce> probabilities{};
  for (size_t m = 0; m < mixtures.size(); ++m) {
    ScoreVectorMixture& mixture = *mixtures[m];
    if (mixture.s_ != first.s_ || mixture.ncat_ != first.ncat_ || mixture.max_ != first.max_) {
      throw std::logic_error("ScoreVectorMixture::addToEach: the mixtures were started unalike");
    }
    mixture.weightSum_ += weights[m];
    probabilities[m] = mixture.probability_.data();
  }
  const int count = static_cast<int>(mixtures.size());
  if (node.scaled) {
    addNode<true>(node, first.ncat_, first.s_, first.max_, count, weights.data(),
                  probabilities.data());
  } else {
    addNode<false>(node, first.ncat_, first.s_, first.max_, count, weights.data(),
                   probabilities.data());
  }
}

// Sums and weight sum shrink together, so their ratio in finish is unchanged; weights added
// afterwards must be on the new scale.
void ScoreVectorMixture::scale(double factor) {
  weightSum_ *= factor;
  for (int32 j = 1; j <= count_; ++j) probability_[j] *= factor;
}

void ScoreVectorMixture::finish(ConditionalTables& tables) {
  tables.reshape(ncat_, s_, s_);
  if (count_ == 0) {
    // A mean score cannot be negative, so -1 marks a total score that no vector produces.
    for (int k = 1; k <= ncat_; ++k) tables.E(s_, k) = -1.0;
    return;
  }
  // Weights 1 and 3 with probabilities 0.2 and 0.6 have summed to 2.0, and dividing by 4 gives
  // 0.5. The weight sum must not be 0 here.
  for (int32 j = 1; j <= count_; ++j) probability_[j] /= weightSum_;
  switch (ncat_) {
    case 2: finishWith<2>(tables); break;
    case 3: finishWith<3>(tables); break;
    default: finishWith<4>(tables); break;
  }
}

template <int Ncat>
void ScoreVectorMixture::finishWith(ConditionalTables& tables) {
  constexpr int ncat = Ncat;
  const int s = s_;
  const double* probability = probability_.data();

  // E(s, k): the mean of v(k) under the mixture, summed in vector order.
  std::array<double, categoryArraySize> e{};
  // This pass must be complete before the tables below are built, as deviations, terms and sides
  // are all taken against the final E.
  forEachVector<Ncat>([&](int32 j, const auto& v) {
    for (int k = 1; k <= ncat; ++k) e[k] += static_cast<double>(v[k]) * probability[j];
  });
  for (int k = 1; k <= ncat; ++k) tables.E(s, k) = e[k];

  // W about E; each vector's statistic and type against E, from the tables of every category's
  // deviations, statistic terms (profileStatisticTerm) and sides (liesAbove) per score.
  const int pairs = tables.pairCount();
  const bool classified = tables.profileTypeCount() > 0;
  std::array<const double*, categoryArraySize> deviation{};
  std::array<const double*, categoryArraySize> term{};
  std::array<const unsigned char*, categoryArraySize> above{};
  for (int k = 1; k <= ncat; ++k) {
    const size_t size = static_cast<size_t>(max_[k]) + 1;
    deviation_[k].resize(size);
    term_[k].resize(size);
    above_[k].resize(size);
    const double n = static_cast<double>(max_[k]);
    for (size_t v = 0; v < size; ++v) {
      const double x = static_cast<double>(v);
      // These values depend only on category and score, so the vector loop can look them up: E =
      // 1.25 gives deviations -1.25, -0.25, 0.75 for scores 0 to 2.
      deviation_[k][v] = x - e[k];
      term_[k][v] = profileStatisticTerm(x, e[k], n);
      above_[k][v] = liesAbove(x, e[k]) ? 1 : 0;
    }
    deviation[k] = deviation_[k].data();
    term[k] = term_[k].data();
    above[k] = above_[k].data();
  }
  std::array<double, pairArraySize> w{};
  forEachVector<Ncat>([&](int32 j, const auto& v) {
    const double p = probability[j];
    std::array<double, categoryArraySize> d{};
    for (int k = 1; k <= ncat; ++k) d[k] = deviation[k][v[k]];
    int m = 0;
    for (int a = 1; a <= ncat; ++a) {
      const double t = d[a] * p;
      // m walks the lower triangle row by row, (1,1), (2,1), (2,2), (3,1) and so on, so pair (a,
      // b) lands at a(a-1)/2 + b; (3,2) is entry 5.
      for (int b = 1; b <= a; ++b) w[++m] += d[b] * t;
    }
    // Leaves only this visit. start gives statistic_ and type_ no room for four categories, so
    // nothing below may run for them.
    if constexpr (Ncat == 4) return;
    double q = 0.0;
    for (int k = 1; k <= ncat; ++k) q = q + term[k][v[k]];
    statistic_[j] = q;
    type_[j] = profileTypeFromAbove(ncat, above[1][v[1]] != 0, above[2][v[2]] != 0,
                                    Ncat == 3 && above[3][v[3]] != 0);
  });
  for (int m = 1; m <= pairs; ++m) tables.W(m, s) = w[m];
  if (!classified) return;

  // The vector number travels with its statistic, so medianOfSorted can find the probability after
  // exchanging entries, while statistic_ and type_ stay in vector order.
  for (int32 j = 1; j <= count_; ++j) order_[j] = {statistic_[j], j};
  // Statistics 1, 2, 4 with probabilities 0.25, 0.25, 0.5 accumulate to 0.25, 0.5 and 1.0; only
  // the third exceeds 0.5, so the median is (2 + 4) / 2 = 3.
  const double median = medianOfSorted(order_, count_, probability_, pendingRanges_);
  tables.C(s) = median;
  for (int32 j = 1; j <= count_; ++j) {
    // The final type depends on the median, which is why it is settled in a separate loop after
    // all statistics are known.
    tables.P(s, finalProfileType(ncat, type_[j], statistic_[j], median)) += probability[j];
  }
}
