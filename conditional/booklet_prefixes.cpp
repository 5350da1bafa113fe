// The booklets' recursion states at checkpoints, and the item sets of a booklet without a few
// items resumed from them: the same operations in the same order as the whole computation, so
// the same bits.
#include "conditional/booklet_prefixes.h"

#include <algorithm>

#include "conditional/item_set_lists.h"
#include "conditional/symmetric_functions.h"

// Rebuilds only what follows the first item left out. The lists are cut back to their length at
// that item, the remaining items are appended, and the tables continue from the last checkpoint
// that still holds for this item set.
void SymmetricFunctionSet::computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                                     std::span<const int16> bookletItems,
                                                     std::span<const int16> excludedItems,
                                                     const BookletPrefixes& prefixes) {
  // Only the booklet number, category count, length and table choice are compared, so the items
  // and their parameters must be those the prefixes were computed from.
  if (prefixes.booklet_ != booklet || prefixes.ncat_ != items.ncat ||
      prefixes.length_ != bookletItems.size() || prefixes.outsideTables_ != outsideTables_) {
    computeSymmetricFunctions(items, booklet, bookletItems, excludedItems);
    return;
  }
  // The booklet's own items come before the first item left out of the item set.
  size_t first = bookletItems.size();
  // An excluded item outside the categorization is passed over, as it is in no list either way.
  // When nothing is left out, first stays at the booklet's length, and marks_ needs an entry there
  // too.
  for (size_t position = 0; position < bookletItems.size(); ++position) {
    const int item = bookletItems[position];
    if (items.category[item] > 0 && isExcludedItem(item, excludedItems)) {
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
  // Rounds down to a checkpoint not past first: with spacing 4 and first 10, checkpoint 2 covers
  // positions 0..7. The minimum matters when first is the length: 12 / 4 gives 3, but only the
  // states at 4 and 8 exist.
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
  // Cleared first and set again only at the end, so a computation that breaks off leaves prefixes
  // that hold no booklet.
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
  // With two categories that make up the whole item set, out(1) is in(2) and out(2) is in(1), so
  // the outside tables need no room.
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
  // Each state takes max + 1 entries per list, for scores 0..max. Once spacing reaches length no
  // checkpoint remains and nothing is stored.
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
  // Counts the multiples of spacing below length: 10 items at spacing 3 give 3, at positions 3, 6
  // and 9. The test for 0 keeps the unsigned length - 1 from wrapping.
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
