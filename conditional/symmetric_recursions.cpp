// The summation recursions of the elementary symmetric functions over a list of items, plain
// and scaled (a mantissa and a binary exponent per entry), from the start or from a recursion
// state; the range of the parameters that decides between them; and the recursion of one of an
// item set's lists into its table.
#include "conditional/symmetric_recursions.h"

#include <algorithm>
#include <limits>

#include "conditional/booklet_prefixes.h"
#include "conditional/symmetric_functions.h"

namespace {

// The summation recursion over items from + 1..count of `list`, from `start`, the table of the
// first `from` items; `afterItem(i, table, t)` sees the table of the first i items, i = from..
// count, gamma(0..t). Every entry is formed from those of the table before in the same order
// whichever item the recursion starts from.
template <class AfterItem>
void plainRecursion(const ItemList& list, int from, std::span<const double> start,
                    std::vector<double>& table, std::vector<double>& buffer, AfterItem afterItem) {
  const size_t size = static_cast<size_t>(list.max) + 1;
  table.resize(size);
  buffer.resize(size);
  // Each item moves the result to the other buffer, so start where an even number of moves
  // ends in `table`.
  double* current = (list.count - from) % 2 == 0 ? table.data() : buffer.data();
  double* next = (list.count - from) % 2 == 0 ? buffer.data() : table.data();
  std::copy(start.begin(), start.end(), current);
  int t = static_cast<int>(start.size()) - 1;  // largest score reached with the items so far
  afterItem(from, current, t);
  for (int i = from + 1; i <= list.count; ++i) {
    const int w = list.weights[i];
    const int m = list.levels[i];
    const double* pi = list.params.data() + list.offsets[i];  // pi[1..m]
    if (m == 1 && w > 0) {
      // One response category (most items), in one pass over the new entries; each gets the
      // same two terms in the same order as below: the entry kept, then the one moved up.
      const double p = pi[1];
      const int kept = std::min(w - 1, t);
      for (int u = 0; u <= kept; ++u) next[u] = current[u];
      for (int u = w; u <= t; ++u) next[u] = current[u] + current[u - w] * p;
      for (int u = std::max(t + 1, w); u <= t + w; ++u) next[u] = 0.0 + current[u - w] * p;
      for (int u = t + 1; u < w; ++u) next[u] = 0.0;
      t += w;
      std::swap(current, next);
      afterItem(i, current, t);
      continue;
    }
    // Category 0 of item i: every score reached so far is kept as it is ...
    std::copy(current, current + t + 1, next);
    std::fill(next + t + 1, next + t + w * m + 1, 0.0);
    // ... and category x moves each of them up by w*x, with the factor pi(x).
    for (int x = 1; x <= m; ++x) {
      const int shift = w * x;
      for (int u = 0; u <= t; ++u) next[u + shift] += current[u] * pi[x];
    }
    t += w * m;
    std::swap(current, next);
    afterItem(i, current, t);
  }
}

constexpr auto noCapture = [](int, auto&&...) {};

}  // namespace

void elementarySymmetricFunctions(const ItemList& list, std::vector<double>& table,
                                  std::vector<double>& buffer) {
  const double empty[] = {1.0};
  plainRecursion(list, 0, empty, table, buffer, noCapture);
}

void elementarySymmetricFunctions(const ItemList& list, const RecursionState& start,
                                  std::vector<double>& table, std::vector<double>& buffer) {
  plainRecursion(list, start.count, start.mantissa, table, buffer, noCapture);
}

std::vector<double> elementarySymmetricFunctions(const ItemList& list) {
  std::vector<double> table;
  std::vector<double> buffer;
  elementarySymmetricFunctions(list, table, buffer);
  return table;
}

namespace {

// Margins of the plain range: 2^1000 leaves room for a score factor up to 16383 and for
// rounding in the products of the expected scores; 2^-1000 keeps every product clear of the
// denormal range.
constexpr int32 plainLimit = 1000;

// The two bounds of parameterRange, gathered item by item.
class RangeBounds {
 public:
  // Takes in the parameters of the next item.
  void add(std::span<const double> params) {
    double sum = 1.0;
    double least = 1.0;
    for (const double p : params) {
      if (!(p >= 0.0 && p <= std::numeric_limits<double>::max())) unscalable_ = true;
      sum += p;
      if (p > 0.0 && p < least) least = p;
    }
    // A factor beyond 2^500 alone makes the list wide; the others leave the running products
    // between 2^-1000 and 2^1000, renormalized in steps of 2^500.
    if (!(sum <= 0x1p500) || least < 0x1p-500) {
      wide_ = true;
      return;
    }
    upper_ *= sum;
    lower_ *= least;
    if (upper_ > 0x1p500) {
      upper_ *= 0x1p-500;
      upperExponent_ += 500;
    }
    if (lower_ < 0x1p-500) {
      lower_ *= 0x1p500;
      lowerExponent_ -= 500;
    }
  }

  // Returns the range of the items taken in so far.
  ParameterRange range() const {
    if (unscalable_) return ParameterRange::unscalable;
    const bool fits = !wide_ && std::ilogb(upper_) + upperExponent_ < plainLimit &&
                      std::ilogb(lower_) + lowerExponent_ > -plainLimit;
    return fits ? ParameterRange::plain : ParameterRange::wide;
  }

 private:
  double upper_ = 1.0;  // product of (1 + sum of parameters), times 2^upperExponent_
  double lower_ = 1.0;  // product of min(1, smallest positive parameter), times 2^lowerExponent_
  int32 upperExponent_ = 0;
  int32 lowerExponent_ = 0;
  bool wide_ = false;
  bool unscalable_ = false;
};

}  // namespace

ParameterRange parameterRange(const ItemList& list) {
  // A quick look settles ordinary lists: with n parameters, none above P and none below p,
  // (1 + P)^n and p^n bound the two products. The sum catches parameters that are infinite or
  // not a number.
  const std::span<const double> params = std::span<const double>(list.params).subspan(1);
  double largest = 0.0;
  double smallest = 1.0;
  double sum = 0.0;
  for (const double p : params) {
    largest = std::max(largest, p);
    smallest = std::min(smallest, p);
    sum += p;
  }
  const auto n = static_cast<int32>(params.size());
  if (std::isfinite(sum) && smallest > 0.0 && largest <= 0x1p500 && smallest >= 0x1p-500 &&
      n * (std::ilogb(1.0 + largest) + 1) < plainLimit && n * std::ilogb(smallest) > -plainLimit) {
    return ParameterRange::plain;
  }
  RangeBounds bounds;
  for (int i = 1; i <= list.count; ++i) bounds.add(params.subspan(list.offsets[i], list.levels[i]));
  return bounds.range();
}

namespace {

// Splits a positive normal double into its mantissa in [1, 2) and its binary exponent.
inline void split(double x, double& mantissa, int32& exponent) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  exponent = static_cast<int32>(bits >> 52) - 1023;
  mantissa = std::bit_cast<double>((bits & 0x000F'FFFF'FFFF'FFFFull) | 0x3FF0'0000'0000'0000ull);
}

}  // namespace

namespace {

// The scaled recursion over items from + 1..count of `list`, from `startMantissa` and
// `startExponent`, the scaled table of the first `from` items; `afterItem(i, mantissa,
// exponent, t)` sees the table of the first i items, i = from..count, gamma(0..t).
template <class AfterItem>
void scaledRecursion(const ItemList& list, int from, std::span<const double> startMantissa,
                     std::span<const int32> startExponent, GammaTable& table,
                     ScaledRecursionWork& work, AfterItem afterItem) {
  const size_t size = static_cast<size_t>(list.max) + 1;
  GammaTable& buffer = work.buffer;
  for (GammaTable* t : {&table, &buffer}) {
    t->mantissa.resize(size);
    t->exponent.resize(size);
    t->scaled = true;
  }
  // The parameters of the items to come as mantissa and exponent; a 0 stays 0 and is never
  // multiplied.
  const size_t paramCount = list.params.size();
  work.paramMantissa.resize(paramCount);
  work.paramExponent.resize(paramCount);
  for (size_t q = static_cast<size_t>(list.offsets[from + 1]) + 1; q < paramCount; ++q) {
    const double p = list.params[q];
    if (p > 0.0) {
      int32 e = 0;
      const double normal = std::isnormal(p) ? p : p * 0x1p64;  // denormal: scale up first
      split(normal, work.paramMantissa[q], e);
      work.paramExponent[q] = std::isnormal(p) ? e : e - 64;
    } else {
      work.paramMantissa[q] = 0.0;
      work.paramExponent[q] = zeroExponent;
    }
  }

  GammaTable* current = (list.count - from) % 2 == 0 ? &table : &buffer;
  GammaTable* next = (list.count - from) % 2 == 0 ? &buffer : &table;
  std::copy(startMantissa.begin(), startMantissa.end(), current->mantissa.begin());
  std::copy(startExponent.begin(), startExponent.end(), current->exponent.begin());
  int t = static_cast<int>(startMantissa.size()) - 1;  // largest score reached so far
  afterItem(from, current->mantissa.data(), current->exponent.data(), t);
  for (int i = from + 1; i <= list.count; ++i) {
    const int w = list.weights[i];
    const int m = list.levels[i];
    const double* pm = work.paramMantissa.data() + list.offsets[i];  // pm[1..m]
    const int32* pe = work.paramExponent.data() + list.offsets[i];
    const double* cm = current->mantissa.data();
    const int32* ce = current->exponent.data();
    double* nm = next->mantissa.data();
    int32* ne = next->exponent.data();
    const int top = t + w * m;
    // New entry s gathers, in the order of the plain recursion, the entry s kept as it is
    // (category 0 of item i) and then, for x = 1..m, entry s - w*x moved up by category x with
    // the factor pi(x): each term a product of mantissas (below 4) with a sum of exponents.
    // Terms that are 0 carry zeroExponent in a factor, which keeps them far below the others.
    //
    // First the exponent of the largest term of each new entry.
    std::copy(ce, ce + t + 1, ne);
    std::fill(ne + t + 1, ne + top + 1, zeroExponent);
    for (int x = 1; x <= m; ++x) {
      const int shift = w * x;
      for (int u = 0; u <= t; ++u) ne[u + shift] = std::max(ne[u + shift], ce[u] + pe[x]);
    }
    // Then the sums, each in units of 2^f with f so far below its largest exponent that its
    // m + 1 terms add up to less than 2^1022: every term down to some 2^-2000 of the largest is
    // then an exact normal number in these units, as every term of a plain sum that stays
    // normal is. Smaller ones count as 0: they lie far below the last bit of the sum.
    int headroom = 1020;
    for (int n = m + 1; n > 1; n = (n + 1) / 2) --headroom;  // 1020 - ceil(log2(m + 1))
    for (int s = 0; s <= top; ++s) ne[s] -= headroom;
    const auto unit = [](int32 d) {  // 2^d, or 0 when d < -1022
      return std::bit_cast<double>(static_cast<std::uint64_t>(std::max(d, -1023) + 1023) << 52);
    };
    for (int s = 0; s <= t; ++s) nm[s] = cm[s] * unit(ce[s] - ne[s]);
    std::fill(nm + t + 1, nm + top + 1, 0.0);
    for (int x = 1; x <= m; ++x) {
      const int shift = w * x;
      for (int u = 0; u <= t; ++u) {
        nm[u + shift] += cm[u] * pm[x] * unit(ce[u] + pe[x] - ne[u + shift]);
      }
    }
    // Last the entries in mantissa and exponent. A sum is either 0 (every term was 0) or at
    // least 2^headroom in its units, since no term is negative.
    for (int s = 0; s <= top; ++s) {
      if (nm[s] == 0.0) {
        ne[s] = zeroExponent;
        continue;
      }
      int32 e = 0;
      split(nm[s], nm[s], e);
      ne[s] += e;
    }
    t = top;
    std::swap(current, next);
    afterItem(i, current->mantissa.data(), current->exponent.data(), t);
  }
}

}  // namespace

void scaledSymmetricFunctions(const ItemList& list, GammaTable& table, ScaledRecursionWork& work) {
  const double mantissa[] = {1.0};
  const int32 exponent[] = {0};
  scaledRecursion(list, 0, mantissa, exponent, table, work, noCapture);
}

void scaledSymmetricFunctions(const ItemList& list, const RecursionState& start, GammaTable& table,
                              ScaledRecursionWork& work) {
  scaledRecursion(list, start.count, start.mantissa, start.exponent, table, work, noCapture);
}

void SymmetricFunctionSet::fillTable(int list, bool scaled, const RecursionState* start,
                                     BookletPrefixes* capture) {
  const ItemList& items = listAt(list);
  GammaTable& table = tableAt(list);
  if (start != nullptr && start->mantissa.empty()) start = nullptr;
  const int from = start != nullptr ? start->count : 0;
  const double one[] = {1.0};
  const int32 zero[] = {0};
  const std::span<const double> startMantissa =
      start != nullptr ? std::span<const double>(start->mantissa) : std::span<const double>(one);
  const std::span<const int32> startExponent =
      start != nullptr ? std::span<const int32>(start->exponent) : std::span<const int32>(zero);
  if (capture == nullptr) {
    if (scaled) {
      scaledRecursion(items, from, startMantissa, startExponent, table, scaledWork_, noCapture);
    } else {
      plainRecursion(items, from, startMantissa, table.mantissa, recursionBuffer_, noCapture);
      table.scaled = false;
    }
    return;
  }
  // The list's state at each checkpoint, once the recursion has run over the list's items
  // before it.
  const size_t spacing = static_cast<size_t>(capture->spacing_);
  size_t checkpoint = 0;
  const auto countAt = [&](size_t c) {
    return capture->marks_[(c + 1) * spacing][static_cast<size_t>(list)].count;
  };
  const auto keep = [&](int i, const double* mantissa, const int32* exponent, int t) {
    for (; checkpoint < capture->states_.size() && countAt(checkpoint) == i; ++checkpoint) {
      RecursionState& state = capture->states_[checkpoint][static_cast<size_t>(list)];
      state.count = static_cast<int16>(i);
      state.mantissa.assign(mantissa, mantissa + t + 1);
      if (exponent != nullptr) state.exponent.assign(exponent, exponent + t + 1);
      capture->stateBytes_ += static_cast<int64>(state.mantissa.size() * sizeof(double) +
                                                 state.exponent.size() * sizeof(int32));
    }
  };
  if (scaled) {
    scaledRecursion(items, from, startMantissa, startExponent, table, scaledWork_, keep);
  } else {
    plainRecursion(items, from, startMantissa, table.mantissa, recursionBuffer_,
                   [&](int i, const double* mantissa, int t) { keep(i, mantissa, nullptr, t); });
    table.scaled = false;
  }
}
