// Benchmark of the Warm estimator: the time per person for a 60-item test of three-parameter
// items and for a test of partial credit items, over many simulated response patterns so that
// the search and the refinement take their usual paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "datapass/warm_estimator.h"

namespace {

// Number of response patterns simulated before timing; the timed loop cycles through them.
constexpr int personCount = 1024;

// One entry in steps selects the three-parameter model in respond(); with more entries, guessing
// is ignored there.
struct Item {
  double discrimination;
  double guessing;
  std::vector<double> steps;
};

// The shift keeps the top 53 bits, as many as a double holds exactly, and 2^-53 scales them to a
// fraction from 0 to just below 1.
double uniform(std::mt19937_64& engine, double low, double high) {
  return low + (high - low) * static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

// A response drawn from the item's model at the given ability.
int16 respond(std::mt19937_64& engine, const Item& item, double ability) {
  if (item.steps.size() == 1) {
    const double psi = 1 / (1 + std::exp(-item.discrimination * (ability - item.steps[0])));
    // Guessing is the floor of the probability: with guessing 0.2 and psi 0.5 the response is 1
    // with probability 0.2 + 0.8 * 0.5 = 0.6.
    return uniform(engine, 0, 1) < item.guessing + (1 - item.guessing) * psi ? 1 : 0;
  }
  // Category 0 keeps weight 1, the exponential of an empty sum, which is why total also starts at
  // 1.
  std::vector<double> weight(item.steps.size() + 1, 1);
  double cumulative = 0, total = 1;
  for (size_t k = 1; k < weight.size(); ++k) {
    // With steps 0.5 and -1, category 2 has cumulative -0.5 and weight exp(discrimination * (2 *
    // ability + 0.5)).
    cumulative += item.steps[k - 1];
    weight[k] = std::exp(item.discrimination * (static_cast<double>(k) * ability - cumulative));
    total += weight[k];
  }
  double u = uniform(engine, 0, total);
  for (size_t k = 0; k + 1 < weight.size(); ++k) {
    // With weights 1, 2, 4 and u = 2.5, u becomes 1.5, then -0.5, giving category 1. The last
    // category is not tested, so rounding cannot leave the draw without a result.
    if ((u -= weight[k]) < 0) return static_cast<int16>(k);
  }
  return static_cast<int16>(weight.size() - 1);
}

std::vector<Item> threeParameterTest(std::mt19937_64& engine) {
  std::vector<Item> items;
  for (int i = 0; i < 60; ++i) {
    // Braces evaluate their entries from left to right, so the draws keep a fixed order.
    items.push_back(
        {uniform(engine, 0.5, 2.0), uniform(engine, 0, 0.3), {uniform(engine, -2.5, 2.5)}});
  }
  return items;
}

std::vector<Item> partialCreditTest(std::mt19937_64& engine) {
  std::vector<Item> items;
  for (int i = 0; i < 30; ++i) {
    Item item{uniform(engine, 0.5, 1.8), 0, {}};
    for (int k = 0; k < 4; ++k) item.steps.push_back(uniform(engine, -2, 2));
    items.push_back(item);
  }
  return items;
}

// Estimates one simulated person after another, refilling one reserved set as the data pass
// does.
void estimatePersons(benchmark::State& state, const std::vector<Item>& items,
                     std::mt19937_64& engine) {
  // Responses are drawn ahead of the timed loop, so simulation adds nothing to the measured time.
  std::vector<std::vector<int16>> responses(personCount);
  for (auto& pattern : responses) {
    const double ability = uniform(engine, -3, 3);
    for (const Item& item : items) pattern.push_back(respond(engine, item, ability));
  }
  int steps = 0, largest = 0;
  for (const Item& item : items) {
    steps += static_cast<int>(item.steps.size());
    largest = std::max(largest, static_cast<int>(item.steps.size()));
  }
  EstimationItemSet set;
  // For the partial credit test this reserves 30 items, 120 steps in total and at most 4 per item.
  set.reserve(static_cast<int>(items.size()), steps, largest);

  size_t person = 0;
  for (auto _ : state) {
    set.clear();
    const std::vector<int16>& pattern = responses[person];
    for (size_t i = 0; i < items.size(); ++i) {
      set.append(pattern[i], items[i].discrimination, items[i].guessing, items[i].steps);
    }
    benchmark::DoNotOptimize(computeWarmEstimate(set));
    person = (person + 1) % personCount;
  }
  // One iteration is one person, so the reported item rate is persons per second.
  state.SetItemsProcessed(state.iterations());
}

void BM_WarmThreeParameterSixtyItems(benchmark::State& state) {
  // The fixed seed repeats the same test and patterns in every run; the engine then goes on to
  // draw the responses, so changing the item draws changes those too.
  std::mt19937_64 engine(20240601);
  const std::vector<Item> items = threeParameterTest(engine);
  estimatePersons(state, items, engine);
}
BENCHMARK(BM_WarmThreeParameterSixtyItems);

void BM_WarmPartialCreditThirtyItemsFourSteps(benchmark::State& state) {
  std::mt19937_64 engine(20240602);
  const std::vector<Item> items = partialCreditTest(engine);
  estimatePersons(state, items, engine);
}
BENCHMARK(BM_WarmPartialCreditThirtyItemsFourSteps);

}  // namespace

BENCHMARK_MAIN();
