// The summation recursions of the elementary symmetric functions over one list of items, plain
// and scaled, from the start or resumed from a recursion state (conditional/symmetric_functions.h
// tells the conventions and the range).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "conditional/item_list.h"
#include "recordio/fixed_width.h"

// Returns x * 2^d, exactly whenever the result is a normal double.
inline double timesPowerOfTwo(double x, int32 d) {
  if (d >= -1022 && d <= 1023) {
    return x * std::bit_cast<double>(static_cast<std::uint64_t>(d + 1023) << 52);
  }
  // Below 2^-2100 even the largest double becomes 0: the common case of a far tail, spared
  // the general routine.
  if (d < -2100) return x * 0.0;
  return std::ldexp(x, d);
}

// Exponent of an entry that is exactly 0 in a scaled table: far below every exponent of a
// nonzero entry (a product of at most 32767 parameters, so below 2^26 in size), and still far
// from the int32 limits when the exponents of a few entries are added.
inline constexpr int32 zeroExponent = -(1 << 28);

// One symmetric-function table gamma(0..max). A plain table holds the values themselves; a
// scaled one holds gamma(s) = mantissa[s] * 2^exponent[s] with the mantissa in [1, 2), or 0 and
// zeroExponent for a score the list cannot give. Either way mantissa[s] > 0 exactly when
// gamma(s) > 0.
struct GammaTable {
  std::vector<double> mantissa;  // [0..max]
  std::vector<int32> exponent;   // [0..max] when scaled; otherwise unused
  bool scaled = false;

  size_t size() const { return mantissa.size(); }
  // Returns gamma(s) as a double: exact for a plain table; for a scaled one rounded to the
  // nearest double, infinite or 0 where it lies outside their range.
  double operator[](size_t s) const {
    return scaled ? timesPowerOfTwo(mantissa[s], exponent[s]) : mantissa[s];
  }
};

// What the parameters of an item list allow.
enum class ParameterRange {
  plain,       // every table entry and every product of entries stays well inside the normal
               // range of doubles: plain arithmetic is exact enough and fastest
  wide,        // some may leave that range: the tables need their binary exponents
  unscalable,  // a parameter is negative, infinite or not a number: only plain arithmetic,
               // whose results then follow floating-point rules
};

// Returns the range the tables of `list` and of every part of it need, from two bounds: no
// entry, and no product of entries of disjoint parts, exceeds the product over the items of
// (1 + sum of their parameters), and none that is not 0 lies below the product of
// min(1, smallest positive parameter). The bounds are cautious: a list found wide may still
// have stayed in range (the scaled tables then give the same bits, only later).
ParameterRange parameterRange(const ItemList& list);

// Fills `table` with gamma(0..max) of `list` by the summation recursion over the listed items
// in list order. `buffer` is the second of the two alternating buffers; both are resized to
// max + 1 entries and keep their capacity. An empty list gives (1).
void elementarySymmetricFunctions(const ItemList& list, std::vector<double>& table,
                                  std::vector<double>& buffer);

// Returns gamma(0..max) of `list`.
std::vector<double> elementarySymmetricFunctions(const ItemList& list);

// Where a recursion over a list can resume: the table of its first `count` items,
// gamma(0..their max), plain, or scaled as the scaled recursion holds it (mantissa and binary
// exponent). No mantissa: no state.
struct RecursionState {
  int16 count = 0;
  std::vector<double> mantissa;
  std::vector<int32> exponent;  // scaled only
};

// Fills `table` as elementarySymmetricFunctions above does, resumed from `start`, the plain
// table of the first start.count items of `list`: the recursion over the remaining items only,
// by the same operations, so to the same bits.
void elementarySymmetricFunctions(const ItemList& list, const RecursionState& start,
                                  std::vector<double>& table, std::vector<double>& buffer);

// Storage of the scaled recursion, kept from one computation to the next: the second buffer and
// the parameters of the list split into mantissa and binary exponent.
struct ScaledRecursionWork {
  GammaTable buffer;
  std::vector<double> paramMantissa;  // like ItemList::params
  std::vector<int32> paramExponent;
};

// Fills `table` with gamma(0..max) of `list` as a scaled table, by the same recursion in the
// same order of additions for every entry as the plain one. Requires parameterRange(list) other
// than unscalable.
void scaledSymmetricFunctions(const ItemList& list, GammaTable& table, ScaledRecursionWork& work);

// The same resumed from `start`, the scaled table of the first start.count items of `list`, to
// the same bits.
void scaledSymmetricFunctions(const ItemList& list, const RecursionState& start, GammaTable& table,
                              ScaledRecursionWork& work);
