// The fits kept for the run's categorizations: a categorization whose fit would repeat an
// earlier one's takes its distributions, the same bits a new fit gives, and any difference in
// what the fit reads (an item left out, a parameter, a count, an extreme score, the form) fits
// again.
#include "analysis/ability_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conditional/symmetric_functions.h"
#include "support/model2_items.h"

namespace {

using model2_items::bookletsOf;
using model2_items::Item;
using model2_items::kernelItems;

ItemSetKey key(int booklet, std::vector<int16> excluded) {
  ItemSetKey k;
  k.booklet = static_cast<int16>(booklet);
  k.excluded = std::move(excluded);
  return k;
}

// Each case runs three fits on one store: the base input, the case's variant, then the base again.
// The count of reused fits after the second and third tells which were taken from the store, and a
// separate fit of the variant checks the values.
TEST(AbilityFits, ARepeatedFitIsTakenAndAnyDifferenceFitsAgain) {
  const std::vector<Item> base = {{1.3, 0.2, {-0.4}, 1},
                                  {0.7, 0.0, {0.3, 0.9}, 2},
                                  {1.1, 0.0, {0.6}, 1},
                                  {0.9, 0.15, {-1.1}, 2},
                                  {1.6, 0.0, {0.2}, 1}};
  const BookletTable booklets = bookletsOf({{1, 2, 3, 4, 5}, {2, 3, 4, 5}});
  const std::vector<ItemSetKey> itemSets = {key(1, {}), key(1, {3}), key(2, {})};
  // The first number is an index from 0 into itemSets. The last pattern is item set 2, items 2 to
  // 5 of booklet 2, whose largest score is 2 + 1 + 1 + 1 = 5; so 5 is extreme there, as 0 is in
  // the first pattern.
  const std::vector<AbilityPatternCount> patterns = {
      {0, 0, 1, 4, true},  {0, 2, 1, 30, false}, {0, 2, 2, 12, false}, {0, 4, 2, 25, false},
      {1, 1, 1, 9, false}, {1, 3, 1, 17, false}, {2, 2, 2, 14, false}, {2, 5, 2, 3, true}};
  const auto form = AbilityDistributionForm::histogram;

  struct Case {
    std::string what;
    std::vector<Item> items;
    std::vector<AbilityPatternCount> patterns;
    AbilityDistributionForm form;
    bool reused;
  };
  std::vector<Item> regrouped = base;  // the same items in other categories
  // 3 - category swaps categories 1 and 2 and keeps every item inside the categorization, so the
  // fit must not depend on the grouping.
  for (Item& item : regrouped) item.category = static_cast<int16>(3 - item.category);
  std::vector<Item> leftOut = base;
  // Category 0 puts item 4 outside the categorization, unlike the swap above.
  leftOut[3].category = 0;
  std::vector<Item> steeper = base;
  steeper[1].a = 0.75;
  std::vector<AbilityPatternCount> recounted = patterns;
  recounted[5].count = 18;
  std::vector<AbilityPatternCount> notExtreme = patterns;
  // Only the flag changes; the pattern keeps its score 5 and its count 3.
  notExtreme[7].extreme = false;
  const std::vector<Case> cases = {
      {"the same items grouped otherwise", regrouped, patterns, form, true},
      {"an item outside the categorization", leftOut, patterns, form, false},
      {"another discrimination", steeper, patterns, form, false},
      {"another count", base, recounted, form, false},
      {"a score no longer extreme", base, notExtreme, form, false},
      {"the normal form", base, patterns, AbilityDistributionForm::normal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case, so that reused() starts from 0 and no earlier case can serve this
    // one.
    AbilityFits fits;
    const std::vector<GroupAbility> first =
        fits.fit(kernelItems(base), booklets, itemSets, patterns, 2, form, 2);
    const CategorizationItems items = kernelItems(c.items);
    const std::vector<GroupAbility> second =
        fits.fit(items, booklets, itemSets, c.patterns, 2, c.form, 2);
    EXPECT_EQ(fits.reused(), c.reused ? 1 : 0);
    // The free function is given no store, so its result is computed anew. Its last argument is 1
    // where the fits above pass 2, and the results must still agree.
    const std::vector<GroupAbility> fresh =
        fitGroupAbilities(items, booklets, itemSets, c.patterns, 2, c.form, 1);
    // Stops here on a size mismatch, since the loop indexes both vectors by the size of fresh.
    ASSERT_EQ(second.size(), fresh.size());
    // Groups count from 1; entry 0 is not compared.
    for (size_t g = 1; g < fresh.size(); ++g) {
      // Compared without a tolerance: a reused fit must equal a new one exactly.
      EXPECT_EQ(second[g].nodeWeights, fresh[g].nodeWeights) << g;
      EXPECT_EQ(second[g].iterations, fresh[g].iterations) << g;
      EXPECT_EQ(second[g].persons, fresh[g].persons) << g;
    }
    // And the earlier fit is still served.
    fits.fit(kernelItems(base), booklets, itemSets, patterns, 2, form, 2);
    // The count adds up over the store's life: 1 + 1 = 2 where the variant was reused, 0 + 1 = 1
    // where it was fitted again. A variant that displaced the base fit would leave it one short.
    EXPECT_EQ(fits.reused(), c.reused ? 2 : 1);
  }
}

}  // namespace
