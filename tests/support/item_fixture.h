// Small item and booklet tables for the tests of the conditional expectations, built from a
// plain description of each item instead of files, and random descriptions with fixed seeds.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "conditional/categorization_items.h"
#include "conditional/symmetric_functions.h"
#include "setup/job_tables.h"

// One item: its weight, the parameters of its response categories 1..m (used as the item's
// terms at ability 0), its category in each categorization (0: outside) and its guessing
// parameter.
struct FixtureItem {
  int weight = 1;
  std::vector<double> params;
  std::vector<int> categories;  // [0] is categorization 1
  double guessing = 0.0;
};

struct Fixture {
  std::vector<FixtureItem> description;  // item i at [i - 1]
  ItemTable items;
  BookletTable booklets;
};

// Items 1..n from `items`; booklet b lists the item numbers of booklets[b - 1] in that order.
inline Fixture makeFixture(std::vector<FixtureItem> items,
                           const std::vector<std::vector<int>>& booklets) {
  Fixture f;
  const int n = static_cast<int>(items.size());
  const int categorizations = n > 0 ? static_cast<int>(items[0].categories.size()) : 1;
  ItemTable& t = f.items;
  t.categorizationCount = static_cast<int16>(categorizations);
  t.defined.assign(n + 1, true);
  t.inUse.assign(n + 1, 1);
  t.maxScore.assign(n + 1, 0);
  t.paramOffset.assign(n + 2, 0);
  t.discriminationIndex.assign(n + 1, 0);
  t.discrimination.assign(n + 1, 1.0);
  t.guessing.assign(n + 1, 0.0);
  t.categoryOf.assign(static_cast<size_t>(n + 1) * (categorizations + 1), 0);
  for (int i = 1; i <= n; ++i) {
    const FixtureItem& item = items[i - 1];
    t.maxScore[i] = static_cast<int16>(item.params.size());
    t.paramOffset[i + 1] = static_cast<int16>(t.paramOffset[i] + t.maxScore[i]);
    t.discriminationIndex[i] = static_cast<int16>(item.weight);
    t.guessing[i] = item.guessing;
    for (double p : item.params) {
      t.stepParams.push_back(-std::log(p));
      t.expTerms.push_back(p);
    }
    for (int j = 1; j <= categorizations; ++j) {
      t.category(i, j) = static_cast<int16>(item.categories[j - 1]);
    }
  }
  BookletTable& b = f.booklets;
  b.bookletCount = static_cast<int16>(booklets.size());
  b.declaredItemCount.assign(1, 0);
  b.bookletItems.assign(1, {});
  for (const std::vector<int>& list : booklets) {
    b.declaredItemCount.push_back(static_cast<int16>(list.size()));
    std::vector<int16> entries{0};
    for (int i : list) entries.push_back(static_cast<int16>(i));
    b.bookletItems.push_back(entries);
  }
  f.description = std::move(items);
  return f;
}

// Categorization j of the fixture with ncat categories as the kernels read it, made from the
// items' description: the parameters are the items' terms at ability 0 under model code 1 and
// their odds at ability 0 otherwise.
inline CategorizationItems kernelItems(const Fixture& f, int categorization, int ncat,
                                       int modelCode = 1) {
  CategorizationItems items;
  items.categorization = categorization;
  items.ncat = ncat;
  for (const FixtureItem& item : f.description) {
    std::vector<double> parameters;
    for (const double p : item.params) {
      parameters.push_back(modelCode == 1 ? p : oddsAtAbilityZero(p, item.guessing));
    }
    items.appendItem(static_cast<int16>(item.categories[categorization - 1]),
                     static_cast<int16>(item.weight), parameters);
  }
  return items;
}

// The items of booklet b of the fixture in booklet order.
inline std::span<const int16> bookletItems(const Fixture& f, int booklet) {
  return std::span<const int16>(f.booklets.bookletItems[booklet])
      .subspan(1, f.booklets.declaredItemCount[booklet]);
}

// A fixture of `count` items in one booklet (in item order) and one categorization with ncat
// categories: weights 1..maxWeight, 1..maxLevels response categories with parameters between
// 0.25 and 4 (or exp(logLow) and exp(logHigh)), every category holding at least one item. With
// `outsiders`, about one item in eight is outside the categorization.
inline Fixture randomFixture(std::mt19937& rng, int count, int ncat, int maxWeight, int maxLevels,
                             bool outsiders = false, double logLow = std::log(0.25),
                             double logHigh = std::log(4.0)) {
  std::uniform_int_distribution<int> weight(1, maxWeight);
  std::uniform_int_distribution<int> levels(1, maxLevels);
  std::uniform_int_distribution<int> category(1, ncat);
  std::uniform_int_distribution<int> eighth(0, 7);
  std::uniform_real_distribution<double> logParam(logLow, logHigh);
  std::vector<FixtureItem> items;
  std::vector<int> booklet;
  for (int i = 1; i <= count; ++i) {
    FixtureItem item;
    item.weight = weight(rng);
    const int m = levels(rng);
    for (int x = 1; x <= m; ++x) item.params.push_back(std::exp(logParam(rng)));
    int c = i <= ncat ? i : category(rng);
    if (outsiders && i > ncat && eighth(rng) == 0) c = 0;
    item.categories = {c};
    items.push_back(item);
    booklet.push_back(i);
  }
  return makeFixture(std::move(items), {booklet});
}

// Item sets whose symmetric functions leave the range of doubles: each needs the scaled
// tables, and the plain computation goes wrong on it. Parameters are exp of uniform draws from
// [logLow, logHigh].
struct LongItemSet {
  const char* name;
  unsigned seed;
  int count, ncat, maxWeight, maxLevels;
  double logLow, logHigh;
};

inline const LongItemSet longItemSets[] = {
    {"300 easy dichotomous items", 1, 300, 2, 1, 1, 2.5, 3.5},
    {"1000 hard dichotomous items", 2, 1000, 3, 1, 1, -3.5, -2.5},
    {"1000 dichotomous items from easy to hard", 3, 1000, 2, 1, 1, -4.0, 4.0},
    {"600 partial credit items with weights up to 4", 4, 600, 3, 4, 4, -1.5, 2.0},
};

inline Fixture longFixture(const LongItemSet& set) {
  std::mt19937 rng(set.seed);
  return randomFixture(rng, set.count, set.ncat, set.maxWeight, set.maxLevels, false, set.logLow,
                       set.logHigh);
}

// Two categories of 16383 points: 1023 items of weight 4 with four response categories and
// one of weight 3 with five, dealt in turn to the categories, parameters between 0.25 and 4.
// gamma spans some 2^4000, more than doubles hold between their smallest and largest value.
inline Fixture largestFixture() {
  std::mt19937 rng(16383);
  std::uniform_real_distribution<double> logParam(std::log(0.25), std::log(4.0));
  std::vector<FixtureItem> items;
  std::vector<int> booklet;
  for (int i = 1; i <= 1024; ++i) {
    FixtureItem item{i < 1024 ? 4 : 3, {}, {i % 2 + 1}};
    for (int x = 1; x <= (i < 1024 ? 4 : 5); ++x) item.params.push_back(std::exp(logParam(rng)));
    items.push_back(item);
    booklet.push_back(i);
  }
  return makeFixture(std::move(items), {booklet});
}

// Whether long double has the exponent range (to 2^16383) that holds the reference tables of
// the long item sets.
inline bool longDoubleHoldsLongItemSets() {
  return std::numeric_limits<long double>::max_exponent >= 16384;
}

// Whether two results are the same bit for bit (NaN included).
inline bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
