// The entries of the table store, their rows, and the computation of a plan.
#include "analysis/table_store.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <tuple>

#include "analysis/kernel_items.h"
#include "analysis/mixture_nodes.h"
#include "conditional/ability_terms.h"
#include "conditional/conditional_tables.h"
#include "conditional/kernel_failure.h"
#include "conditional/score_vectors.h"
#include "recordio/job_error.h"

struct TableStore::Entry {
  ItemSetKey key;
  std::uint64_t hash = 0;  // of the key
  ItemSetMaxima maxima;
  bool kept = false;
  int32 holders = 0;    // plans in flight that hold the entry
  int64 lastPlan = -1;  // the plan that held it last
  int64 made = 0;       // the order in which the entries were made, for the order of the work
  // Kept: the rows of the scores [0..itemSetMaxScore], null where not held. Taken anew for
  // every kept entry (as are its tables), so that what a categorization allocates depends on
  // the item sets it keeps and not on what the entry held before.
  std::unique_ptr<double*[]> rowOf;
  // Not kept: the scores held with their rows, a chain of links (the first in firstLink, -1
  // for none) in the store's pool, which keeps what reusing an entry allocates independent of
  // what it held before. An item set that few records share holds few scores.
  int32 firstLink = -1;
  int32 rowCount = 0;  // not kept: the rows held
  // Not kept and held by no plan: the entry's place among those retained with their rows for
  // later blocks, oldest first.
  bool retained = false;
  Entry* olderRetained = nullptr;
  Entry* newerRetained = nullptr;
  // Kept: the symmetric functions, computed by the first plan that needs them. (A mutex and a
  // flag rather than std::call_once, whose failing call would need the unwinder loaded anew.)
  std::mutex tablesMutex;
  bool tablesComputed = false;  // guarded by tablesMutex
  std::unique_ptr<SymmetricFunctionTables> tables;
};

struct TableStore::BookletPrefixSlot {
  std::atomic<bool> ready{false};  // set once `prefixes` is final
  std::mutex mutex;
  std::unique_ptr<BookletPrefixes> prefixes;  // null when the booklet has none
};

struct TableStore::Scratch {
  SymmetricFunctionSet set;
  ScoreVectorWork work;
  ConditionalTables conditional;
  std::unique_ptr<MixtureNodes> nodes;  // the mixture's, made when first needed
};

// Rows of the categorization's width in chunks that never move, handed out and taken back by
// the reading thread; a row is written by the thread that computes it and read after that.
class TableStore::RowPool {
 public:
  double* take() {
    if (!free_.empty()) {
      double* row = free_.back();
      free_.pop_back();
      return row;
    }
    if (used_ + width_ > chunkDoubles) {
      try {
        chunks_.push_back(std::make_unique<double[]>(chunkDoubles));
        free_.reserve(chunks_.size() * (chunkDoubles / width_));
      } catch (const std::bad_alloc&) {
        throw JobError(" ***Error: not enough memory for the tables of the analysis");
      }
      used_ = 0;
    }
    double* row = chunks_.back().get() + used_;
    used_ += width_;
    return row;
  }
  void give(double* row) { free_.push_back(row); }
  // Takes every row back, keeping the chunks, for rows of `width` doubles.
  void reset(size_t width) {
    width_ = width;
    free_.clear();
    for (size_t c = 0; c + 1 < chunks_.size(); ++c) {
      for (size_t at = 0; at + width_ <= chunkDoubles; at += width_) {
        free_.push_back(chunks_[c].get() + at);
      }
    }
    used_ = chunks_.empty() ? chunkDoubles : 0;
  }

 private:
  static constexpr size_t chunkDoubles = size_t{4096} * maxScoreRowWidth;
  std::vector<std::unique_ptr<double[]>> chunks_;
  size_t width_ = maxScoreRowWidth;
  size_t used_ = chunkDoubles;  // doubles handed out of the last chunk
  std::vector<double*> free_;
};

// The entries by key: open addressing with linear probing over slots that hold an entry with
// its key's hash, so that most lookups read one slot and one entry; a removal shifts back the
// slots after it, so that no slot is ever left marked as removed, and a table that holds no
// more entries than before needs no more room.
class TableStore::Index {
 public:
  Entry* find(int booklet, int variant, std::span<const int16> excluded, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t at = hash & mask();; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && hasKey(*slot.entry, booklet, variant, excluded)) return slot.entry;
    }
  }

  // The entry of the first slot with this hash, without looking at its key: a guess, which
  // costs one load from memory.
  Entry* guess(std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t at = hash & mask();; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.entry == nullptr || slot.hash == hash) return slot.entry;
    }
  }

  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask()]);
  }

  static bool hasKey(const Entry& entry, int booklet, int variant,
                     std::span<const int16> excluded) {
    return entry.key.booklet == booklet && entry.key.variant == variant &&
           std::equal(entry.key.excluded.begin(), entry.key.excluded.end(), excluded.begin(),
                      excluded.end());
  }

  void insert(Entry* entry) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    place(entry);
    ++count_;
  }

  void erase(const Entry* entry) {
    size_t hole = entry->hash & mask();
    while (slots_[hole].entry != entry) hole = (hole + 1) & mask();
    // Every slot after the hole, up to the next empty one, moves into the hole when its home
    // lies outside the stretch from the hole to it.
    for (size_t at = (hole + 1) & mask(); slots_[at].entry != nullptr; at = (at + 1) & mask()) {
      const size_t home = slots_[at].hash & mask();
      if (((at - home) & mask()) >= ((at - hole) & mask())) {
        slots_[hole] = slots_[at];
        hole = at;
      }
    }
    slots_[hole] = {};
    --count_;
  }

  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Entry* entry = nullptr;
  };

  size_t mask() const { return slots_.size() - 1; }

  void place(Entry* entry) {
    size_t at = entry->hash & mask();
    while (slots_[at].entry != nullptr) at = (at + 1) & mask();
    slots_[at] = {entry->hash, entry};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(1024, 2 * old.size()), Slot{});
    for (const Slot& slot : old) {
      if (slot.entry != nullptr) place(slot.entry);
    }
  }

  std::vector<Slot> slots_;  // a power of two of them
  size_t count_ = 0;
};

TableStore::TableStore(const TableStoreLimits& limits)
    : limits_(limits), index_(std::make_unique<Index>()), rows_(std::make_unique<RowPool>()) {}

TableStore::~TableStore() = default;

void TableStore::startCategorization(const ItemTable& items, const BookletTable& booklets,
                                     int categorization, int ncat, int modelCode,
                                     Model2Expectations method,
                                     std::span<const GroupAbility> groups) {
  items_ = categorizationItems(items, categorization, ncat, modelCode);
  mixture_ = modelCode == 2 && method == Model2Expectations::mixture;
  groups_ = groups;
  mixtureRows_ = nullptr;
  if (mixture_) nodeNormalizers_ = nodeLogNormalizers(items_);
  booklets_ = &booklets;
  longestBooklet_ = static_cast<size_t>(std::max<int>(booklets.maxBookletLength, 0));
  largestItemSetScore_ = 0;
  bookletMaxima_.assign(booklets.declaredItemCount.size(), std::nullopt);
  for (size_t b = 1; b < booklets.declaredItemCount.size(); ++b) {
    try {
      bookletMaxima_[b] =
          itemSetMaxima(items_, static_cast<int>(b), bookletItems(static_cast<int>(b)), {});
      largestItemSetScore_ =
          std::max<int>(largestItemSetScore_, bookletMaxima_[b]->itemSetMaxScore);
    } catch (const KernelFailure&) {
      // Such a booklet's item sets are looked at item by item, and fail when a record needs one.
      largestItemSetScore_ = maxItemSetScore;
    }
  }
  key_.excluded.reserve(longestBooklet_);
  const size_t bookletSlots = booklets.declaredItemCount.size();
  prefixSlots_ = std::make_unique<BookletPrefixSlot[]>(bookletSlots);
  prefixBytesPerBooklet_ = std::min<int64>(
      limits_.prefixBytesPerBooklet,
      limits_.prefixBytes / std::max<int64>(1, static_cast<int64>(bookletSlots) - 1));
  shape_ = ScoreRowShape(ncat);
  atAbility_ = modelCode == 2 && method == Model2Expectations::warmGrid;
  lowestVariant_ = atAbility_ ? -abilityGridLimit : 0;
  variantCount_ = atAbility_ ? 2 * abilityGridLimit + 1
                  : mixture_ ? static_cast<int>(std::max<size_t>(groups.size(), 1))
                             : 1;
  for (auto& entry : entries_) {
    if (entry->lastPlan >= 0) drop(*entry);
  }
  plain_.assign(booklets.declaredItemCount.size() * static_cast<size_t>(variantCount_), nullptr);
  keptBytes_ = 0;
  rows_->reset(static_cast<size_t>(shape_.width()));
  // The nodes held are those of the categorization before. The mixture's rows come computed
  // (useMixtureRows): a thread makes nodes only for a row that is not there, whose item set the
  // kernels refused, and it fails there.
  for (const std::unique_ptr<Scratch>& scratch : spareScratch_) scratch->nodes.reset();
  links_.clear();
  freeLinks_.clear();
}

std::span<const int16> TableStore::bookletItems(int booklet) const {
  return booklets_->itemsOf(booklet);
}

void TableStore::startPlan(Plan& plan) {
  plan.tasks_.clear();
  plan.held_.clear();
  plan.serial_ = nextPlan_++;
}

// The most room a kept entry can fill: its symmetric functions (the item set, each category and
// the rest of it, and for four categories the unions of two) and the tables of every score.
int64 TableStore::keptRoom(const ItemSetMaxima& maxima) const {
  const int64 scores = int64{maxima.itemSetMaxScore} + 1;
  const int64 tables = 1 + 2 * shape_.ncat + (shape_.ncat == 4 ? 6 : 0);
  return scores * int64{sizeof(double)} * (tables + 1 + shape_.width()) + int64{sizeof(Entry)};
}

std::ptrdiff_t TableStore::plainAt(int booklet, int variant) const {
  const int variantAt = variant - lowestVariant_;
  if (variantAt < 0 || variantAt >= variantCount_) return -1;
  return static_cast<std::ptrdiff_t>(booklet) * variantCount_ + variantAt;
}

void TableStore::lookUp(int booklet, std::span<const int16> excluded, int variant,
                        std::vector<int16>& items, Lookup& lookup) const {
  const size_t at = items.size();
  for (const int16 item : excluded) {
    if (items_.category[static_cast<size_t>(item)] > 0) items.push_back(item);
  }
  const auto first = items.begin() + static_cast<std::ptrdiff_t>(at);
  std::sort(first, items.end());
  items.erase(std::unique(first, items.end()), items.end());
  lookup.itemsAt = static_cast<int32>(at);
  lookup.itemCount = static_cast<int16>(items.size() - at);
  lookup.booklet = static_cast<int16>(booklet);
  lookup.variant = static_cast<int16>(variant);
  lookup.found = nullptr;
  lookup.hash = hashOf(booklet, variant, std::span<const int16>(items).subspan(at));
}

void TableStore::prefetch(const Lookup& lookup) const {
  if (lookup.itemCount > 0 || plainAt(lookup.booklet, lookup.variant) < 0) {
    index_->prefetch(lookup.hash);
  }
}

void TableStore::probe(Lookup& lookup) const {
  const std::ptrdiff_t at = lookup.itemCount == 0 ? plainAt(lookup.booklet, lookup.variant) : -1;
  lookup.found = at >= 0 ? plain_[static_cast<size_t>(at)] : index_->guess(lookup.hash);
  if (lookup.found != nullptr) {
    // The fields planning reads lie in the entry's first two lines.
    __builtin_prefetch(lookup.found);
    __builtin_prefetch(reinterpret_cast<const char*>(lookup.found) + 64);
  }
}

void TableStore::prefetchRow(const Lookup& lookup, int s) const {
  const Entry* const found = lookup.found;
  if (found == nullptr) return;
  if (!found->key.excluded.empty()) __builtin_prefetch(found->key.excluded.data());
  if (found->kept) {
    if (found->rowOf && s >= 0 && s <= found->maxima.itemSetMaxScore) {
      __builtin_prefetch(&found->rowOf[static_cast<size_t>(s)]);
    }
  } else if (found->firstLink >= 0) {
    __builtin_prefetch(&links_[static_cast<size_t>(found->firstLink)]);
  }
}

TableStore::Entry& TableStore::entry(const Lookup& lookup, std::span<const int16> items,
                                     Plan& plan) {
  const std::span<const int16> excluded =
      items.subspan(static_cast<size_t>(lookup.itemsAt), static_cast<size_t>(lookup.itemCount));
  const int booklet = lookup.booklet;
  const int variant = lookup.variant;
  // What probe() found stays in the store while a block is planned (entries leave it only
  // when a plan is released), but it is a guess: the key decides.
  Entry* found = lookup.found;
  if (found != nullptr && !Index::hasKey(*found, booklet, variant, excluded)) found = nullptr;
  const std::ptrdiff_t plainSlot = excluded.empty() ? plainAt(booklet, variant) : -1;
  if (found == nullptr && plainSlot >= 0) found = plain_[static_cast<size_t>(plainSlot)];
  if (found == nullptr) {
    found = index_->find(booklet, variant, excluded, lookup.hash);
    if (found == nullptr) {
      key_.booklet = static_cast<int16>(booklet);
      key_.variant = static_cast<int16>(variant);
      key_.excluded.assign(excluded.begin(), excluded.end());
      keyHash_ = lookup.hash;
      found = &newEntry(maximaOf(booklet));
    }
    if (plainSlot >= 0) plain_[static_cast<size_t>(plainSlot)] = found;
  }
  if (found->lastPlan != plan.serial_) {
    if (found->retained) unretain(*found);
    found->lastPlan = plan.serial_;
    ++found->holders;
    plan.held_.push_back(found);
  }
  return *found;
}

// The maxima of the item set of key_: those of the booklet less the excluded items' points, or,
// for a booklet whose whole item set fails the checks, from the items one by one (which throws
// as the tables would).
ItemSetMaxima TableStore::maximaOf(int booklet) const {
  const std::optional<ItemSetMaxima>& whole = bookletMaxima_[static_cast<size_t>(booklet)];
  if (!whole) return itemSetMaxima(items_, booklet, bookletItems(booklet), key_.excluded);
  ItemSetMaxima maxima = *whole;
  for (const int16 item : key_.excluded) {
    const int category = items_.category[item];
    const int levels = items_.levels[item];
    if (levels <= 0) continue;
    const int points = items_.weight[item] * levels;
    maxima.itemSetMaxScore = static_cast<int16>(maxima.itemSetMaxScore - points);
    if (category <= items_.ncat && category <= maxCategories) {
      int16& inCategory = maxima.categoryMaxScore[static_cast<size_t>(category)];
      inCategory = static_cast<int16>(inCategory - points);
    }
  }
  return maxima;
}

// A spare entry, or a new one, for the item set of key_ with these maxima, in the index.
TableStore::Entry& TableStore::newEntry(const ItemSetMaxima& maxima) {
  if (spareEntries_.empty()) {
    // Room for the longest list of excluded items, so that reusing the entry allocates nothing.
    entries_.push_back(std::make_unique<Entry>());
    entries_.back()->key.excluded.reserve(longestBooklet_);
    spareEntries_.push_back(entries_.back().get());
  }
  Entry& entry = *spareEntries_.back();
  spareEntries_.pop_back();
  entry.key.copy(key_);
  entry.maxima = maxima;
  entry.made = entriesMade_++;
  entry.kept = false;
  entry.holders = 0;
  entry.lastPlan = -1;
  entry.rowOf.reset();
  entry.tables.reset();
  entry.firstLink = -1;
  entry.rowCount = 0;
  entry.tablesComputed = false;
  if (key_.excluded.size() <= 1) {
    const int64 room = keptRoom(maxima);
    if (keptBytes_ + room <= limits_.keptBytes) {
      keptBytes_ += room;
      entry.kept = true;
      entry.rowOf = std::make_unique<double*[]>(static_cast<size_t>(maxima.itemSetMaxScore) + 1);
    }
  }
  entry.hash = keyHash_;
  index_->insert(&entry);
  return entry;
}

int16 TableStore::itemSetMaxScore(const Entry& entry) { return entry.maxima.itemSetMaxScore; }

std::span<const int16> TableStore::categoryMaxScores(const Entry& entry) const {
  return std::span<const int16>(entry.maxima.categoryMaxScore)
      .first(static_cast<size_t>(shape_.ncat) + 1);
}

const double* TableStore::row(Entry& entry, int s, Plan& plan) {
  double** slot = nullptr;
  if (entry.kept) {
    slot = &entry.rowOf[static_cast<size_t>(s)];
  } else {
    int32 link = entry.firstLink;
    while (link >= 0 && links_[static_cast<size_t>(link)].score != s) {
      link = links_[static_cast<size_t>(link)].next;
    }
    if (link < 0) {
      if (freeLinks_.empty()) {
        link = static_cast<int32>(links_.size());
        links_.push_back({});
        freeLinks_.reserve(links_.capacity());
      } else {
        link = freeLinks_.back();
        freeLinks_.pop_back();
      }
      links_[static_cast<size_t>(link)] = {s, nullptr, entry.firstLink};
      entry.firstLink = link;
    }
    slot = &links_[static_cast<size_t>(link)].row;
  }
  if (*slot == nullptr) {
    *slot = rows_->take();
    if (!entry.kept) ++entry.rowCount;
    plan.tasks_.push_back({&entry, s, *slot});
  }
  return *slot;
}

void TableStore::retain(Entry& entry) {
  entry.retained = true;
  entry.olderRetained = newestRetained_;
  entry.newerRetained = nullptr;
  (newestRetained_ != nullptr ? newestRetained_->newerRetained : oldestRetained_) = &entry;
  newestRetained_ = &entry;
  retainedRows_ += entry.rowCount;
  while (retainedRows_ > limits_.retainedRows) drop(*oldestRetained_);
}

void TableStore::unretain(Entry& entry) {
  (entry.olderRetained != nullptr ? entry.olderRetained->newerRetained : oldestRetained_) =
      entry.newerRetained;
  (entry.newerRetained != nullptr ? entry.newerRetained->olderRetained : newestRetained_) =
      entry.olderRetained;
  entry.retained = false;
  entry.olderRetained = nullptr;
  entry.newerRetained = nullptr;
  retainedRows_ -= entry.rowCount;
}

void TableStore::drop(Entry& entry) {
  if (entry.retained) unretain(entry);
  if (entry.rowOf) {
    for (int s = 0; s <= entry.maxima.itemSetMaxScore; ++s) {
      if (entry.rowOf[static_cast<size_t>(s)] != nullptr)
        rows_->give(entry.rowOf[static_cast<size_t>(s)]);
    }
  }
  for (int32 link = entry.firstLink; link >= 0; link = links_[static_cast<size_t>(link)].next) {
    rows_->give(links_[static_cast<size_t>(link)].row);
    freeLinks_.push_back(link);
  }
  if (entry.key.excluded.empty()) {
    const int variantAt = entry.key.variant - lowestVariant_;
    if (variantAt >= 0 && variantAt < variantCount_) {
      plain_[static_cast<size_t>(entry.key.booklet) * static_cast<size_t>(variantCount_) +
             static_cast<size_t>(variantAt)] = nullptr;
    }
  }
  entry.rowOf.reset();
  entry.tables.reset();
  entry.firstLink = -1;
  entry.rowCount = 0;
  entry.lastPlan = -1;
  entry.holders = 0;
  index_->erase(&entry);
  spareEntries_.push_back(&entry);
}

void TableStore::release(Plan& plan) {
  for (Entry* held : plan.held_) {
    if (--held->holders > 0 || held->kept) continue;
    if (held->rowCount > 0 && held->rowCount <= limits_.retainedRows) {
      retain(*held);
    } else {
      drop(*held);
    }
  }
  plan.held_.clear();
  plan.tasks_.clear();
}

void TableStore::computeItemSet(const Entry& entry, SymmetricFunctionSet& set) {
  const int booklet = entry.key.booklet;
  if (atAbility_) {
    set.computeSymmetricFunctionsAt(items_, booklet, bookletItems(booklet), entry.key.excluded,
                                    abilityOfIndex(entry.key.variant));
    return;
  }
  // A booklet without a few items resumes from the booklet's recursion states, to the same
  // bits as the whole computation.
  const BookletPrefixes* prefixes = entry.key.excluded.empty() ? nullptr : prefixesOf(booklet, set);
  if (prefixes != nullptr) {
    set.computeSymmetricFunctions(items_, booklet, bookletItems(booklet), entry.key.excluded,
                                  *prefixes);
  } else {
    set.computeSymmetricFunctions(items_, booklet, bookletItems(booklet), entry.key.excluded);
  }
}

const BookletPrefixes* TableStore::prefixesOf(int booklet, SymmetricFunctionSet& set) {
  if (prefixBytesPerBooklet_ <= 0) return nullptr;
  BookletPrefixSlot& slot = prefixSlots_[static_cast<size_t>(booklet)];
  if (!slot.ready.load(std::memory_order_acquire)) {
    const std::lock_guard lock(slot.mutex);
    if (!slot.ready.load(std::memory_order_relaxed)) {
      auto prefixes = std::make_unique<BookletPrefixes>();
      try {
        set.computeBookletPrefixes(items_, booklet, bookletItems(booklet), prefixBytesPerBooklet_,
                                   *prefixes);
      } catch (const KernelFailure&) {
        // The item sets of such a booklet are computed in full and fail there when they must.
        prefixes.reset();
      } catch (const std::bad_alloc&) {
        // The states only spare work: without them the item sets are computed in full.
        prefixes.reset();
      }
      slot.prefixes = std::move(prefixes);
      slot.ready.store(true, std::memory_order_release);
    }
  }
  return slot.prefixes.get();
}

// The mixture's tasks by item set, then group and score, so that the groups of an item set share
// its nodes; each row from the nodes alone, so that the order changes no bit. A row computed
// beforehand is copied: the same numbers from the same nodes.
void TableStore::computeMixture(Plan& plan, Scratch& scratch) {
  std::sort(plan.tasks_.begin(), plan.tasks_.end(), [](const Plan::Task& a, const Plan::Task& b) {
    const ItemSetKey& x = a.entry->key;
    const ItemSetKey& y = b.entry->key;
    return std::tie(x.booklet, x.excluded, x.variant, a.score) <
           std::tie(y.booklet, y.excluded, y.variant, b.score);
  });
  const size_t width = static_cast<size_t>(shape_.width());
  int64 itemSets = 0;
  const ItemSetKey* held = nullptr;
  for (const Plan::Task& task : plan.tasks_) {
    const ItemSetKey& key = task.entry->key;
    if (mixtureRows_ != nullptr) {
      if (const double* row =
              mixtureRows_->find(key.booklet, key.excluded, key.variant, task.score)) {
        std::copy_n(row, width, task.row);
        continue;
      }
    }
    if (!scratch.nodes) scratch.nodes = std::make_unique<MixtureNodes>();
    MixtureNodes& nodes = *scratch.nodes;
    if (held == nullptr || held->booklet != key.booklet || held->excluded != key.excluded) {
      nodes.select(items_, key.booklet, bookletItems(key.booklet), key.excluded, nodeNormalizers_);
      held = &key;
      ++itemSets;
    }
    nodes.mixScore(groups_[static_cast<size_t>(key.variant)], shape_.ncat,
                   categoryMaxScores(*task.entry), task.score, scratch.conditional);
    layScoreRow(scratch.conditional, task.score, shape_, std::span<double>(task.row, width));
  }
  itemSetComputations_ += itemSets;
}

std::unique_ptr<TableStore::Scratch> TableStore::takeScratch() {
  {
    const std::lock_guard lock(scratchMutex_);
    if (!spareScratch_.empty()) {
      std::unique_ptr<Scratch> scratch = std::move(spareScratch_.back());
      spareScratch_.pop_back();
      return scratch;
    }
  }
  // Room for the largest item set from the start, so that the tables of the item sets that
  // follow never move, in whatever order they come.
  auto scratch = std::make_unique<Scratch>();
  scratch->set.reserve(largestItemSetScore_);
  return scratch;
}

void TableStore::giveScratch(std::unique_ptr<Scratch> scratch) {
  const std::lock_guard lock(scratchMutex_);
  spareScratch_.push_back(std::move(scratch));
}

void TableStore::compute(Plan& plan) {
  if (plan.tasks_.empty()) return;
  std::unique_ptr<Scratch> scratch = takeScratch();
  // The tasks of one entry together, so that an entry not kept has its symmetric functions
  // computed once for the plan; in an order that follows from the records alone, so that the
  // work arrays grow the same way whenever the same records come.
  std::sort(plan.tasks_.begin(), plan.tasks_.end(), [](const Plan::Task& a, const Plan::Task& b) {
    return a.entry->made != b.entry->made ? a.entry->made < b.entry->made : a.score < b.score;
  });
  if (mixture_) {
    try {
      computeMixture(plan, *scratch);
    } catch (...) {
      giveScratch(std::move(scratch));
      throw;
    }
    scoreComputations_ += static_cast<int64>(plan.tasks_.size());
    giveScratch(std::move(scratch));
    return;
  }
  int64 itemSets = 0;
  const size_t width = static_cast<size_t>(shape_.width());
  try {
    const Entry* current = nullptr;
    const SymmetricFunctionTables* set = nullptr;
    for (const Plan::Task& task : plan.tasks_) {
      if (task.entry != current) {
        current = task.entry;
        Entry& entry = *task.entry;
        if (entry.kept) {
          const std::lock_guard lock(entry.tablesMutex);
          if (!entry.tablesComputed) {
            computeItemSet(entry, scratch->set);
            entry.tables = std::make_unique<SymmetricFunctionTables>();
            entry.tables->copyTables(scratch->set);
            entry.tablesComputed = true;
            ++itemSets;
          }
          set = entry.tables.get();
        } else {
          computeItemSet(entry, scratch->set);
          ++itemSets;
          set = &scratch->set;
        }
      }
      computeScoreRow(*set, task.score, shape_, scratch->work, scratch->conditional,
                      std::span<double>(task.row, width));
    }
  } catch (...) {
    giveScratch(std::move(scratch));
    throw;
  }
  itemSetComputations_ += itemSets;
  scoreComputations_ += static_cast<int64>(plan.tasks_.size());
  giveScratch(std::move(scratch));
}
