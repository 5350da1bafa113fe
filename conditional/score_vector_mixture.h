// The distribution of the score vectors of one total score as a mixture over abilities:
// P(v | s) = Σ_q w(q) P(v | s, θ_q) / Σ_q w(q), where P(v | s, θ_q) comes from the symmetric
// functions of the item set at ability θ_q (SymmetricFunctionSet::computeSymmetricFunctionsAt).
// The weights need not add up to 1 and can be scaled down while they are added, so that a
// caller who meets larger weights on the way needs to see each node only once. The expected
// category scores E, the conditional covariances W and, for two or three categories, the median
// statistic C and the type probabilities P all follow from that one distribution, by the
// definitions the single-ability tables follow (score_vectors.h): E(s, k) the mean of v(k), W the
// covariances of v about E, each vector's profile statistic and type taken against E.
//
// Every vector of the total score is held with its probability (four categories included), in
// the lexicographic order of score_vectors.h; storage grows with the largest number of vectors
// met and is kept.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"
#include "conditional/score_vectors.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"

// The symmetric functions of an item set at one ability, as the mixture reads them: gammaAll
// and gammaIn(1..ncat) as plain arrays (mantissas, and for scaled tables their binary exponents
// held as doubles), with the values of the ability that weigh the node.
struct AbilityNode {
  double ability = 0.0;             // θ
  double meanDiscrimination = 0.0;  // ā
  double logNormalizer = 0.0;       // log of the product of the items' normalizers at θ
  bool scaled = false;
  const double* all = nullptr;                                // gammaAll(0..itemSetMax)
  const double* allExponent = nullptr;                        // when scaled
  std::array<const double*, categoryArraySize> in{};          // gammaIn(k)(0..max(k))
  std::array<const double*, categoryArraySize> inExponent{};  // when scaled

  // Returns log gammaAll(s) (minus infinity where it is 0).
  double logGammaAll(int s) const;
};

// Returns the node of `tables` (taken at an ability, with gammaIn for every category); the
// exponents of scaled tables are copied into `exponents`, which must outlive the node.
AbilityNode abilityNodeOf(const SymmetricFunctionTables& tables, std::vector<double>& exponents);

class ScoreVectorMixture {
 public:
  // Starts the mixture for total score s of an item set with ncat (2 to 4) categories whose
  // largest scores are categoryMax[1..ncat]: every score vector of s gets probability 0.
  // Throws KernelFailure when the memory for the vectors cannot be had.
  void start(int ncat, std::span<const int16> categoryMax, int s);

  // Adds weight * P(v | s) under `node`'s tables to the sum of every vector v, and the weight
  // to the sum of the weights. The tables must be of an item set with the categories and maxima
  // given to start (gammaOut is not read). A node at which s cannot be produced
  // (gammaAll(s) = 0) adds nothing.
  void add(const AbilityNode& node, double weight);

  // The most mixtures addToEach takes at once.
  static constexpr size_t mostAddedAtOnce = 8;

  // add(node, weights[m]) on every mixtures[m], all started with the same categories, maxima
  // and total score (up to mostAddedAtOnce of them): each vector's product of the tables is
  // taken once for all of them, and every sum comes out as add() makes it. Throws
  // std::logic_error for mixtures started unalike.
  static void addToEach(const AbilityNode& node, std::span<ScoreVectorMixture* const> mixtures,
                        std::span<const double> weights);

  // Multiplies every sum added so far, and the sum of the weights, by `factor`.
  void scale(double factor);

  // Reshapes `tables` for the categories and the score s and fills E(s, 1..ncat),
  // W(1..pairCount, s) and, for two or three categories, C(s) and P(s, 1..profileTypeCount)
  // from the vectors' probabilities, their sums divided by the sum of the weights.
  void finish(ConditionalTables& tables);

  // The number of score vectors of the total score started.
  int32 vectorCount() const { return count_; }
  // After finish, with two or three categories: the probability of vector j (1..vectorCount())
  // given the total score and its profile statistic against E.
  double vectorProbability(int32 j) const { return probability_[static_cast<size_t>(j)]; }
  double vectorStatistic(int32 j) const { return statistic_[static_cast<size_t>(j)]; }

 private:
  // Calls visit(number, v) for every score vector in lexicographic order, v(1) varying slowest;
  // numbers run from 1. Requires Ncat == ncat_.
  template <int Ncat, class Visit>
  void forEachVector(Visit visit) const;
  // finish for Ncat == ncat_ categories, the probabilities normalized.
  template <int Ncat>
  void finishWith(ConditionalTables& tables);

  int ncat_ = 0;
  int s_ = 0;
  std::array<int16, categoryArraySize> max_{};  // [1..ncat]
  int32 count_ = 0;
  double weightSum_ = 0.0;
  std::vector<double> probability_;  // [1..count]
  std::vector<double> statistic_;    // [1..count], two or three categories
  std::vector<int16> type_;          // [1..count], before the trivial shift
  std::vector<RankedVector> order_;  // [1..count]
  std::vector<std::pair<int32, int32>> pendingRanges_;
  // Per category [1..ncat] and score 0..max: v - E, the statistic's term, v above E.
  std::array<std::vector<double>, categoryArraySize> deviation_;
  std::array<std::vector<double>, categoryArraySize> term_;
  std::array<std::vector<unsigned char>, categoryArraySize> above_;
};
