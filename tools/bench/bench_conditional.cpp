// Cost of one recomputation of the conditional tables for one item set, as the analysis does
// it for a person: the symmetric functions, the expected category scores and the score-vector
// distribution (for four categories their covariances from the pair tables), growing the work
// space on overflow.
//
// Two ranges: one total score (what every person costs under model code 2) and every
// non-extreme total score (what one item set costs under model code 1). The item sets are
// dichotomous items of weight 1 dealt in turn to the categories, with parameters spread between
// about 0.2 and 5.
//
// scaledRecomputation costs the same for one total score with the tables forced to carry
// binary exponents: the price of item sets too long for plain doubles (from about 870 of these
// items on, where the program scales by itself), and, beside recomputation, the price the
// ordinary item sets do not pay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "conditional/booklet_prefixes.h"
#include "conditional/symmetric_functions.h"
#include "support/conditional_computation.h"

namespace {

// The items of one categorization with ncat categories and one booklet that holds them all.
struct ItemSet {
  CategorizationItems items;
  std::vector<int16> booklet;
};

ItemSet dichotomousItemSet(int count, int ncat) {
  ItemSet t;
  t.items.categorization = 1;
  t.items.ncat = ncat;
  for (int i = 1; i <= count; ++i) {
    const double difficulty = -1.6 + 3.2 * (i - 1) / std::max(1, count - 1);
    const double parameter[] = {std::exp(-difficulty)};
    t.items.appendItem(static_cast<int16>((i - 1) % ncat + 1), 1, parameter);
    t.booklet.push_back(static_cast<int16>(i));
  }
  return t;
}

// range(0): items, range(1): categories, range(2): 1 for every non-extreme score, 0 for the
// middle score only.
void recomputation(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int ncat = static_cast<int>(state.range(1));
  const bool allScores = state.range(2) != 0;
  const ItemSet t = dichotomousItemSet(count, ncat);
  ConditionalComputation c;
  const std::vector<int16> excluded;
  for (auto _ : state) {
    c.computeSymmetricFunctions(t.items, 1, t.booklet, excluded);
    const int lo = allScores ? 1 : c.itemSetMaxScore() / 2;
    const int hi = allScores ? c.itemSetMaxScore() - 1 : lo;
    c.expectedCategoryScores(lo, hi);
    while (c.conditionalProfileDistribution(lo, hi)) c.setWorkSpaceSize(c.workSpaceSize() * 2);
    benchmark::DoNotOptimize(c.tables().W(1, lo));
  }
}

BENCHMARK(recomputation)
    ->ArgNames({"items", "categories", "allScores"})
    ->ArgsProduct({{20, 50, 100}, {2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// range(0): items, range(1): categories; the middle score only.
void scaledRecomputation(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int ncat = static_cast<int>(state.range(1));
  const ItemSet t = dichotomousItemSet(count, ncat);
  ConditionalComputation c;
  c.setScaling(Scaling::always);
  const std::vector<int16> excluded;
  for (auto _ : state) {
    c.computeSymmetricFunctions(t.items, 1, t.booklet, excluded);
    const int s = c.itemSetMaxScore() / 2;
    c.expectedCategoryScores(s, s);
    while (c.conditionalProfileDistribution(s, s)) c.setWorkSpaceSize(c.workSpaceSize() * 2);
    benchmark::DoNotOptimize(c.tables().W(1, s));
  }
}

BENCHMARK(scaledRecomputation)
    ->ArgNames({"items", "categories"})
    ->ArgsProduct({{20, 100, 400, 1000}, {2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);

// The items of an assessment-like booklet: dichotomous and partial-credit items of one to three
// categories above zero, weights 1 to 3, dealt in turn to the categories.
ItemSet assessmentItemSet(int count, int ncat) {
  ItemSet t;
  t.items.categorization = 1;
  t.items.ncat = ncat;
  for (int i = 1; i <= count; ++i) {
    const double difficulty = -1.6 + 3.2 * (i - 1) / std::max(1, count - 1);
    std::vector<double> parameters(static_cast<size_t>(i % 3 + 1));
    for (size_t x = 0; x < parameters.size(); ++x) {
      parameters[x] = std::exp(-(static_cast<double>(x) + 1.0) * difficulty + 0.1 * x);
    }
    t.items.appendItem(static_cast<int16>((i - 1) % ncat + 1), static_cast<int16>(i % 3 + 1),
                       parameters);
    t.booklet.push_back(static_cast<int16>(i));
  }
  return t;
}

// The symmetric functions of a booklet without a few items at positions spread over the
// booklet, computed in full or resumed from the booklet's prefixes. range(0): items,
// range(1): categories, range(2): items left out, range(3): 1 resumed, 0 in full.
void bookletWithoutItems(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int ncat = static_cast<int>(state.range(1));
  const int leftOut = static_cast<int>(state.range(2));
  const bool resumed = state.range(3) != 0;
  const ItemSet t = assessmentItemSet(count, ncat);
  std::vector<std::vector<int16>> excluded(64);
  std::uint32_t seed = 12345;
  for (std::vector<int16>& items : excluded) {
    for (int e = 0; e < leftOut; ++e) {
      seed = seed * 1664525u + 1013904223u;
      items.push_back(static_cast<int16>(seed % static_cast<std::uint32_t>(count) + 1));
    }
  }
  SymmetricFunctionSet set;
  BookletPrefixes prefixes;
  set.computeBookletPrefixes(t.items, 1, t.booklet, int64{1} << 20, prefixes);
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<int16>& items = excluded[next++ % excluded.size()];
    if (resumed) {
      set.computeSymmetricFunctions(t.items, 1, t.booklet, items, prefixes);
    } else {
      set.computeSymmetricFunctions(t.items, 1, t.booklet, items);
    }
    benchmark::DoNotOptimize(set.gammaAll().mantissa.data());
  }
}

BENCHMARK(bookletWithoutItems)
    ->ArgNames({"items", "categories", "leftOut", "resumed"})
    ->ArgsProduct({{56, 152}, {2, 4}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
