// Reference values for the model-2 tables, computed from the model itself and in long double:
// every response pattern of a small item set with its probability under the three-parameter
// and generalized partial credit models at an ability, with none of the program's odds,
// factors or symmetric functions; the distribution of the score vectors given the total score
// at one ability, mixed over a few abilities, or integrated over a normal ability distribution
// given the total score.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "conditional/score_oracle.h"

// One model-2 item: discrimination, guessing (dichotomous items only), step parameters and its
// category in the categorization at hand (0: outside).
struct Model2Item {
  double a = 1.0;
  double c = 0.0;
  std::vector<double> steps;
  int category = 1;
};

// The probabilities of an item's scores 0..m at theta, straight from the model.
inline std::vector<long double> modelProbabilities(const Model2Item& item, long double theta) {
  if (item.steps.size() == 1) {
    const long double p =
        item.c + (1.0L - item.c) / (1.0L + std::exp(-item.a * (theta - item.steps[0])));
    return {1.0L - p, p};
  }
  std::vector<long double> terms = {1.0L};
  long double sum = 0.0L;
  long double total = 1.0L;
  for (size_t x = 1; x <= item.steps.size(); ++x) {
    sum += item.steps[x - 1];
    terms.push_back(std::exp(item.a * (static_cast<long double>(x) * theta - sum)));
    total += terms.back();
  }
  for (long double& t : terms) t /= total;
  return terms;
}

// The probability of every score vector of the categorization's categories at theta, summed
// over all response patterns of the items (items outside the categorization play no part).
inline std::map<OracleVector, long double> patternWeights(const std::vector<Model2Item>& all,
                                                          long double theta) {
  std::vector<const Model2Item*> items;
  for (const Model2Item& item : all) {
    if (item.category > 0) items.push_back(&item);
  }
  std::vector<std::vector<long double>> probabilities;
  for (const Model2Item* item : items) probabilities.push_back(modelProbabilities(*item, theta));
  std::map<OracleVector, long double> weights;
  std::vector<size_t> pattern(items.size(), 0);
  for (;;) {
    OracleVector v{};
    long double p = 1.0L;
    for (size_t i = 0; i < items.size(); ++i) {
      p *= probabilities[i][pattern[i]];
      v[items[i]->category] += static_cast<int>(pattern[i]);
    }
    weights[v] += p;
    size_t i = 0;
    while (i < items.size() && pattern[i] == items[i]->steps.size()) pattern[i++] = 0;
    if (i == items.size()) break;
    ++pattern[i];
  }
  return weights;
}

// P(s | theta) from the weights of patternWeights.
inline long double scoreProbability(const std::map<OracleVector, long double>& weights, int ncat,
                                    int s) {
  long double sum = 0.0L;
  for (const auto& [v, p] : weights) {
    int total = 0;
    for (int k = 1; k <= ncat; ++k) total += v[k];
    if (total == s) sum += p;
  }
  return sum;
}

// One ability with its weight and the probabilities of the score vectors there
// (patternWeights).
struct OracleNode {
  long double theta = 0.0L;
  long double weight = 1.0L;
  std::map<OracleVector, long double> vectors;
};

// The nodes (θ, w) with their vectors' probabilities.
inline std::vector<OracleNode> oracleNodes(
    const std::vector<Model2Item>& items,
    const std::vector<std::pair<long double, long double>>& abilities) {
  std::vector<OracleNode> nodes;
  for (const auto& [theta, weight] : abilities) {
    nodes.push_back({theta, weight, patternWeights(items, theta)});
  }
  return nodes;
}

// The nodes of a normal ability distribution for the trapezoidal rule: steps of a tenth of the
// standard deviation over eight standard deviations on either side, each weighted by the
// density (up to a constant).
inline std::vector<OracleNode> normalNodes(const std::vector<Model2Item>& items, long double mean,
                                           long double variance) {
  const long double sd = std::sqrt(variance);
  std::vector<std::pair<long double, long double>> abilities;
  for (int q = -80; q <= 80; ++q) {
    const long double z = q / 10.0L;
    abilities.push_back({mean + z * sd, std::exp(-z * z / 2)});
  }
  return oracleNodes(items, abilities);
}

// The oracle item set of score s whose vector weights are Σ_q w(q) P(v, s | θ_q) over the
// nodes: with `perScore` each node's P(v | s, θ_q) instead (weights given the score), without
// it the joint probability (weights of the abilities before the score is known).
inline OracleItemSet nodesOracle(const std::vector<OracleNode>& nodes,
                                 const std::vector<Model2Item>& items, int ncat, int s,
                                 bool perScore) {
  OracleItemSet set;
  set.ncat = ncat;
  for (const Model2Item& item : items) {
    if (item.category <= 0) continue;
    set.categoryMax[item.category] += static_cast<int>(item.steps.size());
    set.maxScore += static_cast<int>(item.steps.size());
  }
  auto mixture = std::make_shared<std::map<OracleVector, long double>>();
  for (const OracleNode& node : nodes) {
    const long double divisor = perScore ? scoreProbability(node.vectors, ncat, s) : 1.0L;
    for (const auto& [v, p] : node.vectors) (*mixture)[v] += node.weight * p / divisor;
  }
  set.weight = [mixture](const OracleVector& v) {
    const auto found = mixture->find(v);
    return found == mixture->end() ? 0.0L : found->second;
  };
  return set;
}

// The mixture Σ_q w(q) P(v | s, θ_q) of the abilities (θ_q, w(q)) (a single one with weight 1:
// the distribution at one ability).
inline OracleItemSet mixtureOracle(
    const std::vector<Model2Item>& items, int ncat, int s,
    const std::vector<std::pair<long double, long double>>& abilities) {
  return nodesOracle(oracleNodes(items, abilities), items, ncat, s, true);
}

// The distribution given s over a normal ability distribution: ∫ P(v, s | θ) f(θ) dθ by the
// trapezoidal rule on normalNodes.
inline OracleItemSet normalOracle(const std::vector<Model2Item>& items, int ncat, int s,
                                  long double mean, long double variance) {
  return nodesOracle(normalNodes(items, mean, variance), items, ncat, s, false);
}
