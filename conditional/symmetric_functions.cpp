// The summation recursion for the elementary symmetric functions, the item set with its
// category lists, and the expected category scores given the total score.
#include "conditional/symmetric_functions.h"

#include <algorithm>
#include <limits>

#include "conditional/ability_terms.h"
#include "conditional/booklet_prefixes.h"
#include "conditional/item_set_maxima.h"
#include "conditional/kernel_failure.h"

void ItemList::clear() {
  count = 0;
  weights.resize(1);
  levels.resize(1);
  offsets.resize(2);
  offsets[1] = 0;
  params.resize(1);
  max = 0;
}

void ItemList::append(int16 weight, int16 levelCount, std::span<const double> parameters) {
  ++count;
  weights.push_back(weight);
  levels.push_back(levelCount);
  offsets.push_back(static_cast<int16>(offsets[count] + levelCount));
  // One to a few values: appended one by one, cheaper than a block copy of that size.
  for (const double p : parameters) params.push_back(p);
  max = static_cast<int16>(max + weight * levelCount);
}

void ItemList::assignFirst(const ItemList& other, int16 first) {
  const auto upTo = [](const auto& from, auto& to, size_t end) {
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(end));
  };
  const size_t n = static_cast<size_t>(first);
  upTo(other.weights, weights, n + 1);
  upTo(other.levels, levels, n + 1);
  upTo(other.offsets, offsets, n + 2);
  upTo(other.params, params, static_cast<size_t>(other.offsets[n + 1]) + 1);
  count = first;
  int points = 0;
  for (size_t i = 1; i <= n; ++i) points += weights[i] * levels[i];
  max = static_cast<int16>(points);
}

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

double oddsAtAbilityZero(double term, double guessing) {
  if (!(guessing > 0.0)) return term;
  const double p = term * (1.0 - guessing) / (term + 1.0) + guessing;
  return p / (1.0 - p);
}

namespace {

// The three pairs of categoryPairs that hold category k, for k = 1..4.
constexpr std::array<std::array<int, 3>, categoryArraySize> pairsHolding = [] {
  std::array<std::array<int, 3>, categoryArraySize> holding{};
  std::array<int, categoryArraySize> found{};
  for (int p = 0; p < categoryPairCount; ++p) {
    for (const int k : categoryPairs[p]) holding[k][found[k]++] = p;
  }
  return holding;
}();

bool isExcluded(int item, std::span<const int16> excludedItems) {
  return std::find(excludedItems.begin(), excludedItems.end(), item) != excludedItems.end();
}

}  // namespace

void SymmetricFunctionSet::startLists(const CategorizationItems& items) {
  const int ncat = items.ncat;
  if (ncat < 2 || ncat > maxCategories) {
    throw KernelFailure(KernelFault::categoryCount, items.categorization, ncat);
  }
  ncat_ = ncat;
  itemSet_.clear();
  for (int k = 1; k <= ncat; ++k) {
    inside_[k].clear();
    outside_[k].clear();
  }
  for (ItemList& list : pairItems_) list.clear();
}

template <class Parameters, class AtPosition>
void SymmetricFunctionSet::appendItems(const CategorizationItems& items, int booklet,
                                       std::span<const int16> bookletItems, size_t from,
                                       std::span<const int16> excludedItems,
                                       Parameters parametersOf, AtPosition atPosition) {
  const int ncat = ncat_;
  const bool pairs = outsideTables_ && ncat == maxCategories;
  for (size_t position = from; position < bookletItems.size(); ++position) {
    atPosition(position);
    const int item = bookletItems[position];
    if (isExcluded(item, excludedItems)) continue;
    const int category = items.category[item];
    if (category <= 0) continue;

    const int16 weight = items.weight[item];
    const int16 levels = items.levels[item];
    // The tables are indexed by score, so the item set's largest score must stay in range.
    checkedItemPoints(items, item, booklet, itemSet_.max);

    // An item without response categories above zero is listed but adds nothing.
    const std::span<const double> parameters = parametersOf(item);
    const int16 listedLevels = std::max<int16>(levels, 0);
    itemSet_.append(weight, listedLevels, parameters);
    if (!outsideTables_) {
      // The lists outside the categories serve only their tables.
      inside_[category].append(weight, listedLevels, parameters);
      continue;
    }
    for (int k = 1; k <= ncat; ++k) {
      (k == category ? inside_[k] : outside_[k]).append(weight, listedLevels, parameters);
    }
    if (!pairs) continue;
    for (const int p : pairsHolding[category]) {
      pairItems_[p].append(weight, listedLevels, parameters);
    }
  }
  atPosition(bookletItems.size());
}

void SymmetricFunctionSet::finishLists() {
  itemSetMax_ = itemSet_.max;
  categoryMax_.fill(0);
  outsideMax_.fill(0);
  for (int k = 1; k <= ncat_; ++k) {
    categoryMax_[k] = inside_[k].max;
    outsideMax_[k] = static_cast<int16>(itemSetMax_ - categoryMax_[k]);
  }
  atAbility_ = false;
  ability_ = 0.0;
  meanDiscrimination_ = 0.0;
  logNormalizer_ = 0.0;
}

template <class Parameters>
void SymmetricFunctionSet::buildLists(const CategorizationItems& items, int booklet,
                                      std::span<const int16> bookletItems,
                                      std::span<const int16> excludedItems,
                                      Parameters parametersOf) {
  startLists(items);
  appendItems(items, booklet, bookletItems, 0, excludedItems, parametersOf, [](size_t) {});
  finishLists();
}

ItemList& SymmetricFunctionSet::listAt(int list) {
  if (list == itemSetList) return itemSet_;
  if (list < firstOutsideList) return inside_[list - firstInsideList + 1];
  if (list < firstPairList) return outside_[list - firstOutsideList + 1];
  return pairItems_[list - firstPairList];
}

GammaTable& SymmetricFunctionSet::tableAt(int list) {
  if (list == itemSetList) return gammaAll_;
  if (list < firstOutsideList) return gammaIn_[list - firstInsideList + 1];
  if (list < firstPairList) return gammaOut_[list - firstOutsideList + 1];
  return gammaPair_[list - firstPairList];
}

bool SymmetricFunctionSet::scalesTables() const {
  // Every list is a part of the item set, so the item set's range covers all the tables.
  const ParameterRange range = parameterRange(itemSet_);
  return range != ParameterRange::unscalable &&
         (scaling_ == Scaling::always ||
          (scaling_ == Scaling::whenNeeded && range == ParameterRange::wide));
}

void SymmetricFunctionSet::fillTables(const RecursionState* start, BookletPrefixes* capture) {
  const bool scaled = scalesTables();
  if (capture != nullptr) capture->scaled_ = scaled;
  const auto fill = [&](int list) {
    fillTable(list, scaled, start != nullptr ? &start[list] : nullptr, capture);
  };
  fill(itemSetList);
  for (int k = 1; k <= ncat_; ++k) fill(firstInsideList + k - 1);
  hasTables_ = true;
  hasOutside_ = outsideTables_;
  // With two categories that hold the whole item set, the items outside one category are the
  // items of the other, in the same order: the same recursion, so the same table.
  const bool complementary = ncat_ == 2 && itemSet_.count == inside_[1].count + inside_[2].count;
  for (int k = 1; k <= ncat_; ++k) {
    if (!outsideTables_) {
      gammaOut_[k].mantissa.clear();
      gammaOut_[k].exponent.clear();
      gammaOut_[k].scaled = scaled;
    } else if (complementary) {
      gammaOut_[k] = gammaIn_[3 - k];
    } else {
      fill(firstOutsideList + k - 1);
    }
  }
  for (int p = 0; p < categoryPairCount; ++p) {
    if (outsideTables_ && ncat_ == maxCategories) {
      fill(firstPairList + p);
    } else {
      gammaPair_[p].mantissa.clear();
      gammaPair_[p].exponent.clear();
      gammaPair_[p].scaled = scaled;
    }
  }
}

void SymmetricFunctionSet::computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                                     std::span<const int16> bookletItems,
                                                     std::span<const int16> excludedItems) {
  buildLists(items, booklet, bookletItems, excludedItems,
             [&](int item) { return items.parametersOf(item); });
  fillTables();
}

void SymmetricFunctionSet::computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                                     std::span<const int16> bookletItems,
                                                     std::span<const int16> excludedItems,
                                                     const BookletPrefixes& prefixes) {
  if (prefixes.booklet_ != booklet || prefixes.ncat_ != items.ncat ||
      prefixes.length_ != bookletItems.size() || prefixes.outsideTables_ != outsideTables_) {
    computeSymmetricFunctions(items, booklet, bookletItems, excludedItems);
    return;
  }
  // The booklet's own items come before the first item left out of the item set.
  size_t first = bookletItems.size();
  for (size_t position = 0; position < bookletItems.size(); ++position) {
    const int item = bookletItems[position];
    if (items.category[item] > 0 && isExcluded(item, excludedItems)) {
      first = position;
      break;
    }
  }
  ncat_ = items.ncat;
  for (int list = 0; list < listSlotCount; ++list) {
    listAt(list).assignFirst(prefixes.lists_[static_cast<size_t>(list)],
                             prefixes.marks_[first][static_cast<size_t>(list)].count);
  }
  appendItems(
      items, booklet, bookletItems, first, excludedItems,
      [&](int item) { return items.parametersOf(item); }, [](size_t) {});
  finishLists();
  const size_t checkpoint =
      std::min(first / static_cast<size_t>(prefixes.spacing_), prefixes.states_.size());
  if (checkpoint == 0 || scalesTables() != prefixes.scaled_) {
    fillTables();
  } else {
    fillTables(prefixes.states_[checkpoint - 1].data());
  }
}

void SymmetricFunctionSet::computeBookletPrefixes(const CategorizationItems& items, int booklet,
                                                  std::span<const int16> bookletItems,
                                                  int64 maxBytes, BookletPrefixes& prefixes) {
  prefixes.booklet_ = 0;
  prefixes.marks_.clear();
  prefixes.states_.clear();
  prefixes.stateBytes_ = 0;
  startLists(items);
  appendItems(
      items, booklet, bookletItems, 0, {}, [&](int item) { return items.parametersOf(item); },
      [&](size_t) {
        std::array<BookletPrefixes::Mark, listSlotCount>& marks = prefixes.marks_.emplace_back();
        for (int list = 0; list < listSlotCount; ++list) {
          const ItemList& listed = listAt(list);
          marks[static_cast<size_t>(list)] = {listed.count, listed.max};
        }
      });
  finishLists();

  // The lists whose tables fillTables runs, as it decides.
  const bool scaled = scalesTables();
  const bool complementary = ncat_ == 2 && itemSet_.count == inside_[1].count + inside_[2].count;
  std::array<bool, listSlotCount> runs{};
  runs[itemSetList] = true;
  for (int k = 1; k <= ncat_; ++k) {
    runs[static_cast<size_t>(firstInsideList + k - 1)] = true;
    runs[static_cast<size_t>(firstOutsideList + k - 1)] = outsideTables_ && !complementary;
  }
  for (int p = 0; p < categoryPairCount; ++p) {
    runs[static_cast<size_t>(firstPairList + p)] = outsideTables_ && ncat_ == maxCategories;
  }
  // The closest checkpoints whose states fit in maxBytes; none when even one would not.
  const size_t length = bookletItems.size();
  const int64 entryBytes = sizeof(double) + (scaled ? sizeof(int32) : 0);
  size_t spacing = 1;
  for (; spacing < length; ++spacing) {
    int64 bytes = 0;
    for (size_t position = spacing; position < length && bytes <= maxBytes; position += spacing) {
      for (int list = 0; list < listSlotCount; ++list) {
        if (!runs[static_cast<size_t>(list)]) continue;
        bytes += (int64{prefixes.marks_[position][static_cast<size_t>(list)].max} + 1) * entryBytes;
      }
    }
    if (bytes <= maxBytes) break;
  }
  prefixes.spacing_ = static_cast<int>(std::max<size_t>(spacing, 1));
  prefixes.states_.resize(length > 0 ? (length - 1) / static_cast<size_t>(prefixes.spacing_) : 0);
  fillTables(nullptr, &prefixes);
  for (int list = 0; list < listSlotCount; ++list) {
    prefixes.lists_[static_cast<size_t>(list)] = listAt(list);
  }
  prefixes.ncat_ = ncat_;
  prefixes.length_ = length;
  prefixes.outsideTables_ = outsideTables_;
  prefixes.booklet_ = booklet;
}

void SymmetricFunctionSet::computeSymmetricFunctionsAt(const CategorizationItems& items,
                                                       int booklet,
                                                       std::span<const int16> bookletItems,
                                                       std::span<const int16> excludedItems,
                                                       double theta,
                                                       std::span<const double> itemLogNormalizers) {
  // The mean discrimination and the normalizers over the items that have response categories,
  // in booklet order. The mean is the first discrimination plus the mean difference from it,
  // which is that discrimination exactly when all are equal.
  double first = 0.0;
  double differenceSum = 0.0;
  int counted = 0;
  double logNormalizerSum = 0.0;
  for (const int item : bookletItems) {
    if (isExcluded(item, excludedItems) || items.category[item] <= 0 || items.levels[item] <= 0) {
      continue;
    }
    if (counted == 0) first = items.discrimination[item];
    differenceSum += items.discrimination[item] - first;
    if (!itemLogNormalizers.empty()) logNormalizerSum += itemLogNormalizers[item];
    ++counted;
  }
  const double meanDiscrimination = counted > 0 ? first + differenceSum / counted : 0.0;
  buildLists(items, booklet, bookletItems, excludedItems, [&](int item) {
    const size_t levels = static_cast<size_t>(std::max<int16>(items.levels[item], 0));
    if (terms_.size() < levels) terms_.resize(levels);
    const std::span<double> terms = std::span<double>(terms_).first(levels);
    if (levels > 0) abilityTerms(abilityItemOf(items, item), theta, meanDiscrimination, terms);
    return std::span<const double>(terms);
  });
  atAbility_ = true;
  ability_ = theta;
  meanDiscrimination_ = meanDiscrimination;
  logNormalizer_ = logNormalizerSum;
  fillTables();
}

void SymmetricFunctionSet::listItemSet(const CategorizationItems& items, int booklet,
                                       std::span<const int16> bookletItems,
                                       std::span<const int16> excludedItems) {
  buildLists(items, booklet, bookletItems, excludedItems,
             [&](int item) { return items.parametersOf(item); });
  const auto empty = [](GammaTable& table) {
    table.mantissa.clear();
    table.exponent.clear();
    table.scaled = false;
  };
  empty(gammaAll_);
  for (int k = 1; k <= maxCategories; ++k) {
    empty(gammaIn_[k]);
    empty(gammaOut_[k]);
  }
  for (GammaTable& table : gammaPair_) empty(table);
  hasTables_ = false;
  hasOutside_ = false;
}

void SymmetricFunctionTables::copyTables(const SymmetricFunctionTables& other) {
  ncat_ = other.ncat_;
  itemSetMax_ = other.itemSetMax_;
  categoryMax_ = other.categoryMax_;
  outsideMax_ = other.outsideMax_;
  const auto copy = [](const GammaTable& from, GammaTable& to) {
    to.mantissa.assign(from.mantissa.begin(), from.mantissa.end());
    to.scaled = from.scaled;
    if (from.scaled) {
      to.exponent.assign(from.exponent.begin(), from.exponent.end());
    } else {
      to.exponent.clear();
    }
  };
  copy(other.gammaAll_, gammaAll_);
  for (int k = 1; k <= ncat_; ++k) {
    copy(other.gammaIn_[k], gammaIn_[k]);
    copy(other.gammaOut_[k], gammaOut_[k]);
  }
  for (int p = 0; p < categoryPairCount; ++p) copy(other.gammaPair_[p], gammaPair_[p]);
  atAbility_ = other.atAbility_;
  ability_ = other.ability_;
  meanDiscrimination_ = other.meanDiscrimination_;
  logNormalizer_ = other.logNormalizer_;
  hasOutside_ = other.hasOutside_;
  hasTables_ = other.hasTables_;
}

int SymmetricFunctionTables::fixedCategoryScore(int k, int s) const {
  const std::vector<double>& in = gammaIn_[k].mantissa;
  const std::vector<double>& out = gammaOut_[k].mantissa;
  int found = -1;
  for (int v = std::max(0, s - outsideMax_[k]); v <= std::min<int>(categoryMax_[k], s); ++v) {
    if (!(in[v] > 0.0 && out[s - v] > 0.0)) continue;
    if (found >= 0) return -1;
    found = v;
  }
  return found;
}

void SymmetricFunctionTables::reserve(int maxScore, bool outside) {
  const size_t size = static_cast<size_t>(std::max(maxScore, 0)) + 1;
  gammaAll_.mantissa.reserve(size);
  for (int k = 1; k <= maxCategories; ++k) {
    gammaIn_[k].mantissa.reserve(size);
    if (outside) gammaOut_[k].mantissa.reserve(size);
  }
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

namespace {

// E(lo..hi, 1..ncat) from the tables of `set`, which are scaled exactly when Scaled is: a scaled
// term is formed from the mantissas in the plain order and then multiplied by 2 to the sum of
// its exponents.
template <bool Scaled>
void fillExpectedScores(const SymmetricFunctionTables& set, int lo, int hi,
                        ConditionalTables& tables) {
  const GammaTable& all = set.gammaAll();
  const int maxScore = set.itemSetMaxScore();
  for (int k = 1; k <= set.ncat(); ++k) {
    const GammaTable& in = set.gammaIn(k);
    const GammaTable& out = set.gammaOut(k);
    const int inMax = set.categoryMaxScore(k);
    const int outMax = set.outsideMaxScore(k);
    for (int s = lo; s <= hi; ++s) {
      if (s < 0 || s > maxScore || all.mantissa[s] <= 0.0) {
        tables.E(s, k) = -1.0;
        continue;
      }
      double sum = 0.0;
      for (int v = std::max(0, s - outMax); v <= std::min(inMax, s); ++v) {
        double term =
            static_cast<double>(v) * in.mantissa[v] * out.mantissa[s - v] / all.mantissa[s];
        if constexpr (Scaled) {
          term = timesPowerOfTwo(term, in.exponent[v] + out.exponent[s - v] - all.exponent[s]);
        }
        sum += term;
      }
      const int fixed = set.fixedCategoryScore(k, s);
      tables.E(s, k) = fixed >= 0 ? static_cast<double>(fixed) : sum;
    }
  }
}

}  // namespace

void expectedCategoryScores(const SymmetricFunctionTables& set, int lo, int hi,
                            ConditionalTables& tables) {
  tables.reshape(set.ncat(), lo, hi);
  if (set.scaled()) {
    fillExpectedScores<true>(set, lo, hi, tables);
  } else {
    fillExpectedScores<false>(set, lo, hi, tables);
  }
}
