// The items of one categorization as the kernels read them: for every item its category, its
// weight and the parameters of its response categories, as plain values. The analysis fills it
// from the job's item table once per categorization; the kernels never see that table.
#pragma once

#include <span>
#include <vector>

#include "recordio/fixed_width.h"

// Vectors are indexed by item number from 1 (entry 0 unused), except `parameters`.
struct CategorizationItems {
  int categorization = 0;  // j, as messages name it
  int ncat = 0;            // categories 1..ncat

  std::vector<int16> category{0};        // [1..I] category k of item i; 0: outside j
  std::vector<int16> weight{0};          // [1..I] integer weight w of item i
  std::vector<int16> levels{0};          // [1..I] response categories above zero, m
  std::vector<int32> firstParameter{0};  // [1..I] where item i's parameters start below
  std::vector<double> parameters;        // pi(1..m) of every item, item after item

  // Returns pi(1..m) of item i at entries 0..m-1.
  std::span<const double> parametersOf(int item) const {
    return std::span<const double>(parameters)
        .subspan(static_cast<size_t>(firstParameter[item]), static_cast<size_t>(levels[item]));
  }

  // Appends the next item, number category.size(), with its category, its weight and its
  // parameters pi(1..m) = itemParameters[0..m-1].
  void appendItem(int16 itemCategory, int16 itemWeight, std::span<const double> itemParameters) {
    category.push_back(itemCategory);
    weight.push_back(itemWeight);
    levels.push_back(static_cast<int16>(itemParameters.size()));
    firstParameter.push_back(static_cast<int32>(parameters.size()));
    parameters.insert(parameters.end(), itemParameters.begin(), itemParameters.end());
  }
};
