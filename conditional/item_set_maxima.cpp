// The maxima of an item set from its items' weights and response categories.
#include "conditional/item_set_maxima.h"

#include <algorithm>

#include "conditional/kernel_failure.h"
#include "conditional/symmetric_functions.h"

// Adds up weight times response categories over a booklet's items, for the whole set and per
// category. The running total passes through checkedItemPoints with each item, which throws before
// the limit is exceeded, so the sums are narrowed to int16 only after that check.
int checkedItemPoints(const CategorizationItems& items, int item, int booklet, int sofar) {
  const int weight = items.weight[item];
  const int levels = items.levels[item];
  if (levels > 0 && weight < 0) {
    throw KernelFailure(KernelFault::negativeWeight, item);
  }
  // Negative levels count as none, so the total never falls: weight 2 gives 6 points with 3
  // levels, 0 with -1.
  const int points = levels > 0 ? weight * levels : 0;
  if (sofar + points > maxItemSetScore) {
    throw KernelFailure(KernelFault::itemSetTooLarge, booklet, maxItemSetScore);
  }
  return points;
}

ItemSetMaxima itemSetMaxima(const CategorizationItems& items, int booklet,
                            std::span<const int16> bookletItems,
                            std::span<const int16> excludedItems) {
  ItemSetMaxima maxima;
  int total = 0;
  for (const int item : bookletItems) {
    if (std::find(excludedItems.begin(), excludedItems.end(), item) != excludedItems.end()) {
      continue;
    }
    const int category = items.category[item];
    if (category <= 0) continue;
    const int points = checkedItemPoints(items, item, booklet, total);
    total += points;
    // An item with a category above ncat still counts in the total, so the category maxima may add
    // up to less.
    if (category <= items.ncat && category <= maxCategories) {
      int16& inCategory = maxima.categoryMaxScore[static_cast<size_t>(category)];
      inCategory = static_cast<int16>(inCategory + points);
    }
  }
  maxima.itemSetMaxScore = static_cast<int16>(total);
  return maxima;
}
