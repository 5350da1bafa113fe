// The recursion states of a booklet's lists after its first items, from which the tables of the
// booklet without a few items resume.
//
// Every list of an item set (the item set, in(k), out(k), the unions of two categories) runs its
// recursion over its items in booklet order. For the booklet without some items, the items
// before the first of them are the booklet's own, so each list's table after them is the
// booklet's list's table after them: SymmetricFunctionSet::computeSymmetricFunctions with the
// booklet's prefixes copies that table from the last checkpoint at or before the first item left
// out and runs the recursion over the rest only, by the same operations in the same order as
// the whole recursion, so to the same bits. The lists themselves are copied up to the first item
// left out instead of being built item by item.
//
// The checkpoints lie every `spacing` booklet positions, the smallest spacing whose states fit
// the room given (SymmetricFunctionSet::computeBookletPrefixes): a booklet of n items whose
// lists hold at most T table entries after all of them needs fewer than n T entries for one
// checkpoint per position; the room bounds whatever the booklet.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"

// The lists of an item set by number: 0 the item set, 1..4 in(k), 5..8 out(k), 9..14 the unions
// of two categories of categoryPairs.
inline constexpr int itemSetList = 0;
inline constexpr int firstInsideList = 1;
inline constexpr int firstOutsideList = firstInsideList + maxCategories;
inline constexpr int firstPairList = firstOutsideList + maxCategories;
inline constexpr int listSlotCount = firstPairList + categoryPairCount;

class BookletPrefixes {
 public:
  // Whether the prefixes hold a booklet's lists (a computation succeeded).
  bool holdsBooklet() const { return booklet_ > 0; }
  int booklet() const { return booklet_; }
  // Booklet positions between checkpoints, and the checkpoints held, at positions spacing,
  // 2 spacing, ... below the booklet's length.
  int spacing() const { return spacing_; }
  int checkpointCount() const { return static_cast<int>(states_.size()); }
  // Whether the states are scaled tables (the booklet's choice, which an item set must share to
  // resume from them).
  bool scaled() const { return scaled_; }
  // The bytes of the states held.
  int64 stateBytes() const { return stateBytes_; }

 private:
  friend class SymmetricFunctionSet;
  // A list after the first items of the booklet: its items and its largest score.
  struct Mark {
    int16 count = 0;
    int16 max = 0;
  };

  int booklet_ = 0;
  int ncat_ = 0;
  size_t length_ = 0;  // booklet items
  bool outsideTables_ = true;
  bool scaled_ = false;
  int spacing_ = 0;
  int64 stateBytes_ = 0;
  std::array<ItemList, listSlotCount> lists_;           // the booklet's lists in full
  std::vector<std::array<Mark, listSlotCount>> marks_;  // [p]: after booklet positions 0..p-1
  // [c - 1]: every list's table after the first c * spacing booklet positions; a state without
  // mantissas for a list whose table the item sets never run (the outside lists of two
  // categories that hold the booklet, which are the other category's lists).
  std::vector<std::array<RecursionState, listSlotCount>> states_;
};
