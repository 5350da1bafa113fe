// The row layout of one total score's tables, and their computation by the kernels.
#include "analysis/score_row.h"

#include <limits>

#include "recordio/job_error.h"

// Cuts a flat row into its parts, which are views into `row` and valid only as long as it is. With
// ncat 3, pairCount 6 and typeCount 12, the expectations start at 0, the covariances at 4, the
// median is at 11 and the types start at 12, 25 values in all.
ScoreTables ScoreRowShape::tables(const double* row) const {
  const size_t covarianceAt = static_cast<size_t>(ncat) + 1;
  const size_t medianAt = covarianceAt + static_cast<size_t>(pairCount) + 1;
  return {std::span<const double>(row, covarianceAt),
          std::span<const double>(row + covarianceAt, static_cast<size_t>(pairCount) + 1),
          std::span<const double>(row + medianAt + 1, static_cast<size_t>(typeCount) + 1),
          row[medianAt]};
}

void layScoreRow(const ConditionalTables& tables, int s, const ScoreRowShape& shape,
                 std::span<double> row) {
  // The parts must be written in the order in which ScoreRowShape::tables reads them. Each table
  // begins with a 0 for its unused entry 0, which keeps its indices starting from 1.
  auto at = row.begin();
  for (int k = 0; k <= shape.ncat; ++k) *at++ = k == 0 ? 0.0 : tables.E(s, k);
  for (int m = 0; m <= shape.pairCount; ++m) *at++ = m == 0 ? 0.0 : tables.W(m, s);
  *at++ = tables.C(s);
  for (int t = 0; t <= shape.typeCount; ++t) *at++ = t == 0 ? 0.0 : tables.P(s, t);
}

void computeScoreRow(const SymmetricFunctionTables& set, int s, const ScoreRowShape& shape,
                     ScoreVectorWork& work, ConditionalTables& scratch, std::span<double> row) {
  expectedCategoryScores(set, s, s, scratch);
  // A true result means the work space was too small, so the same score is tried again with twice
  // the size.
  while (conditionalProfileDistribution(set, s, s, work, scratch)) {
    const int32 size = work.workSpaceSize();
    // Tested before doubling, because a size above half the int32 maximum would overflow.
    if (size > std::numeric_limits<int32>::max() / 2) {
      throw JobError(
          " ***Error: the score vectors of one total score need more work space than the "
          "program can hold");
    }
    work.setWorkSpaceSize(size * 2);
  }
  layScoreRow(scratch, s, shape, row);
}
