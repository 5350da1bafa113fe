// The items' deviations inside the categories: for a record in the analyses, every item of its
// item set with its observed score w x less E[w x | item set, total score] and its conditional
// variance Var(w x | item set, total score) (conditional/item_moments.h), and the sums of both
// per group and item. Within a category the items' deviations of a record add up to the
// category's deviation, and so do the groups' sums.
//
// The moments are taken where the categories' tables are taken: under model code 1 and under
// ability-zero from the items' parameters, under warm-grid at the grid point of the record's
// variant, and under the mixture each node's moments mixed with the weights that the
// categories' tables give the nodes for the total score and the group (analysis/mixture_nodes.h),
// the second moments mixed beside the first, so that the variance is that of the mixture.
//
// An engine holds the moments of the item sets it met last, each score's computed when first
// asked for; they are functions of the item set, the variant and the score alone, so which
// engine computed them changes no bit. Only for outputs: the report does not show them.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "analysis/model2_expectations.h"
#include "conditional/categorization_items.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

// One item of one record in the analyses.
struct ItemDeviation {
  int16 item = 0;
  double deviation = 0.0;  // w x - E[w x | s]
  double variance = 0.0;   // Var(w x | s)
};

// One group's sums of one item over its records in the analyses whose item set holds it.
struct ItemDeviationSums {
  int64 records = 0;
  double deviationSum = 0.0;
  double varianceSum = 0.0;
};

// The sums of every group [1..G] and item [1..I] of one categorization.
class ItemDeviationTallies {
 public:
  // Zeroes the sums for `groupCount` groups and `itemCount` items.
  void start(int groupCount, int itemCount);
  // Adds a record of group g (1..G); its items must be 1..I.
  void add(int group, std::span<const ItemDeviation> items);

  int groupCount() const { return groups_; }
  int itemCount() const { return items_; }
  const ItemDeviationSums& at(int group, int item) const {
    return sums_[static_cast<size_t>(group - 1) * static_cast<size_t>(items_) +
                 static_cast<size_t>(item - 1)];
  }

 private:
  int groups_ = 0;
  int items_ = 0;
  std::vector<ItemDeviationSums> sums_;
};

// What every engine of one categorization reads; made once by the pool, unchanged while served.
struct ItemDeviationServed {
  const CategorizationItems* items =
      nullptr;  // the categorization's items as the kernels read them
  const BookletTable* booklets = nullptr;
  int modelCode = 1;
  Model2Expectations method = Model2Expectations::abilityZero;
  std::span<const GroupAbility> groups;  // the mixture's [1..G]
  std::vector<double> normalizers;       // the mixture's nodeLogNormalizers
};

class ItemDeviationEngine {
 public:
  explicit ItemDeviationEngine(const ItemDeviationServed& served);
  ~ItemDeviationEngine();
  ItemDeviationEngine(const ItemDeviationEngine&) = delete;
  ItemDeviationEngine& operator=(const ItemDeviationEngine&) = delete;

  // Fills `out` with the items of booklet `booklet` without `excluded` (any order) that belong
  // to the categorization and have response categories, in booklet order, at total score s
  // with `variant` (the grid index under warm-grid, the group under the mixture, else 0);
  // `itemScores` [1..n] holds the record's response category of every item of the booklet in
  // booklet order. Requires an item set that passed the analysis's checks and s within its
  // scores. Throws KernelFailure as the kernels do.
  void deviations(int booklet, std::span<const int16> excluded, int variant, int s,
                  std::span<const int16> itemScores, std::vector<ItemDeviation>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The engines of the threads that compute deviations at once: each thread leases one for a
// block of records and gives it back, with the moments it holds, for the next block of any
// thread.
class ItemDeviationPool {
 public:
  ItemDeviationPool();
  ~ItemDeviationPool();

  class Lease {
   public:
    Lease(ItemDeviationPool& pool, std::unique_ptr<ItemDeviationEngine> engine)
        : pool_(pool), engine_(std::move(engine)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.giveBack(std::move(engine_)); }
    ItemDeviationEngine* operator->() { return engine_.get(); }

   private:
    ItemDeviationPool& pool_;
    std::unique_ptr<ItemDeviationEngine> engine_;
  };

  // Serves a categorization of `items` (which must stay alive and unchanged while served),
  // under model code 2 with `method` and, for the mixture, the groups' distributions `groups`
  // [1..G]. Forgets every engine. Requires no lease in force.
  void startCategorization(const CategorizationItems& items, const BookletTable& booklets,
                           int modelCode, Model2Expectations method,
                           std::span<const GroupAbility> groups = {});
  // An engine for the categorization served, made when none is free. Any thread.
  Lease lease();

 private:
  void giveBack(std::unique_ptr<ItemDeviationEngine> engine);

  ItemDeviationServed served_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ItemDeviationEngine>> free_;  // guarded by mutex_
};
