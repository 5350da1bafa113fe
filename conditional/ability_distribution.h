// A group's ability distribution by marginal maximum likelihood, given the item parameters.
//
// Under model code 2 the expected category scores given the total score depend on the ability
// distribution of the persons with that score, which the mixture takes from the person's group.
// That distribution is estimated from what the records tell of ability: each record contributes
// P(its total score | θ, its item set), and the distribution is the one on a fixed grid of nodes
// that makes the observed (item set, total score) counts most likely. Two forms:
//   histogram  a weight per node, free but for adding up to 1 (the nonparametric maximum
//              likelihood estimate, which fits skewed and bimodal groups);
//   normal     weights proportional to a normal density of free mean and standard deviation.
// Both are fitted by EM over the distinct (item set, score) patterns with their counts, so
// that the fit costs no pass over the records; the histogram's EM is accelerated by squared
// extrapolation (SQUAREM), with a plain EM step wherever an extrapolation does not gain.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "recordio/fixed_width.h"

enum class AbilityDistributionForm { histogram, normal };

// The nodes of the distributions: every abilityNodeStep from -abilityNodeBound to
// abilityNodeBound, numbered 0..abilityNodeCount - 1.
inline constexpr double abilityNodesPerUnit = 10.0;
inline constexpr double abilityNodeStep = 1.0 / abilityNodesPerUnit;
inline constexpr int abilityNodeHalfCount = 60;
inline constexpr int abilityNodeCount = 2 * abilityNodeHalfCount + 1;
inline constexpr double abilityNodeBound = abilityNodeStep * abilityNodeHalfCount;

// The ability of node q.
// (A quotient, correctly rounded, so that every grid with the same points gives the same bits.)
inline double abilityOfNode(int q) {
  return static_cast<double>(q - abilityNodeHalfCount) / abilityNodesPerUnit;
}

// The fit stops when an EM step raises the log likelihood by less than logLikelihoodTolerance
// per record (of a thousand records at least: gains below 1e-4 mean nothing for a small group)
// and moves the expected ability given any watched pattern by less than
// abilityTolerance (the normal form: neither its mean nor its standard deviation by more than
// parameterTolerance, unless the deviation is below the grid's step), or after maxIterations EM
// steps of each form (the histogram starts from the normal fit), not converged. The histogram's
// EM approaches its maximum slowly, by ever smaller steps along directions in which the
// likelihood hardly changes (weight drifting towards the bounds of the grid, or gathering on
// fewer nodes), which move the expected abilities, and so the expected scores, hardly at all.
struct AbilityFitControl {
  double logLikelihoodTolerance = 1e-7;
  double abilityTolerance = 1e-4;
  double parameterTolerance = 1e-6;
  int maxIterations = 5000;
};

struct AbilityDistributionFit {
  std::vector<double> weights;  // [0..abilityNodeCount - 1], adding up to 1
  double mean = 0.0;
  double sd = 0.0;
  double logLikelihood = 0.0;  // of the patterns' counts, up to terms free of the distribution
  int iterations = 0;
  bool converged = false;
};

// A pattern's likelihood below e^-abilityPatternCutoff of its largest is left out.
inline constexpr double abilityPatternCutoff = 30.0;

// Likelihood rows of (item set, total score) patterns, each kept as its likelihood on the nodes
// relative to its largest value, over the nodes where that is above e^-abilityPatternCutoff
// (beyond them a pattern weighs a node by less than 1e-13 of its best one). The pattern sets of
// several groups can share one row store: a row is then held once for all the groups that have
// the pattern. Rows are kept in chunks that never move.
class AbilityLikelihoodRows {
 public:
  // Adds the row whose log P(score | θ_q, item set) is logLikelihood[q], q = 0..abilityNodeCount
  // - 1 (minus infinity where the score cannot be had); returns its number, or -1 for a row
  // without a finite value, which is not kept.
  int32 add(std::span<const double> logLikelihood);

 private:
  friend class AbilityPatterns;
  struct Row {
    const float* values = nullptr;
    double logScale = 0.0;  // the log of the value taken as 1
    int16 firstNode = 0;
    int16 nodeCount = 0;
  };
  static constexpr size_t chunkValues = size_t{1} << 18;
  std::vector<Row> rows_;
  // In single precision, which halves the memory the fit holds and reads at every step: the
  // likelihoods' seventh digit moves the fitted weights by far less than their sampling error.
  std::vector<std::unique_ptr<float[]>> chunks_;
  size_t used_ = chunkValues;  // values taken of the last chunk
};

// The (item set, total score) patterns of the records of a group with their likelihood rows.
class AbilityPatterns {
 public:
  // Adds `count` records whose log P(score | θ_q, item set) is logLikelihood[q], q = 0..
  // abilityNodeCount - 1 (minus infinity where the score cannot be had), its row held here. A
  // row without a finite value is left out. `watched`: the fit converges only once the pattern's
  // expected ability has settled (the patterns whose expected scores are taken; those of an
  // extreme score, which only tell of the tails, need not be).
  void add(std::span<const double> logLikelihood, double count, bool watched = true);
  // The same for the row numbered `row` of `rows` (-1 is left out), which must outlive the
  // patterns.
  void add(const AbilityLikelihoodRows& rows, int32 row, double count, bool watched = true);
  // Makes room for `patterns` patterns in all.
  void reserve(size_t patterns) { patterns_.reserve(patterns); }

  int32 size() const { return static_cast<int32>(patterns_.size()); }
  double records() const { return records_; }

 private:
  friend class AbilityEm;
  struct Pattern {
    const float* values = nullptr;  // at the nodes firstNode..firstNode + nodeCount - 1
    int16 firstNode = 0;
    int16 nodeCount = 0;
    double count = 0.0;     // records
    double logScale = 0.0;  // the log of the value taken as 1
    bool watched = true;
  };
  std::vector<Pattern> patterns_;
  AbilityLikelihoodRows own_;  // the rows added with their values
  double records_ = 0.0;
};

// Runs work(i) for every i in 0..count-1, in any order and on any threads, and returns once all
// have run; each work(i) writes only its own results. Empty: one after another on the caller.
using AbilityChunkRunner =
    std::function<void(size_t count, const std::function<void(size_t)>& work)>;

// The patterns an EM step takes together: each such chunk sums its own patterns, and the chunks'
// sums are added in chunk order, so that the steps have the same bits however the chunks are
// shared out.
inline constexpr size_t abilityPatternsPerChunk = 1024;

// Fits the distribution of `form` to the patterns of every set in `patterns` together, starting
// from a normal distribution of mean `startMean` and standard deviation `startSd` (the histogram
// from the normal fit). Patterns with no records, or none at all, leave the start as it is
// (converged, no iteration). Each EM step's chunks of patterns run on `runner`; the sums run in
// pattern order within a chunk and in chunk order across them, so the same patterns give the
// same bits on any runner.
AbilityDistributionFit fitAbilityDistribution(std::span<const AbilityPatterns* const> patterns,
                                              AbilityDistributionForm form, double startMean = 0.0,
                                              double startSd = 1.0,
                                              const AbilityFitControl& control = {},
                                              const AbilityChunkRunner& runner = {});

// The weights of a normal distribution of that mean and standard deviation on the nodes,
// adding up to 1 (all on the nearest node when the deviation is too small for the grid).
std::vector<double> normalNodeWeights(double mean, double sd);
