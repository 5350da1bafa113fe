// The item set of a booklet without its excluded items, with its category lists: the lists
// built from the categorization's items, and the tables of each list computed at ability 0 or
// at an ability.
#include "conditional/symmetric_functions.h"

#include <algorithm>

#include "conditional/ability_terms.h"
#include "conditional/booklet_prefixes.h"
#include "conditional/item_set_lists.h"
#include "conditional/item_set_maxima.h"
#include "conditional/kernel_failure.h"

// Turns a booklet's items into score tables in two stages. buildLists empties the lists, appends
// the items with the parameters its caller supplies, and sets the maxima; fillTables then runs the
// recursions over those lists, reached by a number that listAt and tableAt share. The two compute
// methods differ in where the parameters come from, and listItemSet stops after the first stage.
// The lists and tables are members reused between item sets, so a new computation replaces the
// last; copyTables keeps a result apart from them.
void SymmetricFunctionSet::startLists(const CategorizationItems& items) {
  const int ncat = items.ncat;
  if (ncat < 2 || ncat > maxCategories) {
    throw KernelFailure(KernelFault::categoryCount, items.categorization, ncat);
  }
  ncat_ = ncat;
  itemSet_.clear();
  // Lists above ncat are not emptied here, so after an item set with more categories they may
  // still hold its items. Readers must stay within 1..ncat.
  for (int k = 1; k <= ncat; ++k) {
    inside_[k].clear();
    outside_[k].clear();
  }
  for (ItemList& list : pairItems_) list.clear();
}

// Resets the ability fields as well as the maxima, so a caller that computes at an ability must
// set them after buildLists, not before.
void SymmetricFunctionSet::finishLists() {
  itemSetMax_ = itemSet_.max;
  categoryMax_.fill(0);
  outsideMax_.fill(0);
  for (int k = 1; k <= ncat_; ++k) {
    categoryMax_[k] = inside_[k].max;
    // Taken by subtraction rather than from outside_[k], whose list stays empty when the outside
    // tables are switched off. With an item set maximum of 20 and a category maximum of 8, the
    // rest can give 12.
    outsideMax_[k] = static_cast<int16>(itemSetMax_ - categoryMax_[k]);
  }
  atAbility_ = false;
  ability_ = 0.0;
  meanDiscrimination_ = 0.0;
  logNormalizer_ = 0.0;
}

// The callable is the only difference between fixed parameters and terms at an ability. Appending
// starts at position 0 with a callback that does nothing, since no recursion states are recorded
// on this path.
template <class Parameters>
void SymmetricFunctionSet::buildLists(const CategorizationItems& items, int booklet,
                                      std::span<const int16> bookletItems,
                                      std::span<const int16> excludedItems,
                                      Parameters parametersOf) {
  startLists(items);
  appendItems(items, booklet, bookletItems, 0, excludedItems, parametersOf, [](size_t) {});
  finishLists();
}

// The comparisons rely on the inside, outside and pair numbers following one another in that
// order. Inside and outside numbers map to categories from 1, pair numbers to indices from 0.
ItemList& SymmetricFunctionSet::listAt(int list) {
  if (list == itemSetList) return itemSet_;
  if (list < firstOutsideList) return inside_[list - firstInsideList + 1];
  if (list < firstPairList) return outside_[list - firstOutsideList + 1];
  return pairItems_[list - firstPairList];
}

// Must follow the same numbering as listAt, so that one number names a list and its own table.
GammaTable& SymmetricFunctionSet::tableAt(int list) {
  if (list == itemSetList) return gammaAll_;
  if (list < firstOutsideList) return gammaIn_[list - firstInsideList + 1];
  if (list < firstPairList) return gammaOut_[list - firstOutsideList + 1];
  return gammaPair_[list - firstPairList];
}

// Unscalable parameters stay plain even under Scaling::always, and a wide range is scaled only
// under always or whenNeeded.
bool SymmetricFunctionSet::scalesTables() const {
  // Every list is a part of the item set, so the item set's range covers all the tables.
  const ParameterRange range = parameterRange(itemSet_);
  return range != ParameterRange::unscalable &&
         (scaling_ == Scaling::always ||
          (scaling_ == Scaling::whenNeeded && range == ParameterRange::wide));
}

void SymmetricFunctionSet::fillTables(const RecursionState* start, BookletPrefixes* capture) {
  const bool scaled = scalesTables();
  if (capture != nullptr) capture->scaled_ = scaled;
  const auto fill = [&](int list) {
    fillTable(list, scaled, start != nullptr ? &start[list] : nullptr, capture);
  };
  fill(itemSetList);
  // Set again on each computation because listItemSet may have left it false.
  hasTables_ = true;
  const auto empty = [&](GammaTable& table) {
    table.mantissa.clear();
    table.exponent.clear();
    table.scaled = scaled;
  };
  // The prefixes keep every list's states, so they are captured from the full computation.
  if (totalScoreOnly_ && capture == nullptr) {
    // Runs to maxCategories, not ncat_, so that no table of an earlier item set with more
    // categories survives.
    for (int k = 1; k <= maxCategories; ++k) {
      empty(gammaIn_[k]);
      empty(gammaOut_[k]);
    }
    for (GammaTable& table : gammaPair_) empty(table);
    hasCategories_ = false;
    hasOutside_ = false;
    return;
  }
  for (int k = 1; k <= ncat_; ++k) fill(firstInsideList + k - 1);
  hasCategories_ = true;
  hasOutside_ = outsideTables_;
  // With two categories that hold the whole item set, the items outside one category are the
  // items of the other, in the same order: the same recursion, so the same table.
  const bool complementary = ncat_ == 2 && itemSet_.count == inside_[1].count + inside_[2].count;
  for (int k = 1; k <= ncat_; ++k) {
    if (!outsideTables_) {
      empty(gammaOut_[k]);
    } else if (complementary) {
      // For k = 1 this copies gammaIn_[2], and for k = 2 gammaIn_[1]. Both must already be filled,
      // which is why the inside loop comes first.
      gammaOut_[k] = gammaIn_[3 - k];
    } else {
      fill(firstOutsideList + k - 1);
    }
  }
  for (int p = 0; p < categoryPairCount; ++p) {
    if (outsideTables_ && ncat_ == maxCategories) {
      fill(firstPairList + p);
    } else {
      empty(gammaPair_[p]);
    }
  }
}

void SymmetricFunctionSet::computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                                     std::span<const int16> bookletItems,
                                                     std::span<const int16> excludedItems) {
  buildLists(items, booklet, bookletItems, excludedItems,
             [&](int item) { return items.parametersOf(item); });
  fillTables();
}

// Needs two passes over the booklet: the terms of each item depend on the mean discrimination of
// the whole set, which must be known before any list is built.
void SymmetricFunctionSet::computeSymmetricFunctionsAt(const CategorizationItems& items,
                                                       int booklet,
                                                       std::span<const int16> bookletItems,
                                                       std::span<const int16> excludedItems,
                                                       double theta,
                                                       std::span<const double> itemLogNormalizers) {
  // The mean discrimination and the normalizers over the items that have response categories,
  // in booklet order. The mean is the first discrimination plus the mean difference from it,
  // which is that discrimination exactly when all are equal.
  double first = 0.0;
  double differenceSum = 0.0;
  int counted = 0;
  double logNormalizerSum = 0.0;
  for (const int item : bookletItems) {
    if (isExcludedItem(item, excludedItems) || items.category[item] <= 0 ||
        items.levels[item] <= 0) {
      continue;
    }
    // Tests the count rather than the loop position, because leading items may be skipped.
    // Discriminations 2, 2 and 5 give differences 0, 0 and 3, hence a mean of 2 + 3/3 = 3.
    if (counted == 0) first = items.discrimination[item];
    differenceSum += items.discrimination[item] - first;
    if (!itemLogNormalizers.empty()) logNormalizerSum += itemLogNormalizers[item];
    ++counted;
  }
  const double meanDiscrimination = counted > 0 ? first + differenceSum / counted : 0.0;
  buildLists(items, booklet, bookletItems, excludedItems, [&](int item) {
    const size_t levels = static_cast<size_t>(std::max<int16>(items.levels[item], 0));
    // The buffer only grows and is shared by all items, so the returned span holds an item's terms
    // only until the next item is asked for.
    if (terms_.size() < levels) terms_.resize(levels);
    const std::span<double> terms = std::span<double>(terms_).first(levels);
    if (levels > 0) abilityTerms(abilityItemOf(items, item), theta, meanDiscrimination, terms);
    return std::span<const double>(terms);
  });
  // Comes after buildLists, whose finishLists has just cleared these four fields.
  atAbility_ = true;
  ability_ = theta;
  meanDiscrimination_ = meanDiscrimination;
  logNormalizer_ = logNormalizerSum;
  fillTables();
}

// Empties the tables as well as lowering the flags, so values of the previous item set cannot be
// read beside the new maxima.
void SymmetricFunctionSet::listItemSet(const CategorizationItems& items, int booklet,
                                       std::span<const int16> bookletItems,
                                       std::span<const int16> excludedItems) {
  buildLists(items, booklet, bookletItems, excludedItems,
             [&](int item) { return items.parametersOf(item); });
  const auto empty = [](GammaTable& table) {
    table.mantissa.clear();
    table.exponent.clear();
    table.scaled = false;
  };
  empty(gammaAll_);
  for (int k = 1; k <= maxCategories; ++k) {
    empty(gammaIn_[k]);
    empty(gammaOut_[k]);
  }
  for (GammaTable& table : gammaPair_) empty(table);
  hasTables_ = false;
  hasCategories_ = false;
  hasOutside_ = false;
}

// Assigning into the existing vectors reuses their capacity. Tables above ncat_ keep whatever they
// held, so ncat_ bounds what may be read from the copy.
void SymmetricFunctionTables::copyTables(const SymmetricFunctionTables& other) {
  ncat_ = other.ncat_;
  itemSetMax_ = other.itemSetMax_;
  categoryMax_ = other.categoryMax_;
  outsideMax_ = other.outsideMax_;
  const auto copy = [](const GammaTable& from, GammaTable& to) {
    to.mantissa.assign(from.mantissa.begin(), from.mantissa.end());
    to.scaled = from.scaled;
    if (from.scaled) {
      to.exponent.assign(from.exponent.begin(), from.exponent.end());
    } else {
      to.exponent.clear();
    }
  };
  copy(other.gammaAll_, gammaAll_);
  for (int k = 1; k <= ncat_; ++k) {
    copy(other.gammaIn_[k], gammaIn_[k]);
    copy(other.gammaOut_[k], gammaOut_[k]);
  }
  for (int p = 0; p < categoryPairCount; ++p) copy(other.gammaPair_[p], gammaPair_[p]);
  atAbility_ = other.atAbility_;
  ability_ = other.ability_;
  meanDiscrimination_ = other.meanDiscrimination_;
  logNormalizer_ = other.logNormalizer_;
  hasOutside_ = other.hasOutside_;
  hasTables_ = other.hasTables_;
  hasCategories_ = other.hasCategories_;
}

// Mantissas alone decide the test, since a power of two never changes whether a value is above 0.
int SymmetricFunctionTables::fixedCategoryScore(int k, int s) const {
  const std::vector<double>& in = gammaIn_[k].mantissa;
  const std::vector<double>& out = gammaOut_[k].mantissa;
  int found = -1;
  // The bounds keep v within the category's table and s - v within the outside one. With maxima 3
  // and 4, s = 6 tries v = 2 and 3, s = 7 only v = 3, and s = 8 nothing, which gives -1.
  for (int v = std::max(0, s - outsideMax_[k]); v <= std::min<int>(categoryMax_[k], s); ++v) {
    if (!(in[v] > 0.0 && out[s - v] > 0.0)) continue;
    // A second possible split settles the answer, so the remaining scores need no look.
    if (found >= 0) return -1;
    found = v;
  }
  return found;
}

void SymmetricFunctionTables::reserve(int maxScore, bool outside) {
  // One entry more than the maximum, for score 0; a negative maxScore counts as 0.
  const size_t size = static_cast<size_t>(std::max(maxScore, 0)) + 1;
  gammaAll_.mantissa.reserve(size);
  // Each category gets the full size, as a single category may hold the whole item set.
  for (int k = 1; k <= maxCategories; ++k) {
    gammaIn_[k].mantissa.reserve(size);
    if (outside) gammaOut_[k].mantissa.reserve(size);
  }
}
