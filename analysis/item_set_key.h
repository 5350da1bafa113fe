// What tells the item sets of one categorization apart, for the stores of their tables: the
// booklet, the sorted distinct excluded items inside the categorization (an item outside it is
// not in the item set whether excluded or not) and the variant the tables are taken for (under
// model code 2 the grid point of the ability or the group; 0 otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "conditional/categorization_items.h"
#include "recordio/fixed_width.h"

struct ItemSetKey {
  int16 booklet = 0;
  int16 variant = 0;
  std::vector<int16> excluded;
  bool operator==(const ItemSetKey&) const = default;

  // Makes this the key of booklet `booklet` without `excludedItems` (any order, repeats
  // allowed) with `variant`, for the categorization of `items`; keeps the capacity held.
  void assign(const CategorizationItems& items, int bookletNumber,
              std::span<const int16> excludedItems, int variantNumber) {
    booklet = static_cast<int16>(bookletNumber);
    variant = static_cast<int16>(variantNumber);
    excludedInCategorization(items, excludedItems, excluded);
  }
  // Makes this a copy of `other`, keeping the capacity held.
  void copy(const ItemSetKey& other) {
    booklet = other.booklet;
    variant = other.variant;
    excluded.assign(other.excluded.begin(), other.excluded.end());
  }
};

// A hash of the key of booklet `booklet` without the sorted distinct items `excluded` with
// `variant`, with every bit of it spread over the low bits.
inline std::uint64_t hashOf(int booklet, int variant, std::span<const int16> excluded) {
  const auto mix = [](std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9E37'79B9'7F4A'7C15ull + (hash << 6) + (hash >> 2);
    return hash * 0xBF58'476D'1CE4'E5B9ull;
  };
  std::uint64_t hash =
      mix(mix(0, static_cast<std::uint16_t>(booklet)), static_cast<std::uint16_t>(variant));
  for (const int16 item : excluded) hash = mix(hash, static_cast<std::uint16_t>(item));
  hash ^= hash >> 33;
  hash *= 0xFF51'AFD7'ED55'8CCDull;
  hash ^= hash >> 33;
  return hash;
}

inline std::uint64_t hashOf(const ItemSetKey& key) {
  return hashOf(key.booklet, key.variant, key.excluded);
}

struct ItemSetKeyHash {
  size_t operator()(const ItemSetKey& key) const { return static_cast<size_t>(hashOf(key)); }
};
