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
#include <vector>

#include "conditional/conditional_computation.h"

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

}  // namespace

BENCHMARK_MAIN();
