// How an item set's lists are built from the categorization's items, item by item in booklet
// order: for the files that compute item sets, whole or resumed from a booklet's states.
#pragma once

#include <array>
#include <span>

#include "conditional/item_set_maxima.h"
#include "conditional/symmetric_functions.h"

namespace item_set_lists {

// The three pairs of categoryPairs that hold category k, for k = 1..4.
inline constexpr std::array<std::array<int, 3>, categoryArraySize> pairsHolding = [] {
  std::array<std::array<int, 3>, categoryArraySize> holding{};
  std::array<int, categoryArraySize> found{};
  for (int p = 0; p < categoryPairCount; ++p) {
    for (const int k : categoryPairs[p]) holding[k][found[k]++] = p;
  }
  return holding;
}();

}  // namespace item_set_lists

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
    if (isExcludedItem(item, excludedItems)) continue;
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
    for (const int p : item_set_lists::pairsHolding[category]) {
      pairItems_[p].append(weight, listedLevels, parameters);
    }
  }
  atPosition(bookletItems.size());
}
