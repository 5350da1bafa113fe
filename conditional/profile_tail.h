// The exact distribution of the profile statistic over the score vectors of one total score, as
// the upper-tail probability that answers how unusual a person's profile is: P(Q >= q | item
// set, s), with Q the statistic of a score vector drawn from its conditional distribution and q
// the person's own. The statistic is that of profile_statistic.h against the expectations of
// the total score, so a person's q is one of the values Q takes.
//
// The statistic takes finitely many values, so the tail probabilities of a total score are a
// step function, and the share of persons whose tail probability falls below a level alpha has
// an exact expectation below alpha: the probability of the values whose tail is below alpha.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "conditional/category_counts.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"

// Values of the statistic this close (relative to the larger, or absolute below 1) are taken as
// one: vectors whose statistics are equal in exact arithmetic may be formed with different
// roundings.
inline constexpr double profileTieTolerance = 1e-9;

// The score vectors of one total score as (statistic, probability) pairs, in the lexicographic
// order of score_vectors.h, and the sum of their probabilities in that order.
struct ScoreVectorStatistics {
  std::vector<std::pair<double, double>> vectors;
  double total = 0.0;
  bool undefined = false;  // some statistic is not a number (a category the score fixes)
  // Each category's term of the statistic per score [1..ncat][0..categoryMaxScore], kept for
  // the next computation.
  std::array<std::vector<double>, categoryArraySize> terms;
};

// Fills `out` for total score s of `set` (two or three categories, with its outside tables):
// the probability gammaIn(1)(v1) ... gammaIn(ncat)(vncat) / gammaAll(s) of every score vector
// and its statistic against `expected` (E(s, 1..ncat)); vectors of probability 0 are left out.
// Requires 0 <= s <= itemSetMaxScore with gammaAll(s) > 0.
void scoreVectorStatistics(const SymmetricFunctionTables& set, int s,
                           std::span<const double> expected, ScoreVectorStatistics& out);

// Makes `out` the pairs `vectors` (a mixture's, say), leaving out those of probability 0.
void takeScoreVectors(std::span<const std::pair<double, double>> vectors,
                      ScoreVectorStatistics& out);

// Returns P(Q >= q): the probabilities (over the total) of the vectors whose statistic is at
// least q or within the tolerance below it, added in the vectors' order, at most 1. NaN when q
// or a statistic is not a number.
double tailProbability(const ScoreVectorStatistics& statistics, double q);

// Returns the probability that a vector's tail probability (tailProbability at its statistic)
// lies below alpha: the weight of the vectors above the statistic t at which the weight from
// the largest statistic down first reaches alpha, by more than the tolerance. t is found by a
// selection that weighs only the parts that can hold it, so this costs a few passes over the
// vectors and orders none of them in full. Reorders the pairs (the tail of a statistic added in
// their new order may differ from the one before in its last bits). NaN when undefined.
double shareBelow(ScoreVectorStatistics& statistics, double alpha);
