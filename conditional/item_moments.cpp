// The tables of the prefixes and suffixes of an item list, and each item's moments at a total
// score from them.
#include "conditional/item_moments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "conditional/symmetric_recursions.h"

namespace {

// Appends to `tables` the table of `from` (of scores 0..fromMax) times one item of weight w with
// probabilities p[0..m]: entry t sums p(x) from(t - w x) over x in increasing order.
template <class Real>
void appendTimesItem(std::vector<Real>& tables, int64 from, int fromMax, int w, int m,
                     const Real* p) {
  const int max = fromMax + w * m;
  const size_t at = tables.size();
  tables.resize(at + static_cast<size_t>(max) + 1, Real(0));
  for (int t = 0; t <= max; ++t) {
    Real sum = 0;
    for (int x = 0; x <= m; ++x) {
      const int u = t - w * x;
      if (u < 0) break;
      if (u <= fromMax) sum += p[x] * tables[static_cast<size_t>(from + u)];
    }
    tables[at + static_cast<size_t>(t)] = sum;
  }
}

}  // namespace

void ItemMoments::select(const ItemList& list) {
  count_ = list.count;
  max_ = list.max;
  wide_ = parameterRange(list) == ParameterRange::wide;
  weight_.assign(list.weights.begin() + 1, list.weights.begin() + 1 + count_);
  levels_.assign(list.levels.begin() + 1, list.levels.begin() + 1 + count_);
  if (wide_) {
    fill(list, long_);
  } else {
    fill(list, plain_);
  }
}

template <class Real>
void ItemMoments::fill(const ItemList& list, Tables<Real>& tables) {
  const size_t n = static_cast<size_t>(count_);
  firstP_.resize(n);
  tables.probability.clear();
  for (size_t i = 0; i < n; ++i) {
    const int m = levels_[i];
    firstP_[i] = static_cast<int32>(tables.probability.size());
    Real sum = 1;
    for (int x = 1; x <= m; ++x) sum += static_cast<Real>(list.params[list.offsets[i + 1] + x]);
    // Dividing by the sum keeps every entry a probability; parameters whose sum is no positive
    // number are taken as they are.
    const bool divide = std::isfinite(static_cast<double>(sum)) && sum > 0;
    tables.probability.push_back(divide ? Real(1) / sum : Real(1));
    for (int x = 1; x <= m; ++x) {
      const Real pi = static_cast<Real>(list.params[list.offsets[i + 1] + x]);
      tables.probability.push_back(divide ? pi / sum : pi);
    }
  }

  prefixMax_.assign(n + 1, 0);
  prefixAt_.assign(n + 1, 0);
  tables.prefix.assign(1, Real(1));
  for (size_t i = 0; i < n; ++i) {
    prefixAt_[i + 1] = static_cast<int64>(tables.prefix.size());
    appendTimesItem(tables.prefix, prefixAt_[i], prefixMax_[i], weight_[i], levels_[i],
                    tables.probability.data() + firstP_[i]);
    prefixMax_[i + 1] = static_cast<int16>(prefixMax_[i] + weight_[i] * levels_[i]);
  }

  // suffixMax_ and suffixAt_ are indexed by the first item of the suffix, 1..n + 1.
  suffixMax_.assign(n + 2, 0);
  suffixAt_.assign(n + 2, 0);
  tables.suffix.assign(1, Real(1));
  suffixAt_[n + 1] = 0;
  for (size_t k = n; k >= 1; --k) {
    const size_t i = k - 1;
    suffixAt_[k] = static_cast<int64>(tables.suffix.size());
    appendTimesItem(tables.suffix, suffixAt_[k + 1], suffixMax_[k + 1], weight_[i], levels_[i],
                    tables.probability.data() + firstP_[i]);
    suffixMax_[k] = static_cast<int16>(suffixMax_[k + 1] + weight_[i] * levels_[i]);
  }
}

bool ItemMoments::at(int s, std::span<ItemScoreMoments> moments) const {
  if (s < 0 || s > max_) return false;
  if (wide_) {
    momentsAt(long_, s, moments);
  } else {
    momentsAt(plain_, s, moments);
  }
  return true;
}

template <class Real>
void ItemMoments::momentsAt(const Tables<Real>& tables, int s,
                            std::span<ItemScoreMoments> moments) const {
  const size_t n = static_cast<size_t>(count_);
  for (size_t i = 0; i < n; ++i) {
    const int w = weight_[i];
    const int m = levels_[i];
    const Real* p = tables.probability.data() + firstP_[i];
    const Real* before = tables.prefix.data() + prefixAt_[i];
    const int beforeMax = prefixMax_[i];
    const Real* after = tables.suffix.data() + suffixAt_[i + 2];
    const int afterMax = suffixMax_[i + 2];
    Real total = 0;
    Real first = 0;
    Real second = 0;
    for (int x = 0; x <= m; ++x) {
      const int t = s - w * x;
      if (t < 0) break;
      const int lo = std::max(0, t - afterMax);
      const int hi = std::min(beforeMax, t);
      if (lo > hi) continue;
      Real rest = 0;  // the symmetric function of the others at t
      for (int u = lo; u <= hi; ++u) rest += before[u] * after[t - u];
      const Real q = p[x] * rest;
      total += q;
      first += q * x;
      second += q * x * x;
    }
    ItemScoreMoments& out = moments[i];
    if (!(total > 0)) {
      out.mean = out.variance = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const Real mean = first / total;
    const Real variance = std::max(Real(0), second / total - mean * mean);
    out.mean = static_cast<double>(w * mean);
    out.variance = static_cast<double>(Real(w) * Real(w) * variance);
  }
}
