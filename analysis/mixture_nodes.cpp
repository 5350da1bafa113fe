// The tables of an item set at the nodes of the ability distributions, and the mixture of one
// score over a group's weights.
#include "analysis/mixture_nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "conditional/ability_terms.h"

std::vector<double> nodeLogNormalizers(const CategorizationItems& items) {
  const size_t width = items.category.size();
  std::vector<double> normalizers(static_cast<size_t>(abilityNodeCount) * width, 0.0);
  for (int q = 0; q < abilityNodeCount; ++q) {
    for (size_t item = 1; item < width; ++item) {
      if (items.levels[item] <= 0) continue;
      normalizers[static_cast<size_t>(q) * width + item] =
          logNormalizer(abilityItemOf(items, static_cast<int>(item)), abilityOfNode(q));
    }
  }
  return normalizers;
}

void MixtureNodes::reserve(int maxScore) {
  working_.setOutsideTables(false);
  working_.reserve(maxScore);
  // The likelihoods of the scores hold gammaAll's exponents alone.
  const size_t most =
      static_cast<size_t>(maxScore + 1) * (totalScoresOnly_ ? 1 : 1 + maxCategories);
  modes_.reserve(static_cast<size_t>(maxScore) + 1);
  mixed_.reserve(abilityNodeCount);
  for (int q = 0; q < abilityNodeCount; ++q) {
    tables_[static_cast<size_t>(q)].reserve(maxScore, false);
    exponents_[static_cast<size_t>(q)].reserve(most);
  }
}

void MixtureNodes::select(const CategorizationItems& items, int booklet,
                          std::span<const int16> bookletItems, std::span<const int16> excluded,
                          std::span<const double> normalizers) {
  if (held_ && booklet_ == booklet &&
      std::equal(excluded.begin(), excluded.end(), excluded_.begin(), excluded_.end())) {
    return;
  }
  items_ = &items;
  booklet_ = booklet;
  bookletItems_ = bookletItems;
  excluded_.assign(excluded.begin(), excluded.end());
  expectedTotals_.clear();
  normalizers_ = normalizers;
  ready_.fill(false);
  modes_.clear();
  held_ = true;
  // The mixture reads the tables of every category's own items and of the whole item set; the
  // likelihoods of the scores read the whole item set's alone.
  working_.setOutsideTables(false);
  working_.setTotalScoreOnly(totalScoresOnly_);
}

const AbilityNode& MixtureNodes::node(int q) {
  const size_t at = static_cast<size_t>(q);
  if (!ready_[at]) {
    const size_t width = items_->category.size();
    working_.computeSymmetricFunctionsAt(*items_, booklet_, bookletItems_, excluded_,
                                         abilityOfNode(q), normalizers_.subspan(at * width, width));
    tables_[at].copyTables(working_);
    ++computed_;
    nodes_[at] = abilityNodeOf(tables_[at], exponents_[at]);
    ready_[at] = true;
  }
  return nodes_[at];
}

double MixtureNodes::logScoreProbability(int q, int s) {
  const AbilityNode& n = node(q);
  const double logGamma = n.logGammaAll(s);
  if (!(logGamma > -std::numeric_limits<double>::infinity())) return logGamma;
  return logGamma + n.meanDiscrimination * s * n.ability - n.logNormalizer;
}

// The mode of P(s | θ) on the nodes, climbed to from the node of the ability whose expected
// total score is s; kept for the item set held, since every group of a score starts from it.
int MixtureNodes::modeOf(int s) {
  const size_t at = static_cast<size_t>(s);
  if (at < modes_.size() && modes_[at] >= 0) return modes_[at];
  const long start = roundedAbilityAtExpectedScore(expectedTotals_, *items_, bookletItems_,
                                                   excluded_, s, abilityNodesPerUnit);
  int mode =
      static_cast<int>(std::clamp<long>(start + abilityNodeHalfCount, 0, abilityNodeCount - 1));
  for (;;) {
    const double here = logScoreProbability(mode, s);
    if (mode + 1 < abilityNodeCount && logScoreProbability(mode + 1, s) > here) {
      ++mode;
    } else if (mode > 0 && logScoreProbability(mode - 1, s) > here) {
      --mode;
    } else {
      break;
    }
  }
  if (at >= modes_.size()) modes_.resize(at + 1, -1);
  modes_[at] = static_cast<int16>(mode);
  return mode;
}

void MixtureNodes::scoreLogLikelihoods(int s, double cutoff, std::span<double> row) {
  std::fill(row.begin(), row.end(), -std::numeric_limits<double>::infinity());
  const int mode = modeOf(s);
  const double top = logScoreProbability(mode, s);
  row[static_cast<size_t>(mode)] = top;
  // P(s | θ) falls (or levels out, under guessing) away from its mode.
  for (int q = mode + 1; q < abilityNodeCount; ++q) {
    row[static_cast<size_t>(q)] = logScoreProbability(q, s);
    if (!(row[static_cast<size_t>(q)] >= top - cutoff)) break;
  }
  for (int q = mode - 1; q >= 0; --q) {
    row[static_cast<size_t>(q)] = logScoreProbability(q, s);
    if (!(row[static_cast<size_t>(q)] >= top - cutoff)) break;
  }
}

void fillNodeWeights(const GroupAbility& group, NodeWeights& out) {
  // A distribution given by its moments alone is the normal one on the nodes.
  if (group.nodeWeights.empty()) {
    out.weights = normalNodeWeights(group.mean, std::sqrt(std::max(group.variance, 0.0)));
  } else {
    out.weights.assign(group.nodeWeights.begin(), group.nodeWeights.end());
  }
  out.logWeights.resize(out.weights.size());
  out.logMostWeight = -std::numeric_limits<double>::infinity();
  for (size_t q = 0; q < out.weights.size(); ++q) {
    out.logWeights[q] = std::log(out.weights[q]);
    out.logMostWeight = std::max(out.logMostWeight, out.logWeights[q]);
  }
}

// log(P(s | θ_q) f(θ_q)) into logWeight[q] for every node q the search from the mode of s meets
// (minus infinity elsewhere); returns the largest. Outwards from the mode on either side, as long
// as a node could still weigh within the cutoff of the heaviest met: P(s | θ) falls (or levels
// out, under guessing) away from its mode, so that no node beyond weighs more than P(s | θ)
// there times the largest weight.
double MixtureNodes::weighNodes(const NodeWeights& group, int s,
                                std::array<double, abilityNodeCount>& logWeight) {
  constexpr double none = -std::numeric_limits<double>::infinity();
  const int mode = modeOf(s);
  logWeight.fill(none);
  double largest = none;
  const auto look = [&](int q) {
    const double logP = logScoreProbability(q, s);
    const double f = group.weights[static_cast<size_t>(q)];
    if (f > 0.0 && logP > none) {
      logWeight[static_cast<size_t>(q)] = logP + group.logWeights[static_cast<size_t>(q)];
      largest = std::max(largest, logWeight[static_cast<size_t>(q)]);
    }
    return logP + group.logMostWeight >= largest - mixtureLogWeightCutoff;
  };
  look(mode);
  for (int q = mode + 1; q < abilityNodeCount && look(q); ++q) {
  }
  for (int q = mode - 1; q >= 0 && look(q); --q) {
  }
  return largest;
}

void MixtureNodes::mixScore(const GroupAbility& group, int ncat, std::span<const int16> categoryMax,
                            int s, ConditionalTables& tables) {
  if (totalScoresOnly_) {
    throw std::logic_error("MixtureNodes::mixScore: the nodes hold the total scores' tables only");
  }
  scoreWeights(group, s, mixed_);
  mixture_.start(ncat, categoryMax, s);
  for (const auto& [q, weight] : mixed_) mixture_.add(node(q), weight);
  mixture_.finish(tables);
}

void MixtureNodes::scoreWeights(const GroupAbility& group, int s,
                                std::vector<std::pair<int, double>>& weights) {
  fillNodeWeights(group, ownWeights_);
  const double largest = weighNodes(ownWeights_, s, logWeight_);
  weights.clear();
  for (int q = 0; q < abilityNodeCount; ++q) {
    const double w = logWeight_[static_cast<size_t>(q)];
    if (!(w >= largest - mixtureLogWeightCutoff)) continue;
    weights.emplace_back(q, std::exp(w - largest));
  }
}

void MixtureNodes::mixScores(std::span<const NodeWeights* const> groups, int ncat,
                             std::span<const int16> categoryMax, int s,
                             std::span<ConditionalTables> tables) {
  if (totalScoresOnly_) {
    throw std::logic_error("MixtureNodes::mixScores: the nodes hold the total scores' tables only");
  }
  if (groups.size() > mostGroupsMixedAtOnce || tables.size() != groups.size()) {
    throw std::logic_error("MixtureNodes::mixScores: too many groups or tables");
  }
  const size_t count = groups.size();
  std::array<double, mostGroupsMixedAtOnce> largest{};
  for (size_t g = 0; g < count; ++g) {
    largest[g] = weighNodes(*groups[g], s, groupLogWeights_[g]);
    groupMixtures_[g].start(ncat, categoryMax, s);
  }
  // Node by node, in the order mixScore adds them, each node to the mixtures of the groups it
  // weighs in.
  std::array<ScoreVectorMixture*, mostGroupsMixedAtOnce> mixtures{};
  std::array<double, mostGroupsMixedAtOnce> weights{};
  for (int q = 0; q < abilityNodeCount; ++q) {
    size_t added = 0;
    for (size_t g = 0; g < count; ++g) {
      const double w = groupLogWeights_[g][static_cast<size_t>(q)];
      if (!(w >= largest[g] - mixtureLogWeightCutoff)) continue;
      mixtures[added] = &groupMixtures_[g];
      weights[added] = std::exp(w - largest[g]);
      ++added;
    }
    if (added == 0) continue;
    ScoreVectorMixture::addToEach(node(q), std::span(mixtures).first(added),
                                  std::span<const double>(weights).first(added));
  }
  for (size_t g = 0; g < count; ++g) groupMixtures_[g].finish(tables[g]);
}
