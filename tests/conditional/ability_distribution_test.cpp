// The fit of a group's ability distribution by marginal likelihood: the normal form against a
// direct search of its likelihood, the histogram against the conditions that characterize the
// largest likelihood over all distributions on the nodes.
#include "conditional/ability_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// log P(s | θ) of ten Rasch items of difficulties -2.25 to 2.25, s = 0..10, at every node.
std::vector<std::vector<double>> raschLogLikelihoods() {
  const int items = 10;
  std::vector<std::vector<double>> rows(items + 1, std::vector<double>(abilityNodeCount));
  for (int q = 0; q < abilityNodeCount; ++q) {
    const double theta = abilityOfNode(q);
    std::vector<double> p(items + 1, 0.0);
    p[0] = 1.0;
    for (int i = 0; i < items; ++i) {
      const double b = -2.25 + 0.5 * i;
      const double right = 1.0 / (1.0 + std::exp(b - theta));
      for (int s = i + 1; s >= 0; --s) {
        p[s] = p[s] * (1.0 - right) + (s > 0 ? p[s - 1] * right : 0.0);
      }
    }
    for (int s = 0; s <= items; ++s) rows[s][q] = std::log(p[s]);
  }
  return rows;
}

// The records of each score that `weights` would give in expectation among n records.
std::vector<double> expectedCounts(const std::vector<std::vector<double>>& rows,
                                   const std::vector<double>& weights, double n) {
  std::vector<double> counts;
  for (const std::vector<double>& row : rows) {
    double p = 0.0;
    for (int q = 0; q < abilityNodeCount; ++q) p += std::exp(row[q]) * weights[q];
    counts.push_back(n * p);
  }
  return counts;
}

double logLikelihood(const std::vector<std::vector<double>>& rows,
                     const std::vector<double>& counts, const std::vector<double>& weights) {
  double sum = 0.0;
  for (size_t s = 0; s < rows.size(); ++s) {
    double p = 0.0;
    for (int q = 0; q < abilityNodeCount; ++q) p += std::exp(rows[s][q]) * weights[q];
    sum += counts[s] * std::log(p);
  }
  return sum;
}

AbilityPatterns patternsOf(const std::vector<std::vector<double>>& rows,
                           const std::vector<double>& counts) {
  AbilityPatterns patterns;
  for (size_t s = 0; s < rows.size(); ++s) patterns.add(rows[s], counts[s]);
  return patterns;
}

AbilityDistributionFit fit(const AbilityPatterns& patterns, AbilityDistributionForm form) {
  const AbilityPatterns* sets[] = {&patterns};
  return fitAbilityDistribution(sets, form);
}

TEST(AbilityDistribution, NormalFormFindsTheMeanAndSdOfItsLargestLikelihood) {
  const auto rows = raschLogLikelihoods();
  struct Case {
    double mean, sd;
  };
  for (const Case c : {Case{0.5, 0.8}, Case{-1.7, 1.3}, Case{0.0, 0.3}}) {
    SCOPED_TRACE(std::to_string(c.mean) + " " + std::to_string(c.sd));
    // Counts in exact proportion to the distribution: its own parameters are the largest
    // likelihood's.
    const std::vector<double> truth = normalNodeWeights(c.mean, c.sd);
    const std::vector<double> counts = expectedCounts(rows, truth, 5000);
    const AbilityDistributionFit found =
        fit(patternsOf(rows, counts), AbilityDistributionForm::normal);
    EXPECT_TRUE(found.converged);
    for (int q = 0; q < abilityNodeCount; ++q) EXPECT_NEAR(found.weights[q], truth[q], 1e-4) << q;
    // No point of a direct search around it is more likely.
    const double best = logLikelihood(rows, counts, found.weights);
    EXPECT_NEAR(found.logLikelihood, best, 1e-6 * std::abs(best));
    for (const double dm : {-0.05, 0.0, 0.05}) {
      for (const double ds : {-0.05, 0.0, 0.05}) {
        const double other =
            logLikelihood(rows, counts, normalNodeWeights(found.mean + dm, found.sd + ds));
        EXPECT_LE(other, best + 1e-6) << dm << " " << ds;
      }
    }
  }
}

TEST(AbilityDistribution, HistogramFitsASkewedGroupAsNoNormalCan) {
  const auto rows = raschLogLikelihoods();
  // Two thirds of the persons near -1, a third spread about 1.5.
  std::vector<double> truth(abilityNodeCount);
  const std::vector<double> low = normalNodeWeights(-1.0, 0.4);
  const std::vector<double> high = normalNodeWeights(1.5, 0.9);
  for (int q = 0; q < abilityNodeCount; ++q) truth[q] = 2.0 / 3.0 * low[q] + high[q] / 3.0;
  const std::vector<double> counts = expectedCounts(rows, truth, 20000);
  const AbilityPatterns patterns = patternsOf(rows, counts);
  const AbilityDistributionFit histogram = fit(patterns, AbilityDistributionForm::histogram);
  const AbilityDistributionFit normal = fit(patterns, AbilityDistributionForm::normal);
  EXPECT_TRUE(histogram.converged);
  EXPECT_NEAR(std::accumulate(histogram.weights.begin(), histogram.weights.end(), 0.0), 1.0, 1e-12);
  EXPECT_GT(histogram.logLikelihood, normal.logLikelihood + 1.0);
  // The largest likelihood over all distributions reproduces the share of every score, and
  // no node could take more weight with gain: Σ_s n_s P(s | θ_q) / P(s) is at most n.
  const double n = std::accumulate(counts.begin(), counts.end(), 0.0);
  const std::vector<double> fitted = expectedCounts(rows, histogram.weights, n);
  for (size_t s = 0; s < rows.size(); ++s) EXPECT_NEAR(fitted[s] / n, counts[s] / n, 1e-3) << s;
  for (int q = 0; q < abilityNodeCount; ++q) {
    double gradient = 0.0;
    for (size_t s = 0; s < rows.size(); ++s) {
      gradient += counts[s] * std::exp(rows[s][q]) / fitted[s];
    }
    EXPECT_LE(gradient, 1.01) << q;
  }
  EXPECT_NEAR(histogram.mean, -1.0 * 2.0 / 3.0 + 1.5 / 3.0, 0.02);
}

TEST(AbilityDistribution, NoRecordsLeaveTheStartAndRowsWithoutValuesAreLeftOut) {
  AbilityPatterns patterns;
  patterns.add(std::vector<double>(abilityNodeCount, -INFINITY), 3.0);
  patterns.add(std::vector<double>(abilityNodeCount, 0.0), 0.0);
  EXPECT_EQ(patterns.size(), 0);
  const AbilityPatterns* sets[] = {&patterns};
  const AbilityDistributionFit found =
      fitAbilityDistribution(sets, AbilityDistributionForm::histogram, 0.4, 0.7);
  EXPECT_TRUE(found.converged);
  EXPECT_EQ(found.iterations, 0);
  EXPECT_NEAR(found.mean, 0.4, 1e-9);
  EXPECT_NEAR(found.sd, 0.7, 1e-3);
  // A deviation too small for the grid puts all weight on the nearest node.
  const std::vector<double> point = normalNodeWeights(0.93, 0.0);
  EXPECT_EQ(point[static_cast<size_t>(abilityNodeHalfCount + 9)], 1.0);
}

TEST(AbilityDistribution, GroupsSharingRowsFitAsWithRowsOfTheirOwn) {
  // Rows enough to fill several chunks of the shared store, each score's row shifted by a
  // different amount so that every row differs, in two groups that share them and that hold
  // them each on their own: the same fits to the bit.
  const auto base = raschLogLikelihoods();
  AbilityLikelihoodRows shared;
  AbilityPatterns sharing[2], own[2];
  for (int r = 0; r < 6000; ++r) {
    std::vector<double> row = base[static_cast<size_t>(r % base.size())];
    for (double& x : row) x -= 1e-4 * r;
    const int32 number = shared.add(row);
    for (int g = 0; g < 2; ++g) {
      const double count = 1 + (r * (g + 2)) % 7;
      sharing[g].add(shared, number, count);
      own[g].add(row, count);
    }
  }
  for (const AbilityDistributionForm form :
       {AbilityDistributionForm::normal, AbilityDistributionForm::histogram}) {
    for (int g = 0; g < 2; ++g) {
      const AbilityDistributionFit a = fit(sharing[g], form);
      const AbilityDistributionFit b = fit(own[g], form);
      EXPECT_EQ(a.weights, b.weights) << g;
      EXPECT_EQ(a.logLikelihood, b.logLikelihood) << g;
      EXPECT_EQ(a.iterations, b.iterations) << g;
    }
  }
}

TEST(AbilityDistribution, TheChunksOfAStepGiveTheSameFitHoweverTheyAreRun) {
  // Patterns enough for several chunks, the last one short, every row different: the fit run
  // chunk after chunk, in reverse order and on several threads at once has the same bits.
  const auto base = raschLogLikelihoods();
  AbilityPatterns patterns;
  const int count = static_cast<int>(3 * abilityPatternsPerChunk + 17);
  for (int r = 0; r < count; ++r) {
    std::vector<double> row = base[static_cast<size_t>(r % base.size())];
    for (double& x : row) x -= 1e-4 * r;
    patterns.add(row, 1 + r % 5, r % 3 != 0);
  }
  const AbilityChunkRunner backwards = [](size_t n, const std::function<void(size_t)>& work) {
    for (size_t c = n; c-- > 0;) work(c);
  };
  const AbilityChunkRunner threads = [](size_t n, const std::function<void(size_t)>& work) {
    std::vector<std::thread> running;
    for (size_t c = 0; c < n; ++c) running.emplace_back(work, c);
    for (std::thread& t : running) t.join();
  };
  const AbilityPatterns* sets[] = {&patterns};
  for (const AbilityDistributionForm form :
       {AbilityDistributionForm::normal, AbilityDistributionForm::histogram}) {
    const AbilityDistributionFit plain = fitAbilityDistribution(sets, form);
    EXPECT_TRUE(plain.converged);
    EXPECT_GT(plain.iterations, 3);
    for (const AbilityChunkRunner& runner : {backwards, threads}) {
      const AbilityDistributionFit other = fitAbilityDistribution(sets, form, 0.0, 1.0, {}, runner);
      EXPECT_EQ(other.weights, plain.weights);
      EXPECT_EQ(other.logLikelihood, plain.logLikelihood);
      EXPECT_EQ(other.iterations, plain.iterations);
    }
  }
}

}  // namespace
