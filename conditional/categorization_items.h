// The items of one categorization as the kernels read them: for every item its category, its
// weight and the parameters of its response categories, as plain values. The analysis fills it
// from the job's item table once per categorization; the kernels never see that table.
//
// Under model code 2 an item also carries what its category terms at any ability are made of:
// its discrimination a, its guessing parameter c, the sums Δ(k) of its first k step parameters
// and its terms exp(-a Δ(k)) at ability 0 (see conditional/ability_terms.h).
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "recordio/fixed_width.h"

// Vectors are indexed by item number from 1 (entry 0 unused), except `parameters` and
// `stepSums`.
struct CategorizationItems {
  int categorization = 0;  // j, as messages name it
  int ncat = 0;            // categories 1..ncat

  std::vector<int16> category{0};        // [1..I] category k of item i; 0: outside j
  std::vector<int16> weight{0};          // [1..I] integer weight w of item i
  std::vector<int16> levels{0};          // [1..I] response categories above zero, m
  std::vector<int32> firstParameter{0};  // [1..I] where item i's parameters start below
  std::vector<double> parameters;        // pi(1..m) of every item, item after item

  // Model code 2 only (empty otherwise): a and c of every item [1..I], and Δ(1..m) and
  // exp(-a Δ(1..m)) of every item at the positions of its parameters.
  std::vector<double> discrimination;
  std::vector<double> guessing;
  std::vector<double> stepSums;
  std::vector<double> zeroTerms;

  // Returns pi(1..m) of item i at entries 0..m-1.
  std::span<const double> parametersOf(int item) const {
    return std::span<const double>(parameters)
        .subspan(static_cast<size_t>(firstParameter[item]), static_cast<size_t>(levels[item]));
  }

  // Whether the items carry their model-2 values, so that their terms can be had at any
  // ability.
  bool hasAbilityValues() const { return !discrimination.empty(); }

  // Returns Δ(1..m) and exp(-a Δ(1..m)) of item i at entries 0..m-1. Require
  // hasAbilityValues().
  std::span<const double> stepSumsOf(int item) const {
    return std::span<const double>(stepSums).subspan(static_cast<size_t>(firstParameter[item]),
                                                     static_cast<size_t>(levels[item]));
  }
  std::span<const double> zeroTermsOf(int item) const {
    return std::span<const double>(zeroTerms).subspan(static_cast<size_t>(firstParameter[item]),
                                                      static_cast<size_t>(levels[item]));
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

  // Appends the next item as appendItem does, with its model-2 values: its discrimination, its
  // guessing parameter, Δ(1..m) = itemStepSums[0..m-1] and exp(-a Δ(1..m)) =
  // itemZeroTerms[0..m-1] (as many as its parameters). Every item of a categorization is
  // appended the one way or the other, not both.
  void appendAbilityItem(int16 itemCategory, int16 itemWeight,
                         std::span<const double> itemParameters, double itemDiscrimination,
                         double itemGuessing, std::span<const double> itemStepSums,
                         std::span<const double> itemZeroTerms) {
    if (discrimination.empty()) {
      discrimination.push_back(0.0);
      guessing.push_back(0.0);
    }
    appendItem(itemCategory, itemWeight, itemParameters);
    discrimination.push_back(itemDiscrimination);
    guessing.push_back(itemGuessing);
    stepSums.insert(stepSums.end(), itemStepSums.begin(), itemStepSums.end());
    zeroTerms.insert(zeroTerms.end(), itemZeroTerms.begin(), itemZeroTerms.end());
  }
};

// Fills `sorted` with the distinct items of `excluded` (any order, repeats allowed) that belong
// to the categorization of `items`, in increasing order: what tells an item set apart, since an
// item outside the categorization is not in the item set whether excluded or not. Keeps the
// capacity of `sorted`.
inline void excludedInCategorization(const CategorizationItems& items,
                                     std::span<const int16> excluded, std::vector<int16>& sorted) {
  sorted.clear();
  for (const int16 item : excluded) {
    if (items.category[static_cast<size_t>(item)] > 0) sorted.push_back(item);
  }
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
}
