// Reference values for the conditional tables, computed independently of the program and in
// long double: the weight of every score vector comes either from a brute-force enumeration of
// all response patterns (small item sets) or from the generating polynomial of each category
// (larger ones), and the expectations, covariances, median statistic and type probabilities
// follow from their definitions.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "conditional/category_counts.h"
#include "support/item_fixture.h"

using OracleVector = std::array<int, categoryArraySize>;  // v[1..ncat]; entry 0 unused

// The items of categorization 1 of a fixture, seen as score vectors with weights.
struct OracleItemSet {
  int ncat = 0;
  std::array<int, categoryArraySize> categoryMax{};  // [1..ncat]
  int maxScore = 0;
  // Sum, over the response patterns with category scores v, of the product of the parameters.
  std::function<long double(const OracleVector&)> weight;
};

namespace oracle_detail {

inline std::vector<const FixtureItem*> itemsInCategorization(const std::vector<FixtureItem>& items,
                                                             const std::set<int>& excluded) {
  std::vector<const FixtureItem*> kept;
  for (size_t i = 0; i < items.size(); ++i) {
    if (excluded.count(static_cast<int>(i) + 1) == 0 && items[i].categories[0] > 0) {
      kept.push_back(&items[i]);
    }
  }
  return kept;
}

inline void setMaxima(OracleItemSet& set, const std::vector<const FixtureItem*>& items) {
  for (const FixtureItem* item : items) {
    const int top = item->weight * static_cast<int>(item->params.size());
    set.categoryMax[item->categories[0]] += top;
    set.maxScore += top;
  }
}

}  // namespace oracle_detail

// Every response pattern of the items (without the excluded item numbers) enumerated one by
// one. Only for a few items.
inline OracleItemSet bruteForceItemSet(const std::vector<FixtureItem>& all, int ncat,
                                       const std::set<int>& excluded = {}) {
  const auto items = oracle_detail::itemsInCategorization(all, excluded);
  OracleItemSet set;
  set.ncat = ncat;
  oracle_detail::setMaxima(set, items);
  auto weights = std::make_shared<std::map<OracleVector, long double>>();
  std::vector<int> pattern(items.size(), 0);
  for (;;) {
    OracleVector v{};
    long double product = 1.0L;
    for (size_t i = 0; i < items.size(); ++i) {
      if (pattern[i] > 0) {
        v[items[i]->categories[0]] += items[i]->weight * pattern[i];
        product *= items[i]->params[pattern[i] - 1];
      }
    }
    (*weights)[v] += product;
    size_t i = 0;  // next pattern, like an odometer
    while (i < items.size() && pattern[i] == static_cast<int>(items[i]->params.size())) {
      pattern[i++] = 0;
    }
    if (i == items.size()) break;
    ++pattern[i];
  }
  set.weight = [weights](const OracleVector& v) {
    const auto found = weights->find(v);
    return found == weights->end() ? 0.0L : found->second;
  };
  return set;
}

// The weight of a score vector as the product of the categories' generating polynomials, each
// the product of its items' polynomials 1 + p(1) z^w + ... + p(m) z^(w m).
inline OracleItemSet polynomialItemSet(const std::vector<FixtureItem>& all, int ncat) {
  const auto items = oracle_detail::itemsInCategorization(all, {});
  OracleItemSet set;
  set.ncat = ncat;
  oracle_detail::setMaxima(set, items);
  auto polynomials = std::make_shared<std::array<std::vector<long double>, categoryArraySize>>();
  for (int k = 1; k <= ncat; ++k) (*polynomials)[k] = {1.0L};
  for (const FixtureItem* item : items) {
    std::vector<long double>& poly = (*polynomials)[item->categories[0]];
    std::vector<long double> product(poly.size() + item->weight * item->params.size(), 0.0L);
    for (size_t u = 0; u < poly.size(); ++u) {
      product[u] += poly[u];
      for (size_t x = 1; x <= item->params.size(); ++x) {
        product[u + item->weight * x] += poly[u] * item->params[x - 1];
      }
    }
    poly = std::move(product);
  }
  set.weight = [polynomials, ncat](const OracleVector& v) {
    long double product = 1.0L;
    for (int k = 1; k <= ncat; ++k) product *= (*polynomials)[k][v[k]];
    return product;
  };
  return set;
}

// Reference values for one total score.
struct OracleScore {
  long double gammaAll = 0.0L;
  std::array<long double, categoryArraySize> E{};  // [1..ncat]
  std::array<long double, pairArraySize> W{};      // [1..pairCount], pairs numbered row by row
  // C and P are comparable only when no category's score is fixed by s (otherwise the
  // statistic divides 0 by 0, or rounding noise by rounding noise).
  bool classified = false;
  long double C = std::numeric_limits<long double>::quiet_NaN();
  std::array<long double, profileTypeArraySize> P{};  // [1..profileTypeCount]
};

// All score vectors of total score s, in no particular order.
inline std::vector<OracleVector> oracleScoreVectors(const OracleItemSet& set, int s) {
  std::vector<OracleVector> vectors;
  OracleVector v{};
  // beyond[k]: the largest score of the categories after k, which bounds v(k) from below.
  std::array<int, categoryArraySize + 1> beyond{};
  for (int k = set.ncat - 1; k >= 1; --k) beyond[k] = beyond[k + 1] + set.categoryMax[k + 1];
  std::function<void(int, int)> choose = [&](int k, int left) {
    if (k == set.ncat) {
      if (left <= set.categoryMax[k]) {
        v[k] = left;
        vectors.push_back(v);
      }
      return;
    }
    for (int x = std::max(0, left - beyond[k]); x <= std::min(left, set.categoryMax[k]); ++x) {
      v[k] = x;
      choose(k + 1, left - x);
    }
  };
  if (s >= 0) choose(1, s);
  return vectors;
}

// The type from the set of categories strictly above their expectation.
inline int oracleType(int ncat, const std::array<bool, categoryArraySize>& above) {
  if (ncat == 2) return above[1] ? 1 : 2;
  const int pattern = (above[1] ? 1 : 0) + (above[2] ? 2 : 0) + (above[3] ? 4 : 0);
  // index: {} {1} {2} {1,2} {3} {1,3} {2,3} {1,2,3}
  static constexpr int types[8] = {3, 1, 2, 6, 3, 5, 4, 6};
  return types[pattern];
}

// Reference values of total score s; C and P only when `classify` (they take most of the
// time).
inline OracleScore oracleScore(const OracleItemSet& set, int s, bool classify = true) {
  const int ncat = set.ncat;
  OracleScore result;
  const std::vector<OracleVector> vectors = oracleScoreVectors(set, s);
  std::vector<long double> weights;
  for (const OracleVector& v : vectors) weights.push_back(set.weight(v));
  for (long double w : weights) result.gammaAll += w;
  if (result.gammaAll <= 0.0L) return result;

  std::vector<long double> probability;
  for (long double w : weights) probability.push_back(w / result.gammaAll);
  for (size_t q = 0; q < vectors.size(); ++q) {
    for (int k = 1; k <= ncat; ++k) result.E[k] += vectors[q][k] * probability[q];
  }
  for (size_t q = 0; q < vectors.size(); ++q) {
    int m = 0;
    for (int a = 1; a <= ncat; ++a) {
      for (int b = 1; b <= a; ++b) {
        result.W[++m] +=
            (vectors[q][a] - result.E[a]) * (vectors[q][b] - result.E[b]) * probability[q];
      }
    }
  }
  if (ncat > 3 || !classify) return result;

  result.classified = true;
  for (int k = 1; k <= ncat; ++k) {
    std::set<int> values;
    for (size_t q = 0; q < vectors.size(); ++q) {
      if (weights[q] > 0.0L) values.insert(vectors[q][k]);
    }
    if (values.size() < 2) result.classified = false;
  }
  if (!result.classified) return result;

  // Statistic: squared deviations divided by the variance of a binomial count with the
  // category's maximum as trials and its expectation as mean.
  std::vector<long double> statistic;
  for (const OracleVector& v : vectors) {
    long double q = 0.0L;
    for (int k = 1; k <= ncat; ++k) {
      const long double n = set.categoryMax[k];
      const long double e = result.E[k];
      q += (v[k] - e) * (v[k] - e) / (e * (n - e) / n);
    }
    statistic.push_back(q);
  }
  // The median over the vectors the total score can have: a split no response pattern gives
  // has weight 0 and no part in it.
  std::vector<size_t> order;
  for (size_t q = 0; q < vectors.size(); ++q) {
    if (weights[q] > 0.0L) order.push_back(q);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return statistic[a] < statistic[b]; });
  long double cumulative = 0.0L;
  for (size_t q = 0; q < order.size(); ++q) {
    cumulative += probability[order[q]];
    if (cumulative > 0.5L) {
      result.C = q == 0 ? statistic[order[0]] : (statistic[order[q - 1]] + statistic[order[q]]) / 2;
      break;
    }
  }
  const int half = ncat == 2 ? 2 : 6;
  for (size_t q = 0; q < vectors.size(); ++q) {
    std::array<bool, categoryArraySize> above{};
    for (int k = 1; k <= ncat; ++k) above[k] = vectors[q][k] > result.E[k];
    const int type = oracleType(ncat, above) + (statistic[q] <= result.C ? half : 0);
    result.P[type] += probability[q];
  }
  return result;
}
