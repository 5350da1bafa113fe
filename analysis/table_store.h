// The conditional tables of one categorization, planned block by block on every thread: the
// thread that works on a block finds, for each of its records, the item set and total score
// whose tables it needs, plans those not yet held and computes its plan; the thread that adds
// the records up, in record order, waits for a table that another block planned and has not yet
// computed, and the reading thread releases a block's tables when it reads into its slot again.
// The tables of an item set and score are a function of that key alone (the kernels compute
// every score on its own), so which thread computed them, in which block and in which order
// changes nothing in any number.
//
// The entries live in shards by booklet and variant, each under a mutex of its own, so that the
// threads that plan rarely meet: an item set's entry, its rows and the entries retained with
// them are always in the shard of its booklet and variant.
//
// An entry is an item set (booklet, the sorted distinct excluded items inside the
// categorization) with its variant (under model code 2 with warm-grid the grid index of the
// ability the tables are taken at, with the mixture the group whose ability distribution the
// tables are mixed over; 0 otherwise). The mixture's entries keep no symmetric functions (those
// of an item set at every node would be too many): each plan computes the nodes of the item sets
// it needs once for all groups (analysis/mixture_nodes.h). Two kinds of entries:
//   kept      a booklet, or a booklet without one of its items: the item sets that many records
//             share. Kept until the categorization ends, with their symmetric functions, computed
//             once, and the tables of every score asked for. Entries are kept only while the room
//             that all kept entries could fill at the most (their symmetric functions and the
//             tables of each of their scores) stays within TableStoreLimits::keptBytes; the rest
//             are held for their blocks like any other.
//   for their blocks  every other item set: held while a block in flight refers to it, its
//             symmetric functions computed anew by each block that needs a score not yet held
//             and never stored. Once no block refers to it, it is retained with the rows of its
//             scores, within TableStoreLimits::retainedRows for all shards together, until a
//             block refers to it again or it gives way to the entries of its shard retained
//             after it.
// So memory is bounded whatever the number of records: the kept entries within their room, the
// retained ones within their rows, the others by the blocks in flight. The tables' rows are
// taken as they are needed, in chunks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/item_set_key.h"
#include "analysis/model2_expectations.h"
#include "analysis/score_row.h"
#include "conditional/booklet_prefixes.h"
#include "conditional/categorization_items.h"
#include "conditional/item_set_maxima.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

struct TableStoreLimits {
  int64 keptBytes = int64{48} << 20;  // room for the kept entries; 0: none is kept
  // Rows that the entries not kept may go on holding once no block refers to them, so that
  // later blocks find their scores' tables: the entries that no block has referred to for
  // longest give way first. 0: none is retained.
  int64 retainedRows = int64{1} << 15;
  // Room for the booklets' recursion states from which their item sets without a few items
  // resume (conditional/booklet_prefixes.h): at most prefixBytesPerBooklet for one booklet and
  // prefixBytes for all of a categorization together. 0: the item sets are computed in full.
  int64 prefixBytes = int64{16} << 20;
  int64 prefixBytesPerBooklet = int64{1} << 20;
};

class TableStore {
 public:
  // One item set with its variant.
  struct Entry;

  // The plan of one block: the entries its records refer to and the tables it is to compute.
  // Started by the reading thread (startPlan), filled and computed by the one thread that works
  // on the block (entry, row, compute), released by the reading thread once the block's records
  // have been added up (release).
  class Plan {
   public:
    Plan() = default;
    // Moved only while no block is in flight (a block's storage is made before its pass).
    Plan(Plan&& other) noexcept
        : tasks_(std::move(other.tasks_)),
          held_(std::move(other.held_)),
          serial_(other.serial_),
          key_(std::move(other.key_)),
          keyHash_(other.keyHash_),
          done_(other.done_.load()),
          failed_(other.failed_.load()) {}
    Plan& operator=(Plan&&) = delete;

    // Makes room for a block of up to `records` records, so that planning it allocates nothing.
    void reserve(size_t records) {
      tasks_.reserve(records);
      held_.reserve(records);
    }

   private:
    friend class TableStore;
    struct Task {
      Entry* entry;
      int score;
      double* row;
    };
    std::vector<Task> tasks_;
    std::vector<Entry*> held_;
    std::vector<int32> order_;  // the requests by shard, the planning thread's scratch
    int64 serial_ = -1;         // the store's number for the block, from startPlan
    ItemSetKey key_;            // the key looked up last by the thread that plans, and its hash
    std::uint64_t keyHash_ = 0;
    // The number of the last block planned here whose computation has ended, and whether it
    // failed: the rows it was to fill are then filled by whoever waits for them.
    std::atomic<int64> done_{-1};
    std::atomic<bool> failed_{false};
  };

  // A row of tables handed out by lookUp(): where it lies and the plan that fills it.
  struct Row {
    const double* values = nullptr;
    const Plan* owner = nullptr;
    int64 serial = -1;  // the owner's block that fills it
  };

  // What one record asks of the store: the item set of booklet `booklet` without `excluded`
  // (any order, repeats allowed; items outside the categorization change nothing) with
  // `variant`, and the tables of total score `score`; answered with the item set's entry and,
  // unless the score is extreme for it, the score's row. `tag` is the caller's.
  struct Request {
    int booklet = 0;
    int variant = 0;
    std::span<const int16> excluded;
    int score = 0;
    int32 tag = 0;
    Entry* entry = nullptr;
    Row row;  // values null for an extreme score
  };

  explicit TableStore(const TableStoreLimits& limits = {});
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;
  ~TableStore();

  // Forgets every entry and serves categorization `categorization` with `ncat` (2 to 4)
  // categories under `modelCode` and, under model code 2, `method` (ability-zero or warm-grid),
  // from `items` (read here) and `booklets` (which must stay alive and unchanged). Requires no
  // plan in flight.
  // With the mixture, `groups` holds the groups' distributions [1..G], which must stay alive and
  // unchanged while the store serves them.
  void startCategorization(const ItemTable& items, const BookletTable& booklets, int categorization,
                           int ncat, int modelCode, Model2Expectations method,
                           std::span<const GroupAbility> groups = {});

  // The items of the categorization served, as the kernels read them.
  const CategorizationItems& items() const { return items_; }

  // Makes `plan` the plan of the next block. The reading thread, in reading order.
  void startPlan(Plan& plan);

  // The planning thread's part, on any thread, for one plan at a time on each.
  // Answers every request of a block: its entry, held for `plan`, and unless the score is
  // extreme for the item set (below `minScore`, or above its largest score less `minScore`)
  // the score's row; when the score's tables are not held, a row that `plan` is to fill. The
  // row's values may be read once settle() has returned them. Each shard is locked once for
  // all the requests that fall in it. Throws JobError as itemSetMaxima does.
  void lookUp(std::span<Request> requests, int minScore, Plan& plan);
  static int16 itemSetMaxScore(const Entry& entry);
  // categoryMaxScore(1..ncat) of the entry's item set at entries 1..ncat.
  std::span<const int16> categoryMaxScores(const Entry& entry) const;
  // Computes the tables `plan` is to fill, and marks its rows filled. Several plans at once.
  // Throws JobError as the kernels do (the plan is then marked failed).
  void compute(Plan& plan);
  // Marks `plan` failed before it was computed (its planning threw).
  void fail(Plan& plan);

  // The adding thread's part: the values of `row` of score s of `entry`, once the plan that
  // fills them has been computed; when that plan failed, computed here (which throws JobError
  // as the kernels do). `entry` must be held by the plan that asked for the row.
  const double* settle(Entry& entry, int s, const Row& row);

  // Lets go of the entries `plan` held; those not kept and held by no other plan are retained
  // or dropped with their rows. The reading thread, once the plan's block has been added up.
  void release(Plan& plan);

  // The tables in a row handed out by row().
  ScoreTables tables(const double* row) const { return shape_.tables(row); }

  // Symmetric-function and score computations since the store was made.
  int64 itemSetComputations() const { return itemSetComputations_.load(); }
  int64 scoreComputations() const { return scoreComputations_.load(); }

 private:
  // The storage of one computation, one per thread computing at a time.
  struct Scratch;
  class RowPool;
  class Index;
  struct Shard;
  struct RowSlot {
    double* row = nullptr;
    const Plan* owner = nullptr;
    int64 serial = -1;
  };

  std::span<const int16> bookletItems(int booklet) const;
  size_t shardOf(int booklet, int variantAt) const;
  // With the shard locked: the entry of the request, held for `plan`, and the row of a score.
  Entry& entryIn(Shard& shard, const Request& request, Plan& plan);
  Row rowIn(Shard& shard, Entry& entry, int s, Plan& plan);
  Entry& newEntry(Shard& shard, const ItemSetMaxima& maxima, const Plan& plan);
  ItemSetMaxima maximaOf(int booklet, const ItemSetKey& key) const;
  int64 keptRoom(const ItemSetMaxima& maxima) const;
  bool takeKeptRoom(int64 room);
  void computeItemSet(const Entry& entry, SymmetricFunctionSet& set);
  // The symmetric functions of `entry` for the rows about to be computed: a kept entry's, made
  // once, or computed into `scratch`.
  const SymmetricFunctionTables& itemSetTables(Entry& entry, Scratch& scratch, int64& itemSets);
  void computeTasks(Plan& plan);
  void computeMixture(Plan& plan, Scratch& scratch);
  // The booklet's prefixes, computed by the first thread that asks for them with `set`; null
  // for a booklet whose item set fails the kernels' checks, or without room.
  struct BookletPrefixSlot;
  const BookletPrefixes* prefixesOf(int booklet, SymmetricFunctionSet& set);
  std::unique_ptr<Scratch> takeScratch();
  void giveScratch(std::unique_ptr<Scratch> scratch);
  // With the entry's shard locked:
  void drop(Shard& shard, Entry& entry);
  void retain(Shard& shard, Entry& entry);
  void unretain(Shard& shard, Entry& entry);

  TableStoreLimits limits_;
  CategorizationItems items_;
  const BookletTable* booklets_ = nullptr;
  size_t longestBooklet_ = 0;    // items of the longest booklet
  int largestItemSetScore_ = 0;  // the most points of a booklet in the categorization
  // The maxima of each booklet's whole item set [1..B]; none for a booklet that fails the
  // checks of itemSetMaxima.
  std::vector<std::optional<ItemSetMaxima>> bookletMaxima_;
  ScoreRowShape shape_;
  bool atAbility_ = false;  // warm-grid: tables at the ability of the variant
  bool mixture_ = false;    // the mixture over the variant's group
  std::span<const GroupAbility> groups_;
  std::vector<double> nodeNormalizers_;  // mixture: nodeLogNormalizers of the items

  // The shards, a power of two of them. The entries without excluded items by booklet and
  // variant, a shortcut past the index, each guarded by the mutex of its shard:
  // [booklet * variantCount_ + variant - lowestVariant_].
  std::unique_ptr<Shard[]> shards_;
  std::vector<Entry*> plain_;
  int lowestVariant_ = 0;
  int variantCount_ = 1;
  std::atomic<int64> keptBytes_{0};
  std::atomic<int64> retainedRows_{0};  // of every shard together
  int64 nextPlan_ = 0;                  // the reading thread's
  std::atomic<int64> entriesMade_{0};
  std::mutex rowsMutex_;
  std::unique_ptr<RowPool> rows_;  // guarded by rowsMutex_

  // The booklets' prefixes [1..B], each made when first needed, within the room per booklet.
  std::unique_ptr<BookletPrefixSlot[]> prefixSlots_;
  int64 prefixBytesPerBooklet_ = 0;

  std::mutex scratchMutex_;
  std::vector<std::unique_ptr<Scratch>> spareScratch_;  // guarded by scratchMutex_

  std::atomic<int64> itemSetComputations_{0};
  std::atomic<int64> scoreComputations_{0};
};
