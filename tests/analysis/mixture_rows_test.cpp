// The mixture's rows computed beforehand: each pattern's row is the one its item set's nodes
// give for its score and group, found again by its key, and none is there for what was not
// counted or is of an extreme score.
#include "analysis/mixture_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/mixture_nodes.h"
#include "conditional/ability_terms.h"
#include "conditional/item_set_maxima.h"
#include "conditional/symmetric_functions.h"
#include "support/model2_items.h"

namespace {

using model2_items::bookletsOf;
using model2_items::Item;
using model2_items::kernelItems;

// Five items over two categories, a lower asymptote and a partial credit item among them.
std::vector<Item> fiveItems() {
  return {{1.3, 0.2, {-0.4}, 1},
          {0.7, 0.0, {0.3, 0.9}, 2},
          {1.1, 0.0, {0.6}, 1},
          {0.9, 0.15, {-1.1}, 2},
          {1.6, 0.0, {0.2}, 1}};
}

std::vector<std::uint64_t> bitsOf(const double* row, size_t width) {
  std::vector<std::uint64_t> bits;
  for (size_t i = 0; i < width; ++i) bits.push_back(std::bit_cast<std::uint64_t>(row[i]));
  return bits;
}

TEST(MixtureRows, GiveEachCountedPatternTheRowOfItsNodesAndNoneForWhatWasNotCounted) {
  const CategorizationItems items = kernelItems(fiveItems());
  const BookletTable booklets = bookletsOf({{1, 2, 3, 4, 5}, {2, 3, 4, 5}});
  auto key = [](int booklet, std::vector<int16> excluded) {
    ItemSetKey k;
    k.booklet = static_cast<int16>(booklet);
    k.excluded = std::move(excluded);
    return k;
  };
  // In the order of their keys, as the fit lists them.
  const std::vector<ItemSetKey> itemSets = {key(1, {}), key(1, {3}), key(2, {})};
  // Group 1 by its node weights, group 2 by its moments alone.
  std::vector<GroupAbility> groups(3);
  groups[1].nodeWeights = normalNodeWeights(-0.5, 0.8);
  groups[2].mean = 0.7;
  groups[2].variance = 1.4;
  struct Counted {
    int32 itemSet;
    int16 score, group;
    bool extreme;
  };
  const std::vector<Counted> counted = {{0, 0, 1, true},  {0, 2, 1, false}, {0, 2, 2, false},
                                        {0, 5, 2, false}, {1, 1, 1, false}, {1, 4, 1, false},
                                        {1, 5, 2, true},  {2, 3, 2, false}};
  std::vector<AbilityPatternCount> patterns;
  for (const Counted& c : counted) patterns.push_back({c.itemSet, c.score, c.group, 1, c.extreme});
  const ScoreRowShape shape(2);
  const size_t width = static_cast<size_t>(shape.width());
  MixtureRows rows;
  rows.compute(items, booklets, itemSets, patterns, groups, shape, 3);

  const std::vector<double> normalizers = nodeLogNormalizers(items);
  MixtureNodes nodes;
  ConditionalTables tables;
  std::vector<double> row(width);
  for (const Counted& c : counted) {
    const ItemSetKey& set = itemSets[static_cast<size_t>(c.itemSet)];
    SCOPED_TRACE("item set " + std::to_string(c.itemSet) + ", score " + std::to_string(c.score) +
                 ", group " + std::to_string(c.group));
    const double* found = rows.find(set.booklet, set.excluded, c.group, c.score);
    if (c.extreme) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    const ItemSetMaxima maxima =
        itemSetMaxima(items, set.booklet, booklets.itemsOf(set.booklet), set.excluded);
    nodes.select(items, set.booklet, booklets.itemsOf(set.booklet), set.excluded, normalizers);
    nodes.mixScore(groups[static_cast<size_t>(c.group)], 2,
                   std::span<const int16>(maxima.categoryMaxScore).first(3), c.score, tables);
    layScoreRow(tables, c.score, shape, row);
    EXPECT_EQ(bitsOf(found, width), bitsOf(row.data(), width));
  }
  // Not counted: another score or group of a counted item set, an item set not listed.
  EXPECT_EQ(rows.find(1, std::vector<int16>{}, 1, 5), nullptr);
  EXPECT_EQ(rows.find(1, std::vector<int16>{}, 2, 3), nullptr);
  EXPECT_EQ(rows.find(1, std::vector<int16>{2}, 1, 2), nullptr);
  EXPECT_EQ(rows.find(2, std::vector<int16>{3}, 2, 3), nullptr);
  rows.clear();
  EXPECT_EQ(rows.find(2, std::vector<int16>{}, 2, 3), nullptr);
}

TEST(MixtureRows, MixingTheGroupsOfAScoreTogetherKeepsEachGroupsBits) {
  // The groups of one score share each node's products of the tables: every group's row must
  // be the one it has mixed alone, for two to four categories and for more groups than are
  // mixed at once, with weights that leave some nodes to a few groups only.
  const std::vector<Item> items = {{1.3, 0.2, {-0.4}, 1},      {0.7, 0.0, {0.3, 0.9}, 2},
                                   {1.1, 0.0, {0.6}, 3},       {0.9, 0.15, {-1.1}, 4},
                                   {1.6, 0.0, {0.2, -0.5}, 1}, {0.8, 0.0, {1.2}, 2},
                                   {1.2, 0.1, {-0.2, 0.4}, 3}, {1.0, 0.0, {0.0}, 4}};
  const BookletTable booklets = bookletsOf({{1, 2, 3, 4, 5, 6, 7, 8}});
  const size_t groupCount = MixtureNodes::mostGroupsMixedAtOnce + 3;
  std::vector<GroupAbility> groups(groupCount + 1);
  for (size_t g = 1; g <= groupCount; ++g) {
    const double mean = -2.5 + 0.45 * static_cast<double>(g);
    if (g % 3 == 0) {
      groups[g].mean = mean;
      groups[g].variance = 0.2 + 0.1 * static_cast<double>(g);
    } else {
      groups[g].nodeWeights = normalNodeWeights(mean, g % 2 == 0 ? 0.15 : 1.1);
    }
  }
  for (const int ncat : {2, 3, 4}) {
    std::vector<Item> inCategories = items;
    for (Item& item : inCategories)
      item.category = static_cast<int16>((item.category - 1) % ncat + 1);
    const CategorizationItems kernel = kernelItems(inCategories, ncat);
    const ItemSetKey set{};
    ItemSetKey whole;
    whole.booklet = 1;
    const std::vector<ItemSetKey> itemSets = {whole};
    std::vector<AbilityPatternCount> patterns;
    for (const int16 score : {int16{3}, int16{6}}) {
      for (size_t g = 1; g <= groupCount; ++g) {
        patterns.push_back({0, score, static_cast<int16>(g), 1, false});
      }
    }
    const ScoreRowShape shape(ncat);
    const size_t width = static_cast<size_t>(shape.width());
    MixtureRows rows;
    rows.compute(kernel, booklets, itemSets, patterns, groups, shape, 2);

    const ItemSetMaxima maxima = itemSetMaxima(kernel, 1, booklets.itemsOf(1), set.excluded);
    MixtureNodes nodes;
    const std::vector<double> normalizers = nodeLogNormalizers(kernel);
    nodes.select(kernel, 1, booklets.itemsOf(1), set.excluded, normalizers);
    ConditionalTables tables;
    std::vector<double> row(width);
    for (const AbilityPatternCount& p : patterns) {
      SCOPED_TRACE(std::to_string(ncat) + " categories, score " + std::to_string(p.score) +
                   ", group " + std::to_string(p.group));
      const double* found = rows.find(1, set.excluded, p.group, p.score);
      ASSERT_NE(found, nullptr);
      nodes.mixScore(
          groups[static_cast<size_t>(p.group)], ncat,
          std::span<const int16>(maxima.categoryMaxScore).first(static_cast<size_t>(ncat) + 1),
          p.score, tables);
      layScoreRow(tables, p.score, shape, row);
      EXPECT_EQ(bitsOf(found, width), bitsOf(row.data(), width));
    }
  }
}

TEST(MixtureNodes, TotalScoresAloneGiveTheSameLikelihoodsAndRefuseTheMixture) {
  // The fit's nodes hold gammaAll alone: every log P(s | θ_q) must keep its bits, with a
  // lower-asymptote item, an excluded item and a booklet of its own among the item sets.
  const CategorizationItems items = kernelItems(fiveItems());
  const BookletTable booklets = bookletsOf({{1, 2, 3, 4, 5}, {2, 3, 4, 5}});
  struct Set {
    int16 booklet;
    std::vector<int16> excluded;
  };
  const std::vector<Set> sets = {{1, {}}, {1, {3}}, {2, {}}, {2, {2, 5}}};
  const std::vector<double> normalizers = nodeLogNormalizers(items);
  MixtureNodes full;
  MixtureNodes lean;
  lean.setTotalScoresOnly(true);
  std::vector<double> fullRow(abilityNodeCount), leanRow(abilityNodeCount);
  for (const Set& set : sets) {
    const std::span<const int16> bookletItems = booklets.itemsOf(set.booklet);
    const int most = itemSetMaxima(items, set.booklet, bookletItems, set.excluded).itemSetMaxScore;
    full.select(items, set.booklet, bookletItems, set.excluded, normalizers);
    lean.select(items, set.booklet, bookletItems, set.excluded, normalizers);
    for (int s = 0; s <= most; ++s) {
      for (const double cutoff : {10.0, 40.0}) {
        full.scoreLogLikelihoods(s, cutoff, fullRow);
        lean.scoreLogLikelihoods(s, cutoff, leanRow);
        EXPECT_EQ(bitsOf(leanRow.data(), leanRow.size()), bitsOf(fullRow.data(), fullRow.size()))
            << "booklet " << set.booklet << ", " << set.excluded.size() << " excluded, score " << s
            << ", cutoff " << cutoff;
      }
    }
  }
  EXPECT_EQ(lean.computed(), full.computed());
  GroupAbility group;
  ConditionalTables tables;
  const std::vector<int16> categoryMax = {0, 3, 4};
  EXPECT_THROW(lean.mixScore(group, 2, categoryMax, 2, tables), std::logic_error);
  // Back to the whole tables, the same nodes mix again.
  lean.setTotalScoresOnly(false);
  lean.select(items, 2, booklets.itemsOf(2), {}, normalizers);
  EXPECT_NO_THROW(lean.mixScore(group, 2, categoryMax, 2, tables));
}

}  // namespace
