// The conditional expectations of one item set recomputed from nothing on the kernels, the
// reference the tests hold the table store's tables against: one object that holds the item
// set, its category lists, the symmetric-function tables, the work arrays of the score vectors
// and the resulting tables E, W, C and P over a whole range of scores, and reuses all of their
// storage from one recomputation to the next.
//
// A recomputation is, in this order:
//   computeSymmetricFunctions(...) or computeSymmetricFunctionsAt(...)
//                                             -> itemSetMaxScore(), categoryMaxScore(k)
//   expectedCategoryScores(lo, hi)            -> E(s, k)
//   conditionalProfileDistribution(lo, hi)    -> W(m, s), C(s), P(s, t); true on overflow,
// after an overflow the caller enlarges the work space (setWorkSpaceSize) and calls
// conditionalProfileDistribution(lo, hi) again, until it returns false.
//
// Item sets whose symmetric functions would leave the range of doubles are computed with
// binary exponents beside the table entries (see symmetric_functions.h); the results are the
// same doubles as ever, and bit for bit those of the plain computation wherever that one stays
// normal.
#pragma once

#include <span>

#include "conditional/conditional_tables.h"
#include "conditional/score_vectors.h"
#include "conditional/symmetric_functions.h"

class ConditionalComputation {
 public:
  // See SymmetricFunctionSet::computeSymmetricFunctions.
  void computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                 std::span<const int16> bookletItems,
                                 std::span<const int16> excludedItems) {
    set_.computeSymmetricFunctions(items, booklet, bookletItems, excludedItems);
  }
  // See SymmetricFunctionSet::computeSymmetricFunctionsAt.
  void computeSymmetricFunctionsAt(const CategorizationItems& items, int booklet,
                                   std::span<const int16> bookletItems,
                                   std::span<const int16> excludedItems, double theta,
                                   std::span<const double> itemLogNormalizers = {}) {
    set_.computeSymmetricFunctionsAt(items, booklet, bookletItems, excludedItems, theta,
                                     itemLogNormalizers);
  }
  // When the symmetric-function tables are scaled (see Scaling; whenNeeded unless set).
  void setScaling(Scaling scaling) { set_.setScaling(scaling); }
  // Whether the tables of the last computeSymmetricFunctions are scaled.
  bool scaled() const { return set_.scaled(); }

  int16 itemSetMaxScore() const { return set_.itemSetMaxScore(); }
  int16 categoryMaxScore(int k) const { return set_.categoryMaxScore(k); }
  // categoryMaxScore(1..ncat) at entries 1..ncat; entry 0 is unused.
  std::span<const int16> categoryMaxScores() const { return set_.categoryMaxScores(); }

  // Fills E for lo..hi (see ::expectedCategoryScores). Requires computeSymmetricFunctions.
  void expectedCategoryScores(int lo, int hi) { ::expectedCategoryScores(set_, lo, hi, tables_); }

  // Fills W, C and P for lo..hi and returns the overflow flag (see
  // ::conditionalProfileDistribution). Requires expectedCategoryScores(lo, hi) just before.
  bool conditionalProfileDistribution(int lo, int hi) {
    return ::conditionalProfileDistribution(set_, lo, hi, work_, tables_);
  }

  int32 workSpaceSize() const { return work_.workSpaceSize(); }
  // Throws JobError when the memory cannot be had.
  void setWorkSpaceSize(int32 size) { work_.setWorkSpaceSize(size); }

  const ConditionalTables& tables() const { return tables_; }
  const SymmetricFunctionSet& symmetricFunctions() const { return set_; }
  // The work arrays, holding the score vectors of the last total score computed.
  const ScoreVectorWork& work() const { return work_; }

 private:
  SymmetricFunctionSet set_;
  ScoreVectorWork work_;
  ConditionalTables tables_;
};
