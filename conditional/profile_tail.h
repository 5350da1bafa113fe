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

#include <span>
#include <utility>
#include <vector>

#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"

// Values of the statistic this close are taken as one: vectors whose statistics are equal in
// exact arithmetic may be formed with different roundings.
inline constexpr double profileTieTolerance = 1e-9;

// The distinct values of the statistic of one total score, from the largest, with the
// probability that the statistic is at least each of them.
struct ProfileTail {
  std::vector<double> level;  // descending
  std::vector<double> tail;   // tail[i] = P(Q >= level[i]), rising to 1
  // The total score's statistic is not a number (a category whose score the total score
  // fixes, so that its term is 0/0): no tail probability.
  bool undefined = false;

  // Returns P(Q >= q): the tail of the smallest level at least q (within the tolerance); 0 when
  // q lies above every level, NaN when the tail is undefined or q is not a number.
  double probabilityAtLeast(double q) const;
  // Returns the probability that a vector's tail probability lies below alpha: the
  // probability of the levels whose tail is below alpha. NaN when undefined.
  double shareBelow(double alpha) const;
};

// Storage of the computation, reused from one total score to the next.
struct ProfileTailWork {
  std::vector<std::pair<double, double>> vectors;  // (statistic, probability)
};

// Fills `tail` from the (statistic, probability) pairs of every score vector of one total score
// (in any order; reordered here), leaving out those of probability 0.
void profileTailOfVectors(std::vector<std::pair<double, double>>& vectors, ProfileTail& tail);

// Fills `tail` for total score s of `set` (two or three categories, with its outside tables):
// the probability of every score vector gammaIn(1)(v1) ... gammaIn(ncat)(vncat) / gammaAll(s),
// its statistic against `expected` (E(s, 1..ncat)), and the tails over the distinct values.
// Vectors of probability 0 are left out. Requires 0 <= s <= itemSetMaxScore with gammaAll(s) > 0.
void profileTailDistribution(const SymmetricFunctionTables& set, int s,
                             std::span<const double> expected, ProfileTailWork& work,
                             ProfileTail& tail);
