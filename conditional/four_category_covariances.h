// The conditional covariances of the scores of four categories given the total score, from the
// tables of single categories and of pairs of categories: a few sums over the scores of one
// category or one pair, instead of one sum over every score vector of the total score.
//
// Given the total score s the category scores add up to s, so for categories a, b and the
// other two c, d the score v(a) + v(b) of the pair has the variance of v(c) + v(d) =
// s - v(a) - v(b), and
//   Var(v(a) + v(b)) = V(a) + V(b) + 2 Cov(a, b) = V(c) + V(d) + 2 Cov(c, d).
// The four variances and the variances of the pairs {1,2}, {1,3} and {1,4} thus give all six
// covariances. Each variance is a sum of squared deviations about the expected scores of
// expectedCategoryScores (about E(a) + E(b) for a pair), weighted by the probability of the
// score: gammaIn(k)(v) gammaOut(k)(s - v) / gammaAll(s) for a category, gammaPair(p)(u)
// gammaPair(q)(s - u) / gammaAll(s) for a pair p and its complement q. Only the final
// differences cancel, so a covariance is exact to a few units in the last place of the larger
// of the two variances involved. A category or pair whose score the total score fixes has
// variance 0, and a covariance is kept within sqrt(V(a) V(b)), which makes the covariances of
// such a category exactly 0 instead of that rounding.
#pragma once

#include "conditional/conditional_tables.h"
#include "conditional/symmetric_functions.h"

// Fills W(1..10, s) of `tables`. Requires set.hasPairTables(), gammaAll(s) > 0 and E(s, 1..4)
// of `tables` filled by expectedCategoryScores for `set`.
void fourCategoryCovariances(const SymmetricFunctionTables& set, int s, ConditionalTables& tables);
