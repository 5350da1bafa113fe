// Item sets as the tests of the Warm estimator write them, and random ones drawn from the
// models.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "datapass/warm_estimator.h"

namespace warm_test {

// One item as a test writes it: the step list's size is its maxScore.
struct TestItem {
  int16 response;
  double discrimination;
  double guessing;
  std::vector<double> steps;
};

inline EstimationItemSet setOf(const std::vector<TestItem>& items) {
  EstimationItemSet set;
  for (const TestItem& item : items) {
    set.append(item.response, item.discrimination, item.guessing, item.steps);
  }
  return set;
}

// Random item sets, reproducible from their seed. Responses are drawn from the model at a
// random ability, so that both all-right and all-wrong patterns occur for short sets.
class RandomSets {
 public:
  explicit RandomSets(std::uint64_t seed) : engine_(seed) {}

  double uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(engine_() >> 11) * 0x1.0p-53;
  }
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }

  // kind 0: three-parameter items; 1: partial credit items; 2: both.
  std::vector<TestItem> draw(int kind) {
    const double ability = uniform(-2.5, 2.5);
    const int count = 1 + below(kind == 0 ? 60 : 15);
    std::vector<TestItem> items;
    for (int i = 0; i < count; ++i) {
      const bool dichotomous = kind == 0 || (kind == 2 && below(2) == 0);
      TestItem item{0, uniform(0.3, 2.5), 0, {}};
      if (dichotomous) {
        item.guessing = below(3) == 0 ? 0 : uniform(0, 0.35);
        item.steps = {uniform(-2.5, 2.5)};
      } else {
        const int maxScore = below(6) == 0 ? 0 : 2 + below(4);
        for (int k = 0; k < maxScore; ++k) item.steps.push_back(uniform(-2, 2));
      }
      item.response = static_cast<int16>(sample(item, ability));
      items.push_back(item);
    }
    return items;
  }

 private:
  int sample(const TestItem& item, double ability) {
    if (item.steps.size() == 1) {
      const double psi = 1 / (1 + std::exp(-item.discrimination * (ability - item.steps[0])));
      return uniform(0, 1) < item.guessing + (1 - item.guessing) * psi ? 1 : 0;
    }
    std::vector<double> weight(item.steps.size() + 1, 1);
    double cumulative = 0, total = 1;
    for (size_t k = 1; k < weight.size(); ++k) {
      cumulative += item.steps[k - 1];
      total += weight[k] = std::exp(item.discrimination * (k * ability - cumulative));
    }
    double u = uniform(0, total);
    for (size_t k = 0; k < weight.size(); ++k) {
      if ((u -= weight[k]) < 0) return static_cast<int>(k);
    }
    return static_cast<int>(weight.size()) - 1;
  }

  std::mt19937_64 engine_;
};

}  // namespace warm_test
