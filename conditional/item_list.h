// The lists of items that the symmetric functions are computed over, and the parameter of a
// response category under model code 2 as the lists take it (conditional/symmetric_functions.h
// tells the conventions).
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "recordio/fixed_width.h"

// Whether `item` is one of `excludedItems` (any order, repeats allowed).
inline bool isExcludedItem(int item, std::span<const int16> excludedItems) {
  return std::find(excludedItems.begin(), excludedItems.end(), item) != excludedItems.end();
}

// One list of items in a fixed order. Vectors are indexed from 1; entry 0 is unused.
struct ItemList {
  int16 count = 0;
  std::vector<int16> weights{0};     // [1..count] w of each item
  std::vector<int16> levels{0};      // [1..count] m of each item
  std::vector<int16> offsets{0, 0};  // [1..count+1]: [1] = 0, [i+1] = [i] + levels[i]
  std::vector<double> params{0.0};   // [1..offsets[count+1]]: item i at offsets[i] + 1..levels[i]
  int16 max = 0;                     // sum of weights[i] * levels[i]

  // Empties the list, keeping the capacity of its vectors.
  void clear();
  // Appends an item whose parameters of categories 1..levels are parameters[0..levels-1].
  // Requires weight >= 0, levels >= 0, parameters.size() == levels and max + weight * levels
  // within 16 bits.
  void append(int16 weight, int16 levels, std::span<const double> parameters);
  // Makes the list the first `first` items of `other` (0..other.count), keeping the capacity
  // of its vectors.
  void assignFirst(const ItemList& other, int16 first);
};

// Returns the parameter of a response category under model code 2: the odds of the response
// at ability 0. `term` is the category term at ability 0; with a guessing parameter c > 0 the
// probability p = term * (1 - c) / (term + 1) + c of the three-parameter model gives the odds
// p / (1 - p); otherwise the term itself.
double oddsAtAbilityZero(double term, double guessing);
