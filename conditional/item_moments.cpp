// The tables of the prefixes and suffixes of an item list, and each item's moments at a total
// score from them.
#include "conditional/item_moments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "conditional/symmetric_recursions.h"

namespace {

// Appends to `tables` the table over the scores lo..hi of the table `from` (over flo..fhi, at
// fromAt) times one item of weight w with probabilities p[0..m]: entry u sums p(x) from(u - w x)
// over x in increasing order, added a category at a time over the whole window, so that the
// inner loop runs over plain arrays. Returns where the new table starts.
template <class Real>
int64 appendTimesItem(std::vector<Real>& tables, int64 fromAt, int flo, int fhi, int lo, int hi,
                      int w, int m, const Real* p) {
  const size_t at = tables.size();
  if (hi < lo) return static_cast<int64>(at);
  tables.resize(at + static_cast<size_t>(hi - lo) + 1, Real(0));
  Real* __restrict out = tables.data() + at;
  const Real* __restrict in = tables.data() + fromAt;
  for (int x = 0; x <= m; ++x) {
    const Real px = p[x];
    const int shift = w * x;
    const int first = std::max(lo, flo + shift);
    const int last = std::min(hi, fhi + shift);
    for (int u = first; u <= last; ++u) out[u - lo] += px * in[u - shift - flo];
  }
  return static_cast<int64>(at);
}

// The symmetric function of the items but one at a total: the sum over j = 0..count - 1 of
// before[j] after[-j], the terms of the scores u = lo + j of the items before. Four sums, the
// term of u going to sum u mod 4 whatever the range, so that a range widened by terms of 0
// gives the same bits, and the loop runs four products at a time.
template <class Real>
Real restAt(const Real* before, const Real* after, int lo, int count) {
  Real sum[4] = {0, 0, 0, 0};
  int j = 0;
  for (; j < count && ((lo + j) & 3) != 0; ++j) sum[(lo + j) & 3] += before[j] * after[-j];
  for (; j + 4 <= count; j += 4) {
    sum[0] += before[j] * after[-j];
    sum[1] += before[j + 1] * after[-j - 1];
    sum[2] += before[j + 2] * after[-j - 2];
    sum[3] += before[j + 3] * after[-j - 3];
  }
  for (; j < count; ++j) sum[(lo + j) & 3] += before[j] * after[-j];
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace

void ItemMoments::select(const ItemList& list) { start(list, -1); }

void ItemMoments::selectForScore(const ItemList& list, int s) { start(list, s); }

void ItemMoments::start(const ItemList& list, int score) {
  count_ = list.count;
  max_ = list.max;
  score_ = score;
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
  suffixMax_.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefixMax_[i + 1] = prefixMax_[i] + weight_[i] * levels_[i];
  for (size_t k = n; k-- > 0;) suffixMax_[k] = suffixMax_[k + 1] + weight_[k] * levels_[k];
  // The scores each table holds: all of them, or for one score s those that the moments at s
  // read: of a prefix the entries that the items after it can complete to s, none above s, and
  // of a suffix alike. Each window is read by the next table's within its own, so the windows
  // nest and every entry kept is the entry of the whole table.
  const auto window = [&](int ownMax, int restMax) {
    Window w;
    w.lo = score_ < 0 ? 0 : std::max(0, score_ - restMax);
    w.hi = score_ < 0 ? ownMax : std::min(ownMax, score_);
    return w;
  };
  prefix_.resize(n + 1);
  suffix_.resize(n + 1);

  tables.prefix.clear();
  prefix_[0] = window(0, suffixMax_[0]);
  prefix_[0].at = 0;
  if (prefix_[0].lo <= prefix_[0].hi) tables.prefix.push_back(Real(1));
  for (size_t k = 1; k <= n; ++k) {
    const Window from = prefix_[k - 1];
    Window& to = prefix_[k];
    to = window(prefixMax_[k], suffixMax_[k]);
    to.at = appendTimesItem(tables.prefix, from.at, from.lo, from.hi, to.lo, to.hi, weight_[k - 1],
                            levels_[k - 1], tables.probability.data() + firstP_[k - 1]);
  }

  tables.suffix.clear();
  suffix_[n] = window(0, prefixMax_[n]);
  suffix_[n].at = 0;
  if (suffix_[n].lo <= suffix_[n].hi) tables.suffix.push_back(Real(1));
  for (size_t k = n; k-- > 0;) {
    const Window from = suffix_[k + 1];
    Window& to = suffix_[k];
    to = window(suffixMax_[k], prefixMax_[k]);
    to.at = appendTimesItem(tables.suffix, from.at, from.lo, from.hi, to.lo, to.hi, weight_[k],
                            levels_[k], tables.probability.data() + firstP_[k]);
  }
}

size_t ItemMoments::bytes() const {
  const auto of = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  return of(weight_) + of(levels_) + of(firstP_) + of(prefixMax_) + of(suffixMax_) + of(prefix_) +
         of(suffix_) + of(plain_.probability) + of(plain_.prefix) + of(plain_.suffix) +
         of(long_.probability) + of(long_.prefix) + of(long_.suffix);
}

bool ItemMoments::at(int s, std::span<ItemScoreMoments> moments) const {
  if (s < 0 || s > max_ || (score_ >= 0 && s != score_)) return false;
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
    const Window& b = prefix_[i];      // the items before i
    const Window& a = suffix_[i + 1];  // the items after it
    const Real* before = tables.prefix.data() + b.at;
    const Real* after = tables.suffix.data() + a.at;
    Real total = 0;
    Real first = 0;
    Real second = 0;
    for (int x = 0; x <= m; ++x) {
      const int t = s - w * x;
      if (t < 0) break;
      const int lo = std::max(b.lo, t - a.hi);
      const int hi = std::min(b.hi, t - a.lo);
      if (lo > hi) continue;
      const Real q = p[x] * restAt(before + (lo - b.lo), after + (t - lo - a.lo), lo, hi - lo + 1);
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
