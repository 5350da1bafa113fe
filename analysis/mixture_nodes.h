// The tables of one item set at the nodes of the groups' ability distributions, as the
// mixture of model code 2 reads them, and the mixture of one total score over a group's
// distribution from them. Each thread that computes mixture tables holds one MixtureNodes: the
// nodes of the item set it is working on, each computed the first time a group asks for it, so
// that the groups of one item set share them.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "analysis/item_set_key.h"
#include "analysis/model2_expectations.h"
#include "conditional/ability_distribution.h"
#include "conditional/ability_terms.h"
#include "conditional/categorization_items.h"
#include "conditional/conditional_tables.h"
#include "conditional/score_vector_mixture.h"
#include "conditional/symmetric_functions.h"

// The search for the nodes of a score goes on outwards while a node's weight lies within this
// factor (e^-18, some 1.5e-8) of the largest weight met: some six standard deviations of the
// ability given the score, beyond which lies a share of 2e-9 of it.
inline constexpr double mixtureLogWeightCutoff = 18.0;

// The items' log normalizers at every node ([q][1..I], entry 0 unused), which every item set
// of the categorization shares.
std::vector<double> nodeLogNormalizers(const CategorizationItems& items);

// A group's weights on the nodes as the mixture reads them, with their logarithms and the
// largest of these: prepared once for every score mixed over the group.
struct NodeWeights {
  std::vector<double> weights;     // [0..abilityNodeCount - 1]
  std::vector<double> logWeights;  // log of each weight
  double logMostWeight = 0.0;
};

// Fills `out` for `group`: its histogram, or for a distribution given by its moments alone the
// normal one on the nodes.
void fillNodeWeights(const GroupAbility& group, NodeWeights& out);

class MixtureNodes {
 public:
  // Makes the item set of booklet `booklet` (items `bookletItems`) without `excluded` the one
  // whose nodes are held, forgetting the nodes of another; `normalizers` as nodeLogNormalizers
  // gives them, alive while the nodes are used. The nodes of one MixtureNodes are those of one
  // categorization's items: another categorization needs a MixtureNodes of its own.
  // Makes room for item sets of up to maxScore points, so that the nodes of such item sets are
  // computed without allocating (a thread that allocates takes address space of its own).
  void reserve(int maxScore);

  void select(const CategorizationItems& items, int booklet, std::span<const int16> bookletItems,
              std::span<const int16> excluded, std::span<const double> normalizers);

  // Fills `tables` with the tables of total score s of the mixture Σ_q f(θ_q) P(v, s | θ_q)
  // over `group`'s weights on the nodes, for an item set with ncat categories of the largest
  // scores categoryMax[1..ncat]: every node whose weight P(s | θ_q) f(θ_q) lies within
  // mixtureLogWeightCutoff of the largest, found from the mode of P(s | θ) outwards, so that
  // only the nodes near enough to it are computed. Requires select(). Throws KernelFailure as the
  // kernels do.
  // log P(s | θ_q) for every node q within `cutoff` of its largest (minus infinity elsewhere),
  // into row[0..abilityNodeCount - 1]: found from the mode of P(s | θ) outwards, so that only
  // the nodes near enough to it are computed. Requires select().
  void scoreLogLikelihoods(int s, double cutoff, std::span<double> row);

  // Sets whether the nodes computed from now on hold gammaAll alone (false at first), as the
  // likelihoods of the scores need: the same bits of P(s | θ_q) for a fraction of the work.
  // Nodes so held serve scoreLogLikelihoods, not mixScore. Forgets the nodes held when the
  // choice changes.
  void setTotalScoresOnly(bool only) {
    if (only != totalScoresOnly_) held_ = false;
    totalScoresOnly_ = only;
  }

  // The tables computed at a node since this was made.
  int64 computed() const { return computed_; }

  void mixScore(const GroupAbility& group, int ncat, std::span<const int16> categoryMax, int s,
                ConditionalTables& tables);
  // The nodes that mixScore mixes for total score s under `group`'s weights, in increasing
  // order, each with its weight relative to the largest (so the same numbers), into `weights`.
  // Serves nodes that hold gammaAll alone as well. Requires select().
  void scoreWeights(const GroupAbility& group, int s, std::vector<std::pair<int, double>>& weights);

  // The most groups mixScores takes at once.
  static constexpr size_t mostGroupsMixedAtOnce = ScoreVectorMixture::mostAddedAtOnce;

  // mixScore of total score s for each of `groups` (up to mostGroupsMixedAtOnce, prepared by
  // fillNodeWeights) into tables[g]: the same tables, each node's products of the tables taken
  // once for all the groups it weighs in. The score vectors of mixture() are not those of any.
  void mixScores(std::span<const NodeWeights* const> groups, int ncat,
                 std::span<const int16> categoryMax, int s, std::span<ConditionalTables> tables);

  // The score vectors of the last mixScore with their probabilities and statistics.
  const ScoreVectorMixture& mixture() const { return mixture_; }

 private:
  const AbilityNode& node(int q);
  double logScoreProbability(int q, int s);  // log P(s | θ_q), minus infinity when s cannot be
  int modeOf(int s);                         // the node of the largest P(s | θ)
  double weighNodes(const NodeWeights& group, int s,
                    std::array<double, abilityNodeCount>& logWeight);

  const CategorizationItems* items_ = nullptr;
  int booklet_ = 0;
  std::span<const int16> bookletItems_;
  std::vector<int16> excluded_;
  bool held_ = false;
  std::span<const double> normalizers_;
  SymmetricFunctionSet working_;
  std::array<SymmetricFunctionTables, abilityNodeCount> tables_;
  std::array<std::vector<double>, abilityNodeCount> exponents_;
  std::array<AbilityNode, abilityNodeCount> nodes_;
  std::array<bool, abilityNodeCount> ready_{};
  std::array<double, abilityNodeCount> logWeight_{};
  std::vector<int16> modes_;  // [s]: the mode of P(s | θ) of the item set held, -1 unknown
  ExpectedTotalScores expectedTotals_;  // of the item set held, where the modes start
  ScoreVectorMixture mixture_;
  NodeWeights ownWeights_;                     // of mixScore's group
  std::vector<std::pair<int, double>> mixed_;  // the nodes of the last mixScore
  std::array<std::array<double, abilityNodeCount>, mostGroupsMixedAtOnce> groupLogWeights_{};
  std::array<ScoreVectorMixture, mostGroupsMixedAtOnce> groupMixtures_;
  int64 computed_ = 0;
  bool totalScoresOnly_ = false;
};
