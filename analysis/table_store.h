// The conditional tables of one categorization, planned block by block: the thread that reads
// the person records finds, for each record, the item set and total score whose tables it needs
// and plans those not yet held; any thread then computes a block's plan; the reading thread
// takes the tables when it adds the block's records to the tallies, in record order, and
// releases them. The tables of an item set and score are a function of that key alone (the
// kernels compute every score on its own), so which thread computed them, in which block and
// in which order changes nothing in any number.
//
// An entry is an item set (booklet, the sorted distinct excluded items inside the
// categorization) with its variant (under model code 2 with warm-grid the grid index of the
// ability the tables are taken at, with the mixture the group whose ability distribution the
// tables are mixed over; 0 otherwise). The mixture's entries keep no symmetric functions (those
// of an item set at every node would be too many): their rows are copied from those computed
// once the groups' distributions are fitted (analysis/mixture_rows.h), and a row not there is
// computed from the nodes of its item set (analysis/mixture_nodes.h). Two kinds of entries:
//   kept      a booklet, or a booklet without one of its items: the item sets that many records
//             share. Kept until the categorization ends, with their symmetric functions, computed
//             once, and the tables of every score asked for. Entries are kept only while the room
//             that all kept entries could fill at the most (their symmetric functions and the
//             tables of each of their scores) stays within TableStoreLimits::keptBytes; the rest
//             are held for their blocks like any other.
//   for their blocks  every other item set: held while a block in flight refers to it, its
//             symmetric functions computed anew by each block that needs a score not yet held
//             and never stored. Once no block refers to it, it is retained with the rows of its
//             scores, within TableStoreLimits::retainedRows, until a block refers to it again
//             or it gives way to the entries retained after it.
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
#include "analysis/mixture_rows.h"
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
  // Filled by the reading thread (entry, row), computed by any one thread (compute), released
  // by the reading thread once the block's records have been added up (release).
  class Plan {
   public:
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
    int64 serial_ = -1;  // the store's number for the block, from startPlan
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

  // With the mixture: the rows computed beforehand (alive and unchanged while the categorization
  // is served; null, as after startCategorization, for none), which the store copies instead of
  // computing them. Requires no plan in flight.
  void useMixtureRows(const MixtureRows* rows) { mixtureRows_ = rows; }

  // The items of the categorization served, as the kernels read them.
  const CategorizationItems& items() const { return items_; }

  // A record's item set on its way to its entry. The planning of a block waits mostly for
  // loads from memory (the index's slot, the entry, its row), so the reading thread makes the
  // key of every record of a block first (lookUp) and then finds the entries a few records
  // ahead of their planning: prefetch() asks for the index's slot, probe() finds the entry the
  // slot names and asks for it, prefetchRow() asks for the place of its row, and entry() takes
  // it. The steps ahead are only guesses that spare waiting: entry() alone decides, from the
  // whole key, so skipping or repeating them changes nothing.
  struct Lookup {
    std::uint64_t hash = 0;  // of the key
    Entry* found = nullptr;  // what probe() found
    int32 itemsAt = 0;       // the key's excluded items, at this place in the block's list
    int16 itemCount = 0;
    int16 booklet = 0;
    int16 variant = 0;
  };

  // The reading thread's part.
  // Makes `plan` the plan of the next block.
  void startPlan(Plan& plan);
  // Makes `lookup` the key of booklet `booklet` without `excluded` (any order, repeats allowed;
  // items outside the categorization change nothing) with `variant`, its excluded items
  // appended to `items` (the block's list, which keeps its capacity from block to block).
  void lookUp(int booklet, std::span<const int16> excluded, int variant, std::vector<int16>& items,
              Lookup& lookup) const;
  void prefetch(const Lookup& lookup) const;
  void probe(Lookup& lookup) const;
  void prefetchRow(const Lookup& lookup, int s) const;
  // Returns the entry of the key of `lookup` (whose excluded items `items` holds), held for
  // `plan`. Throws KernelFailure as itemSetMaxima does.
  Entry& entry(const Lookup& lookup, std::span<const int16> items, Plan& plan);
  static int16 itemSetMaxScore(const Entry& entry);
  // categoryMaxScore(1..ncat) of the entry's item set at entries 1..ncat.
  std::span<const int16> categoryMaxScores(const Entry& entry) const;
  // Returns the row of the tables of total score s (0..itemSetMaxScore) of `entry` (held for
  // `plan`); when they are not held, a row that `plan` is to fill. The row may be read once
  // `plan` and every plan before it has been computed.
  const double* row(Entry& entry, int s, Plan& plan);
  // Lets go of the entries `plan` held; those not kept and held by no other plan are dropped
  // with their rows.
  void release(Plan& plan);

  // Computes the tables `plan` is to fill. Any thread, while the reading thread plans other
  // blocks; several plans at once. Throws KernelFailure as the kernels do.
  void compute(Plan& plan);

  // The tables in a row handed out by row().
  ScoreTables tables(const double* row) const { return shape_.tables(row); }

  // Symmetric-function and score computations since the store was made.
  int64 itemSetComputations() const { return itemSetComputations_.load(); }
  int64 scoreComputations() const { return scoreComputations_.load(); }

 private:
  // The storage of one computation, one per thread computing at a time.
  struct Scratch;
  class RowPool;

  std::span<const int16> bookletItems(int booklet) const;
  // The place in plain_ of the entry of `booklet` without excluded items with `variant`, or -1
  // for a variant outside the grid.
  std::ptrdiff_t plainAt(int booklet, int variant) const;
  Entry& newEntry(const ItemSetMaxima& maxima);
  ItemSetMaxima maximaOf(int booklet) const;
  int64 keptRoom(const ItemSetMaxima& maxima) const;
  void computeItemSet(const Entry& entry, SymmetricFunctionSet& set);
  void computeMixture(Plan& plan, Scratch& scratch);
  // The booklet's prefixes, computed by the first thread that asks for them with `set`; null
  // for a booklet whose item set fails the kernels' checks, or without room.
  struct BookletPrefixSlot;
  const BookletPrefixes* prefixesOf(int booklet, SymmetricFunctionSet& set);
  std::unique_ptr<Scratch> takeScratch();
  void giveScratch(std::unique_ptr<Scratch> scratch);
  void drop(Entry& entry);
  void retain(Entry& entry);
  void unretain(Entry& entry);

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
  const MixtureRows* mixtureRows_ = nullptr;

  // Touched by the reading thread only: the entries (every one made, and those that hold no item
  // set, kept with their storage for the next ones) and their index by key.
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<Entry*> spareEntries_;
  class Index;
  std::unique_ptr<Index> index_;
  // The entries without excluded items by booklet and variant, a shortcut past the index:
  // [booklet * variantCount_ + variant - lowestVariant_].
  std::vector<Entry*> plain_;
  int lowestVariant_ = 0;
  int variantCount_ = 1;
  ItemSetKey key_;  // the key of the entry made last, and its hash
  std::uint64_t keyHash_ = 0;
  int64 keptBytes_ = 0;
  // The entries retained, oldest and newest, and the rows they hold.
  Entry* oldestRetained_ = nullptr;
  Entry* newestRetained_ = nullptr;
  int64 retainedRows_ = 0;
  int64 nextPlan_ = 0;
  int64 entriesMade_ = 0;
  std::unique_ptr<RowPool> rows_;
  // The links of the chains of rows of the entries not kept, and those free.
  struct RowLink {
    int score = 0;
    double* row = nullptr;
    int32 next = -1;
  };
  std::vector<RowLink> links_;
  std::vector<int32> freeLinks_;

  // The booklets' prefixes [1..B], each made when first needed, within the room per booklet.
  std::unique_ptr<BookletPrefixSlot[]> prefixSlots_;
  int64 prefixBytesPerBooklet_ = 0;

  std::mutex scratchMutex_;
  std::vector<std::unique_ptr<Scratch>> spareScratch_;  // guarded by scratchMutex_

  std::atomic<int64> itemSetComputations_{0};
  std::atomic<int64> scoreComputations_{0};
};
