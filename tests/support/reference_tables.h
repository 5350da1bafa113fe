// The serial reference of the analysis's conditional tables: every record's tables recomputed
// from nothing on the kernels, one record after another, with nothing kept from one to the
// next. Under model code 1 and ability-zero the tables of every score of the item set come from
// one computation over all its scores, at a grid point's ability under warm-grid; under the
// mixture a score's tables are mixed over the group's fitted distribution from the item set's
// tables at the nodes, computed afresh for each record. The table store must give every record
// these numbers bit for bit, whatever it held, shared or computed on which thread.
#pragma once

#include <span>
#include <vector>

#include "analysis/kernel_items.h"
#include "analysis/mixture_nodes.h"
#include "analysis/model2_expectations.h"
#include "analysis/score_row.h"
#include "conditional/ability_distribution.h"
#include "conditional/conditional_tables.h"
#include "conditional/item_set_maxima.h"
#include "setup/job_tables.h"
#include "support/conditional_computation.h"

namespace reference {

// What the tables of one categorization are taken under.
struct Categorization {
  const ItemTable* items = nullptr;
  const BookletTable* booklets = nullptr;
  int categorization = 1;
  int ncat = 2;
  int modelCode = 1;
  Model2Expectations method = Model2Expectations::abilityZero;  // model code 2 only
  std::span<const GroupAbility> groups;                         // mixture: [1..G]
};

// The key of one record's tables.
struct Key {
  int booklet = 1;
  std::vector<int16> excluded;
  int score = 0;
  double ability = 0.0;  // warm-grid: the grid point's ability
  int group = 1;         // mixture
};

// One record's tables, laid out as the store lays them, with its item set's largest scores.
struct Tables {
  int itemSetMaxScore = 0;
  std::vector<int16> categoryMaxScores;  // [1..ncat]
  std::vector<double> row;
  ScoreRowShape shape;

  ScoreTables tables() const { return shape.tables(row.data()); }
};

inline std::span<const int16> bookletItems(const BookletTable& booklets, int booklet) {
  return booklets.itemsOf(booklet);
}

// The tables of `key` recomputed from nothing. Throws JobError as the kernels do.
inline Tables recompute(const Categorization& c, const Key& key) {
  const CategorizationItems items =
      categorizationItems(*c.items, c.categorization, c.ncat, c.modelCode);
  const std::span<const int16> booklet = bookletItems(*c.booklets, key.booklet);
  Tables out;
  out.shape = ScoreRowShape(c.ncat);
  out.row.assign(static_cast<size_t>(out.shape.width()), 0.0);
  const bool mixture = c.modelCode == 2 && c.method == Model2Expectations::mixture;
  if (mixture) {
    const ItemSetMaxima maxima = itemSetMaxima(items, key.booklet, booklet, key.excluded);
    out.itemSetMaxScore = maxima.itemSetMaxScore;
    out.categoryMaxScores.assign(maxima.categoryMaxScore.begin(),
                                 maxima.categoryMaxScore.begin() + c.ncat + 1);
    const std::vector<double> normalizers = nodeLogNormalizers(items);
    MixtureNodes nodes;
    nodes.select(items, key.booklet, booklet, key.excluded, normalizers);
    ConditionalTables tables;
    nodes.mixScore(c.groups[static_cast<size_t>(key.group)], c.ncat, out.categoryMaxScores,
                   key.score, tables);
    layScoreRow(tables, key.score, out.shape, out.row);
    return out;
  }
  ConditionalComputation computation;
  if (c.modelCode == 2 && c.method == Model2Expectations::warmGrid) {
    computation.computeSymmetricFunctionsAt(items, key.booklet, booklet, key.excluded, key.ability);
  } else {
    computation.computeSymmetricFunctions(items, key.booklet, booklet, key.excluded);
  }
  out.itemSetMaxScore = computation.itemSetMaxScore();
  const std::span<const int16> categoryMax = computation.categoryMaxScores();
  out.categoryMaxScores.assign(categoryMax.begin(), categoryMax.begin() + c.ncat + 1);
  computation.expectedCategoryScores(0, out.itemSetMaxScore);
  while (computation.conditionalProfileDistribution(0, out.itemSetMaxScore)) {
    computation.setWorkSpaceSize(computation.workSpaceSize() * 2);
  }
  layScoreRow(computation.tables(), key.score, out.shape, out.row);
  return out;
}

}  // namespace reference
