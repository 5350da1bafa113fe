// The items' conditional moments given the total score, against every response pattern
// enumerated, and on lists too long for that against what symmetry forces.
#include "conditional/item_moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct TestItem {
  int16 weight;
  std::vector<double> params;  // pi(1..m)
};

ItemList listOf(const std::vector<TestItem>& items) {
  ItemList list;
  for (const TestItem& item : items) {
    list.append(item.weight, static_cast<int16>(item.params.size()), item.params);
  }
  return list;
}

// E[w x_i | s] and Var(w x_i | s) of every item at every score, from every response pattern.
struct BruteForce {
  std::vector<long double> scoreWeight;          // [s]
  std::vector<std::vector<long double>> first;   // [s][i]: sum of weight * w x_i
  std::vector<std::vector<long double>> second;  // [s][i]: sum of weight * (w x_i)^2
};

BruteForce enumerate(const std::vector<TestItem>& items, int max) {
  BruteForce b;
  b.scoreWeight.assign(static_cast<size_t>(max) + 1, 0.0L);
  b.first.assign(static_cast<size_t>(max) + 1, std::vector<long double>(items.size(), 0.0L));
  b.second = b.first;
  std::vector<int> x(items.size(), 0);
  for (;;) {
    long double weight = 1.0L;
    int s = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (x[i] > 0) weight *= items[i].params[static_cast<size_t>(x[i]) - 1];
      s += items[i].weight * x[i];
    }
    b.scoreWeight[static_cast<size_t>(s)] += weight;
    for (size_t i = 0; i < items.size(); ++i) {
      const long double score = items[i].weight * x[i];
      b.first[static_cast<size_t>(s)][i] += weight * score;
      b.second[static_cast<size_t>(s)][i] += weight * score * score;
    }
    size_t i = 0;
    while (i < items.size() && x[i] == static_cast<int>(items[i].params.size())) x[i++] = 0;
    if (i == items.size()) break;
    ++x[i];
  }
  return b;
}

struct MomentCase {
  std::string name;
  std::vector<TestItem> items;
};

class ItemMomentsBruteForce : public ::testing::TestWithParam<MomentCase> {};

TEST_P(ItemMomentsBruteForce, MatchEveryResponsePattern) {
  const std::vector<TestItem>& items = GetParam().items;
  const ItemList list = listOf(items);
  ItemMoments moments;
  moments.select(list);
  ASSERT_EQ(moments.count(), static_cast<int16>(items.size()));
  const BruteForce b = enumerate(items, list.max);
  std::vector<ItemScoreMoments> got(items.size());
  std::vector<ItemScoreMoments> alone(items.size());
  ItemMoments forScore;
  for (int s = 0; s <= list.max; ++s) {
    ASSERT_TRUE(moments.at(s, got));
    // The tables of one score give that score's moments to the bit, and no other score's.
    forScore.selectForScore(list, s);
    ASSERT_TRUE(forScore.at(s, alone));
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(std::isnan(alone[i].mean), std::isnan(got[i].mean));
      if (std::isnan(got[i].mean)) continue;
      EXPECT_EQ(alone[i].mean, got[i].mean) << "score " << s << " item " << i;
      EXPECT_EQ(alone[i].variance, got[i].variance) << "score " << s << " item " << i;
    }
    if (list.max > 0) {
      EXPECT_FALSE(forScore.at(s == 0 ? 1 : s - 1, alone));
    }
    const long double all = b.scoreWeight[static_cast<size_t>(s)];
    double meanSum = 0.0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (all == 0.0L) {
        EXPECT_TRUE(std::isnan(got[i].mean)) << "score " << s << " item " << i;
        continue;
      }
      const long double mean = b.first[static_cast<size_t>(s)][i] / all;
      const long double variance = b.second[static_cast<size_t>(s)][i] / all - mean * mean;
      EXPECT_NEAR(got[i].mean, static_cast<double>(mean), 1e-12) << "score " << s << " item " << i;
      EXPECT_NEAR(got[i].variance, static_cast<double>(variance), 1e-12)
          << "score " << s << " item " << i;
      meanSum += got[i].mean;
    }
    // The items' scores add up to the total score.
    if (all != 0.0L) {
      EXPECT_NEAR(meanSum, s, 1e-12) << "score " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ItemMomentsBruteForce,
    ::testing::Values(
        MomentCase{"dichotomous", {{1, {0.5}}, {1, {2.0}}, {1, {1.0}}, {1, {0.2}}}},
        MomentCase{"partial_credit", {{1, {1.5, 0.7}}, {1, {0.3, 0.9, 2.5}}, {1, {1.0}}}},
        MomentCase{"weighted", {{2, {0.8}}, {1, {1.2, 0.4}}, {3, {0.5}}, {2, {2.0, 1.0}}}},
        // A parameter of 0 takes its scores out: some totals cannot be had at all.
        MomentCase{"unreachable_scores", {{2, {1.0, 0.0}}, {2, {0.0, 3.0}}}},
        // An item of weight 0 has no say in the total score.
        MomentCase{"weight_zero", {{0, {1.0}}, {1, {0.6}}, {1, {1.7}}}},
        MomentCase{"one_item", {{1, {0.4, 1.1}}}},
        MomentCase{"far_apart", {{1, {1e-6}}, {1, {1e6}}, {1, {1.0, 1e-3}}, {1, {50.0}}}}),
    [](const ::testing::TestParamInfo<MomentCase>& param) { return param.param.name; });

TEST(ItemMoments, ScoresOutsideTheListAreRefused) {
  ItemMoments moments;
  moments.select(listOf({{1, {1.0}}, {2, {1.0}}}));
  std::vector<ItemScoreMoments> got(2);
  EXPECT_FALSE(moments.at(-1, got));
  EXPECT_FALSE(moments.at(4, got));
  EXPECT_TRUE(moments.at(3, got));
}

// Exchangeable dichotomous items: given s correct of n, each item's score is 1 with probability
// s / n. Parameters so small that the products leave the range of doubles take the long double
// tables, and the same holds there.
TEST(ItemMoments, ExchangeableItemsBeyondTheRangeOfDoubles) {
  for (const double pi : {1.0, 1e-30, 1e30}) {
    const int n = 120;
    std::vector<TestItem> items(static_cast<size_t>(n), TestItem{1, {pi}});
    ItemMoments moments;
    moments.select(listOf(items));
    EXPECT_EQ(moments.wide(), pi != 1.0);
    std::vector<ItemScoreMoments> got(static_cast<size_t>(n));
    for (const int s : {1, 30, 60, 119}) {
      ItemMoments alone;
      alone.selectForScore(listOf(items), s);
      ASSERT_TRUE(s % 2 == 0 ? moments.at(s, got) : alone.at(s, got));
      const double share = static_cast<double>(s) / n;
      for (int i : {0, 57, n - 1}) {
        EXPECT_NEAR(got[static_cast<size_t>(i)].mean, share, 1e-12) << pi << " at " << s;
        EXPECT_NEAR(got[static_cast<size_t>(i)].variance, share * (1 - share), 1e-12)
            << pi << " at " << s;
      }
    }
  }
}

// A list selected after a longer one gives its own moments: nothing of the first one's tables
// is read.
TEST(ItemMoments, SelectingAgainForgetsTheListBefore) {
  ItemMoments moments;
  moments.select(listOf({{1, {0.3, 0.2}}, {1, {4.0}}, {2, {1.0}}, {1, {0.9}}}));
  const std::vector<TestItem> shorter = {{1, {2.0}}, {1, {0.5}}};
  moments.select(listOf(shorter));
  const BruteForce b = enumerate(shorter, 2);
  std::vector<ItemScoreMoments> got(2);
  ASSERT_TRUE(moments.at(1, got));
  EXPECT_NEAR(got[0].mean, static_cast<double>(b.first[1][0] / b.scoreWeight[1]), 1e-14);
  EXPECT_NEAR(got[1].mean, static_cast<double>(b.first[1][1] / b.scoreWeight[1]), 1e-14);
}

}  // namespace
