// The largest scores of a person's item set and of each of its categories, found from the items
// alone, without any table: what the extreme-score test and the profile types read, known before
// the symmetric functions are computed.
#pragma once

#include <array>
#include <span>

#include "conditional/categorization_items.h"
#include "conditional/category_counts.h"
#include "recordio/fixed_width.h"

struct ItemSetMaxima {
  int16 itemSetMaxScore = 0;
  std::array<int16, categoryArraySize> categoryMaxScore{};  // [1..ncat]; entry 0 unused
};

// Returns the maxima of the item set of booklet `booklet` (its items `bookletItems` in booklet
// order) without `excludedItems` and without the items outside the categorization of `items`:
// the same sums of weight times response categories as SymmetricFunctionSet forms, and the same
// checks in the same order, so that an item set the tables cannot hold fails here with the
// same failure. Throws KernelFailure when an item of the item set has a negative weight or the
// item set could give a score above maxItemSetScore.
// Returns the points item `item` (of the categorization) adds to an item set of booklet
// `booklet` that reaches `sofar` points before it: its weight times its response categories (0
// without any). Throws KernelFailure when the item has response categories and a negative
// weight, or when the item set would pass maxItemSetScore.
int checkedItemPoints(const CategorizationItems& items, int item, int booklet, int sofar);

ItemSetMaxima itemSetMaxima(const CategorizationItems& items, int booklet,
                            std::span<const int16> bookletItems,
                            std::span<const int16> excludedItems);
