// The tables of one total score of one item set laid out in a row of doubles, as every store of
// conditional tables keeps them: E(0..ncat), W(0..pairCount), C, P(0..profileTypeCount), each
// with an unused entry 0 so that the spans handed out are indexed from 1.
#pragma once

#include <span>

#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"
#include "conditional/score_vectors.h"
#include "conditional/symmetric_functions.h"

// The tables of one total score s of one item set. The spans are indexed from 1 (entry 0 is
// unused) and stay valid as long as the row they point into.
struct ScoreTables {
  std::span<const double> expected;         // E(s, 1..ncat); -1 where s cannot be produced
  std::span<const double> covariance;       // W(1..pairCount, s)
  std::span<const double> typeProbability;  // P(s, 1..profileTypeCount); entry 0 only for
                                            // four categories
  double median = 0.0;                      // C(s); NaN when s has none, and for four categories
};

// The shape of the rows of a categorization with ncat categories.
struct ScoreRowShape {
  explicit ScoreRowShape(int categories = 2)
      : ncat(categories),
        pairCount(::pairCount(categories)),
        typeCount(profileTypeCount(categories)) {}

  int ncat;
  int pairCount;
  int typeCount;

  int width() const { return (ncat + 1) + (pairCount + 1) + 1 + (typeCount + 1); }
  // The tables laid out in `row` (of width() doubles).
  ScoreTables tables(const double* row) const;
};

// Room for the row of any categorization (the widest, of three categories, has 25 doubles).
inline constexpr int maxScoreRowWidth =
    (maxCategories + 1) + (maxPairCount + 1) + 1 + (maxProfileTypes + 1);

// Copies the tables of score s from `tables` (filled for s) into `row`.
void layScoreRow(const ConditionalTables& tables, int s, const ScoreRowShape& shape,
                 std::span<double> row);

// Computes the tables of score s alone of the item set `set` with the kernels (the expected
// scores, then the score-vector distribution, enlarging the work arrays as often as it asks)
// and lays them out in `row`. The numbers are those of a computation over any range of scores
// that holds s. Throws JobError when the score vectors of s need more work space than the
// program can hold, and as the kernels do.
void computeScoreRow(const SymmetricFunctionTables& set, int s, const ScoreRowShape& shape,
                     ScoreVectorWork& work, ConditionalTables& scratch, std::span<double> row);
