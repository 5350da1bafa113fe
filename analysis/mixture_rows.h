// The rows of the mixture of model code 2 for every (item set, total score, group) of the records
// in the analyses of one categorization, computed once the groups' distributions are fitted, item
// set by item set on the threads: the nodes of an item set are computed once for all its scores
// and groups, where the planned blocks, each with a few records of an item set, would compute
// them once a block. The table store copies the rows from here (analysis/table_store.h).
#pragma once

#include <span>
#include <vector>

#include "analysis/ability_fit.h"
#include "analysis/item_set_key.h"
#include "analysis/model2_expectations.h"
#include "analysis/score_row.h"
#include "conditional/categorization_items.h"
#include "setup/job_tables.h"

class MixtureRows {
 public:
  // Computes the row of every pattern that is not of an extreme score, for `shape`, over the
  // distributions of `groups` [1..G] (which the table store mixes over too), the item sets and
  // patterns as fitGroupAbilities takes them: the item sets in the order of their keys (variant
  // 0), the patterns in the order of item set, score and group. On up to `threads` threads. An
  // item set whose rows the kernels refuse is left without rows: the table store computes them
  // where a record needs them, and fails there as it would have.
  void compute(const CategorizationItems& items, const BookletTable& booklets,
               std::span<const ItemSetKey> itemSets, std::span<const AbilityPatternCount> patterns,
               std::span<const GroupAbility> groups, const ScoreRowShape& shape, int threads);

  // Forgets every row and the memory they took.
  void clear();

  // The row of total score s of booklet `booklet` without `excluded` (the sorted distinct
  // excluded items inside the categorization, as ItemSetKey holds them) mixed over group g's
  // distribution; null when there is none.
  const double* find(int booklet, std::span<const int16> excluded, int group, int s) const;

 private:
  struct Pattern {
    int16 score = 0;
    int16 group = 0;
    bool computed = false;
  };
  std::vector<ItemSetKey> itemSets_;
  std::vector<size_t> firstPattern_;  // [item set .. item set + 1): its patterns
  std::vector<Pattern> patterns_;
  std::vector<double> rows_;  // width_ doubles a pattern
  size_t width_ = 0;
};
