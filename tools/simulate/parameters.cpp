// Drawing the item parameters of a simulated job.
#include "tools/simulate/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/simulate/random.h"

namespace simulate {

namespace {

double rounded(double value) { return std::round(value * 1e4) / 1e4; }

// Step parameters of a partial credit item with scores 0..m: spread evenly over about two
// logits around the item's location, with some noise, so that the steps are mostly but not
// always ordered, as in real data.
std::vector<double> partialCreditSteps(Random& random, int m) {
  const double location = random.normal(0.0, 0.8);
  std::vector<double> steps(m);
  for (int k = 0; k < m; ++k) {
    const double spread = m == 1 ? 0.0 : -1.0 + 2.0 * k / (m - 1);
    steps[k] = rounded(location + spread + random.normal(0.0, 0.3));
  }
  return steps;
}

// Model 1 discrimination indices: mostly 1, some 2, a few 3.
int drawWeight(Random& random) {
  const double u = random.uniform();
  return u < 0.6 ? 1 : u < 0.9 ? 2 : 3;
}

}  // namespace

std::vector<ItemParameters> drawItemParameters(const Options& options, const Design& design) {
  Random random(options.seed, itemStream);
  std::vector<ItemParameters> items(design.itemCount);
  for (ItemParameters& item : items) {
    const bool partialCredit = random.chance(options.partialCreditShare);
    item.maxScore = partialCredit ? 2 + int(random.below(options.maxScore - 1)) : 1;
    if (options.model == 1) {
      item.weight = std::min(drawWeight(random), options.maxWeight);
      item.discrimination = item.weight;
    } else {
      // Lognormal around 1, or uniform in the range asked for; the file holds the slope
      // divided by the job's scale.
      const double slope =
          options.discriminationHigh > 0
              ? random.uniform(options.discriminationLow, options.discriminationHigh)
              : std::exp(random.normal(0.0, 0.25));
      item.writtenDiscrimination = std::max(0.0001, rounded(slope / options.scale));
      item.discrimination = item.writtenDiscrimination * options.scale;
      if (!partialCredit && random.chance(options.guessingShare))
        item.guessing = rounded(random.uniform(0.05, 0.25));
    }
    if (partialCredit)
      item.steps = partialCreditSteps(random, item.maxScore);
    else
      item.steps = {rounded(random.normal(0.0, 1.0))};
  }
  return items;
}

std::vector<ItemParameters> estimatedItemParameters(const Options& options,
                                                    std::vector<ItemParameters> items) {
  Random random(options.seed, parameterErrorStream);
  for (ItemParameters& item : items) {
    for (double& step : item.steps)
      step = rounded(step + random.normal(0.0, options.parameterError));
  }
  return items;
}

std::string parameterCovarianceText(const Options& options,
                                    const std::vector<ItemParameters>& items) {
  std::vector<std::string> names;
  for (size_t i = 0; i < items.size(); ++i) {
    for (int k = 1; k <= items[i].maxScore; ++k) {
      names.push_back(std::to_string(i + 1) + ":" + std::to_string(k));
    }
  }
  char variance[32];
  std::snprintf(variance, sizeof variance, "%.17g",
                options.parameterError * options.parameterError);
  std::string out;
  for (size_t c = 0; c < names.size(); ++c) out += (c > 0 ? "," : "") + names[c];
  out += "\n";
  for (size_t r = 0; r < names.size(); ++r) {
    for (size_t c = 0; c < names.size(); ++c) {
      if (c > 0) out += ',';
      out += r == c ? variance : "0";
    }
    out += "\n";
  }
  return out;
}

int largestWeightedBookletScore(const Design& design, const std::vector<ItemParameters>& items) {
  int largest = 0;
  for (const auto& booklet : design.bookletItems) {
    int score = 0;
    for (int item : booklet) score += items[item - 1].maxScore * items[item - 1].weight;
    largest = std::max(largest, score);
  }
  return largest;
}

}  // namespace simulate
