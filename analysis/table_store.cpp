// The entries of the planned table store, their rows, and the computation of a plan.
#include "analysis/table_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <tuple>

#include "analysis/expectation_cache.h"
#include "analysis/mixture_nodes.h"
#include "conditional/ability_terms.h"
#include "conditional/conditional_tables.h"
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
  std::unique_ptr<RowSlot[]> rowOf;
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
  Shard* shard = nullptr;  // the shard that holds it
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

// Rows of the categorization's width in chunks that never move, handed out and taken back under
// the store's mutex of rows; a row is written by the thread that computes it and read after
// that.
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
  Entry* find(const ItemSetKey& key, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t at = hash & mask();; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->key == key) return slot.entry;
    }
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

// The entries of some booklets and variants with their index, the entries of theirs retained
// for later blocks, and the links of the rows of those not kept; all guarded by `mutex`.
struct TableStore::Shard {
  std::mutex mutex;
  Index index;
  // Every entry made, and those that hold no item set, kept with their storage for the next.
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<Entry*> spareEntries;
  // The entries retained, oldest and newest.
  Entry* oldestRetained = nullptr;
  Entry* newestRetained = nullptr;
  // The links of the chains of rows of the entries not kept, and those free.
  struct RowLink {
    int score = 0;
    RowSlot slot;
    int32 next = -1;
  };
  std::vector<RowLink> links;
  std::vector<int32> freeLinks;
};

namespace {
// Enough shards that the threads planning at once seldom wait on one another.
constexpr size_t shardCount = 64;
}  // namespace

TableStore::TableStore(const TableStoreLimits& limits)
    : limits_(limits),
      shards_(std::make_unique<Shard[]>(shardCount)),
      rows_(std::make_unique<RowPool>()) {}

TableStore::~TableStore() = default;

void TableStore::startCategorization(const ItemTable& items, const BookletTable& booklets,
                                     int categorization, int ncat, int modelCode,
                                     Model2Expectations method,
                                     std::span<const GroupAbility> groups) {
  items_ = categorizationItems(items, categorization, ncat, modelCode);
  mixture_ = modelCode == 2 && method == Model2Expectations::mixture;
  groups_ = groups;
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
    } catch (const JobError&) {
      // Such a booklet's item sets are looked at item by item, and fail when a record needs one.
      largestItemSetScore_ = maxItemSetScore;
    }
  }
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
  for (size_t at = 0; at < shardCount; ++at) {
    Shard& shard = shards_[at];
    for (auto& entry : shard.entries) {
      if (entry->lastPlan >= 0) drop(shard, *entry);
    }
    shard.links.clear();
    shard.freeLinks.clear();
  }
  plain_.assign(booklets.declaredItemCount.size() * static_cast<size_t>(variantCount_), nullptr);
  keptBytes_ = 0;
  retainedRows_ = 0;
  rows_->reset(static_cast<size_t>(shape_.width()));
  // The nodes held are those of the categorization before; the new ones get their room here,
  // not on the threads that compute.
  for (const std::unique_ptr<Scratch>& scratch : spareScratch_) {
    scratch->nodes.reset();
    if (!mixture_) continue;
    scratch->nodes = std::make_unique<MixtureNodes>();
    scratch->nodes->reserve(largestItemSetScore_);
  }
}

std::span<const int16> TableStore::bookletItems(int booklet) const {
  return booklets_->itemsOf(booklet);
}

void TableStore::startPlan(Plan& plan) {
  plan.tasks_.clear();
  plan.held_.clear();
  plan.key_.excluded.reserve(longestBooklet_);
  plan.serial_ = nextPlan_++;
  plan.failed_.store(false, std::memory_order_relaxed);
}

// The shard of a booklet and variant: the booklets of one variant side by side, the variants of
// one booklet far apart.
size_t TableStore::shardOf(int booklet, int variantAt) const {
  const std::uint64_t mixed =
      static_cast<std::uint64_t>(booklet) + 0x9E37'79B9ull * static_cast<std::uint64_t>(variantAt);
  return static_cast<size_t>((mixed ^ (mixed >> 17)) & (shardCount - 1));
}

void TableStore::lookUp(std::span<Request> requests, int minScore, Plan& plan) {
  // The requests by shard (a counting sort), so that each shard is locked once.
  std::array<int32, shardCount + 1> start{};
  plan.order_.resize(requests.size());
  for (const Request& request : requests) {
    ++start[shardOf(request.booklet, request.variant - lowestVariant_) + 1];
  }
  for (size_t at = 1; at <= shardCount; ++at) start[at] += start[at - 1];
  std::array<int32, shardCount> next{};
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (size_t n = 0; n < requests.size(); ++n) {
    const size_t at = shardOf(requests[n].booklet, requests[n].variant - lowestVariant_);
    plan.order_[static_cast<size_t>(next[at]++)] = static_cast<int32>(n);
  }
  for (size_t at = 0; at < shardCount; ++at) {
    if (start[at] == start[at + 1]) continue;
    Shard& shard = shards_[at];
    const std::lock_guard lock(shard.mutex);
    for (int32 o = start[at]; o < start[at + 1]; ++o) {
      Request& request = requests[static_cast<size_t>(plan.order_[static_cast<size_t>(o)])];
      Entry& entry = entryIn(shard, request, plan);
      request.entry = &entry;
      const int most = entry.maxima.itemSetMaxScore;
      request.row = request.score < minScore || request.score > most - minScore
                        ? Row{}
                        : rowIn(shard, entry, request.score, plan);
    }
  }
}

bool TableStore::takeKeptRoom(int64 room) {
  int64 used = keptBytes_.load(std::memory_order_relaxed);
  while (used + room <= limits_.keptBytes) {
    if (keptBytes_.compare_exchange_weak(used, used + room, std::memory_order_relaxed)) return true;
  }
  return false;
}

// The most room a kept entry can fill: its symmetric functions (the item set, each category and
// the rest of it, and for four categories the unions of two) and the tables of every score.
int64 TableStore::keptRoom(const ItemSetMaxima& maxima) const {
  const int64 scores = int64{maxima.itemSetMaxScore} + 1;
  const int64 tables = 1 + 2 * shape_.ncat + (shape_.ncat == 4 ? 6 : 0);
  return scores * int64{sizeof(double)} * (tables + 1 + shape_.width()) + int64{sizeof(Entry)};
}

TableStore::Entry& TableStore::entryIn(Shard& shard, const Request& request, Plan& plan) {
  const int booklet = request.booklet;
  const int variantAt = request.variant - lowestVariant_;
  bool hasExcluded = false;
  for (const int16 item : request.excluded) hasExcluded = hasExcluded || items_.category[item] > 0;
  Entry* found = nullptr;
  Entry** plainSlot = nullptr;
  if (!hasExcluded && variantAt >= 0 && variantAt < variantCount_) {
    plainSlot = &plain_[static_cast<size_t>(booklet) * static_cast<size_t>(variantCount_) +
                        static_cast<size_t>(variantAt)];
    found = *plainSlot;
  }
  if (found == nullptr) {
    plan.key_.assign(items_, booklet, request.excluded, request.variant);
    plan.keyHash_ = hashOf(plan.key_);
    if (Entry* const held = shard.index.find(plan.key_, plan.keyHash_)) {
      found = held;
    } else {
      found = &newEntry(shard, maximaOf(booklet, plan.key_), plan);
    }
    if (plainSlot != nullptr) *plainSlot = found;
  }
  if (found->lastPlan != plan.serial_) {
    if (found->retained) unretain(shard, *found);
    found->lastPlan = plan.serial_;
    ++found->holders;
    plan.held_.push_back(found);
  }
  return *found;
}

// The maxima of the item set of `key`: those of the booklet less the excluded items' points,
// or, for a booklet whose whole item set fails the checks, from the items one by one (which
// throws as the tables would).
ItemSetMaxima TableStore::maximaOf(int booklet, const ItemSetKey& key) const {
  const std::optional<ItemSetMaxima>& whole = bookletMaxima_[static_cast<size_t>(booklet)];
  if (!whole) return itemSetMaxima(items_, booklet, bookletItems(booklet), key.excluded);
  ItemSetMaxima maxima = *whole;
  for (const int16 item : key.excluded) {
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

// A spare entry of the shard, or a new one, for the item set of the plan's key with these
// maxima, in the shard's index.
TableStore::Entry& TableStore::newEntry(Shard& shard, const ItemSetMaxima& maxima,
                                        const Plan& plan) {
  if (shard.spareEntries.empty()) {
    // Room for the longest list of excluded items, so that reusing the entry allocates nothing.
    shard.entries.push_back(std::make_unique<Entry>());
    shard.entries.back()->key.excluded.reserve(longestBooklet_);
    shard.spareEntries.push_back(shard.entries.back().get());
  }
  Entry& entry = *shard.spareEntries.back();
  shard.spareEntries.pop_back();
  entry.key.copy(plan.key_);
  entry.maxima = maxima;
  entry.made = entriesMade_.fetch_add(1, std::memory_order_relaxed);
  entry.kept = false;
  entry.holders = 0;
  entry.lastPlan = -1;
  entry.rowOf.reset();
  entry.tables.reset();
  entry.firstLink = -1;
  entry.rowCount = 0;
  entry.tablesComputed = false;
  entry.shard = &shard;
  if (plan.key_.excluded.size() <= 1 && takeKeptRoom(keptRoom(maxima))) {
    entry.kept = true;
    entry.rowOf = std::make_unique<RowSlot[]>(static_cast<size_t>(maxima.itemSetMaxScore) + 1);
  }
  entry.hash = plan.keyHash_;
  shard.index.insert(&entry);
  return entry;
}

int16 TableStore::itemSetMaxScore(const Entry& entry) { return entry.maxima.itemSetMaxScore; }

std::span<const int16> TableStore::categoryMaxScores(const Entry& entry) const {
  return std::span<const int16>(entry.maxima.categoryMaxScore)
      .first(static_cast<size_t>(shape_.ncat) + 1);
}

TableStore::Row TableStore::rowIn(Shard& shard, Entry& entry, int s, Plan& plan) {
  RowSlot* slot = nullptr;
  if (entry.kept) {
    slot = &entry.rowOf[static_cast<size_t>(s)];
  } else {
    int32 link = entry.firstLink;
    while (link >= 0 && shard.links[static_cast<size_t>(link)].score != s) {
      link = shard.links[static_cast<size_t>(link)].next;
    }
    if (link < 0) {
      if (shard.freeLinks.empty()) {
        link = static_cast<int32>(shard.links.size());
        shard.links.push_back({});
        shard.freeLinks.reserve(shard.links.capacity());
      } else {
        link = shard.freeLinks.back();
        shard.freeLinks.pop_back();
      }
      shard.links[static_cast<size_t>(link)] = {s, {}, entry.firstLink};
      entry.firstLink = link;
    }
    slot = &shard.links[static_cast<size_t>(link)].slot;
  }
  if (slot->row == nullptr) {
    {
      const std::lock_guard rowsLock(rowsMutex_);
      slot->row = rows_->take();
    }
    slot->owner = &plan;
    slot->serial = plan.serial_;
    if (!entry.kept) ++entry.rowCount;
    plan.tasks_.push_back({&entry, s, slot->row});
  }
  return Row{slot->row, slot->owner, slot->serial};
}

const double* TableStore::settle(Entry& entry, int s, const Row& row) {
  const std::atomic<int64>& done = row.owner->done_;
  int64 at = done.load(std::memory_order_acquire);
  while (at < row.serial) {
    done.wait(at, std::memory_order_acquire);
    at = done.load(std::memory_order_acquire);
  }
  // A later block on the owner's storage means the owner's block was added up, and computed.
  if (at > row.serial || !row.owner->failed_.load(std::memory_order_relaxed)) return row.values;
  // The block that was to fill the row failed, perhaps before it came to the row: the row is
  // computed here, to the same bits, or fails as it would have there.
  std::unique_ptr<Scratch> scratch = takeScratch();
  try {
    int64 itemSets = 0;
    const SymmetricFunctionTables& set = itemSetTables(entry, *scratch, itemSets);
    computeScoreRow(
        set, s, shape_, scratch->work, scratch->conditional,
        std::span<double>(const_cast<double*>(row.values), static_cast<size_t>(shape_.width())));
  } catch (...) {
    giveScratch(std::move(scratch));
    throw;
  }
  giveScratch(std::move(scratch));
  return row.values;
}

void TableStore::retain(Shard& shard, Entry& entry) {
  entry.retained = true;
  entry.olderRetained = shard.newestRetained;
  entry.newerRetained = nullptr;
  (shard.newestRetained != nullptr ? shard.newestRetained->newerRetained : shard.oldestRetained) =
      &entry;
  shard.newestRetained = &entry;
  retainedRows_ += entry.rowCount;
  // The shard's oldest give way until the rows of all shards are within the limit: so the
  // limit holds whenever a shard retains, whatever the others hold.
  while (retainedRows_.load() > limits_.retainedRows && shard.oldestRetained != nullptr) {
    drop(shard, *shard.oldestRetained);
  }
}

void TableStore::unretain(Shard& shard, Entry& entry) {
  (entry.olderRetained != nullptr ? entry.olderRetained->newerRetained : shard.oldestRetained) =
      entry.newerRetained;
  (entry.newerRetained != nullptr ? entry.newerRetained->olderRetained : shard.newestRetained) =
      entry.olderRetained;
  entry.retained = false;
  entry.olderRetained = nullptr;
  entry.newerRetained = nullptr;
  retainedRows_ -= entry.rowCount;
}

void TableStore::drop(Shard& shard, Entry& entry) {
  if (entry.retained) unretain(shard, entry);
  {
    const std::lock_guard rowsLock(rowsMutex_);
    if (entry.rowOf) {
      for (int s = 0; s <= entry.maxima.itemSetMaxScore; ++s) {
        if (entry.rowOf[static_cast<size_t>(s)].row != nullptr)
          rows_->give(entry.rowOf[static_cast<size_t>(s)].row);
      }
    }
    for (int32 link = entry.firstLink; link >= 0;
         link = shard.links[static_cast<size_t>(link)].next) {
      rows_->give(shard.links[static_cast<size_t>(link)].slot.row);
      shard.freeLinks.push_back(link);
    }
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
  shard.index.erase(&entry);
  shard.spareEntries.push_back(&entry);
}

void TableStore::release(Plan& plan) {
  // By shard, each locked once; within a shard in the order the entries were made.
  std::sort(plan.held_.begin(), plan.held_.end(), [](const Entry* a, const Entry* b) {
    return a->shard != b->shard ? a->shard < b->shard : a->made < b->made;
  });
  for (size_t n = 0; n < plan.held_.size();) {
    Shard& shard = *plan.held_[n]->shard;
    const std::lock_guard lock(shard.mutex);
    for (; n < plan.held_.size() && plan.held_[n]->shard == &shard; ++n) {
      Entry& held = *plan.held_[n];
      if (--held.holders > 0 || held.kept) continue;
      if (held.rowCount > 0 && held.rowCount <= limits_.retainedRows) {
        retain(shard, held);
      } else {
        drop(shard, held);
      }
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
      } catch (const JobError&) {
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
// its nodes; each row from the nodes alone, so that the order changes no bit.
void TableStore::computeMixture(Plan& plan, Scratch& scratch) {
  std::sort(plan.tasks_.begin(), plan.tasks_.end(), [](const Plan::Task& a, const Plan::Task& b) {
    const ItemSetKey& x = a.entry->key;
    const ItemSetKey& y = b.entry->key;
    return std::tie(x.booklet, x.excluded, x.variant, a.score) <
           std::tie(y.booklet, y.excluded, y.variant, b.score);
  });
  if (!scratch.nodes) scratch.nodes = std::make_unique<MixtureNodes>();
  MixtureNodes& nodes = *scratch.nodes;
  const size_t width = static_cast<size_t>(shape_.width());
  int64 itemSets = 0;
  const ItemSetKey* held = nullptr;
  for (const Plan::Task& task : plan.tasks_) {
    const ItemSetKey& key = task.entry->key;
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
  if (mixture_) {
    scratch->nodes = std::make_unique<MixtureNodes>();
    scratch->nodes->reserve(largestItemSetScore_);
  }
  return scratch;
}

void TableStore::giveScratch(std::unique_ptr<Scratch> scratch) {
  const std::lock_guard lock(scratchMutex_);
  spareScratch_.push_back(std::move(scratch));
}

const SymmetricFunctionTables& TableStore::itemSetTables(Entry& entry, Scratch& scratch,
                                                         int64& itemSets) {
  if (!entry.kept) {
    computeItemSet(entry, scratch.set);
    ++itemSets;
    return scratch.set;
  }
  const std::lock_guard lock(entry.tablesMutex);
  if (!entry.tablesComputed) {
    computeItemSet(entry, scratch.set);
    entry.tables = std::make_unique<SymmetricFunctionTables>();
    entry.tables->copyTables(scratch.set);
    entry.tablesComputed = true;
    ++itemSets;
  }
  return *entry.tables;
}

void TableStore::fail(Plan& plan) {
  plan.failed_.store(true, std::memory_order_relaxed);
  plan.done_.store(plan.serial_, std::memory_order_release);
  plan.done_.notify_all();
}

void TableStore::compute(Plan& plan) {
  try {
    computeTasks(plan);
  } catch (...) {
    fail(plan);
    throw;
  }
  plan.done_.store(plan.serial_, std::memory_order_release);
  plan.done_.notify_all();
}

void TableStore::computeTasks(Plan& plan) {
  if (plan.tasks_.empty()) return;
  std::unique_ptr<Scratch> scratch = takeScratch();
  // The tasks of one entry together, so that an entry not kept has its symmetric functions
  // computed once for the plan; in an order that follows from the records alone, so that the
  // work arrays grow the same way whenever the same records come.
  std::sort(plan.tasks_.begin(), plan.tasks_.end(), [](const Plan::Task& a, const Plan::Task& b) {
    return a.entry->made != b.entry->made ? a.entry->made < b.entry->made : a.score < b.score;
  });
  int64 itemSets = 0;
  try {
    if (mixture_) {
      computeMixture(plan, *scratch);
    } else {
      const size_t width = static_cast<size_t>(shape_.width());
      const Entry* current = nullptr;
      const SymmetricFunctionTables* set = nullptr;
      for (const Plan::Task& task : plan.tasks_) {
        if (task.entry != current) {
          current = task.entry;
          set = &itemSetTables(*task.entry, *scratch, itemSets);
        }
        computeScoreRow(*set, task.score, shape_, scratch->work, scratch->conditional,
                        std::span<double>(task.row, width));
      }
    }
  } catch (...) {
    giveScratch(std::move(scratch));
    throw;
  }
  itemSetComputations_ += itemSets;
  scoreComputations_ += static_cast<int64>(plan.tasks_.size());
  giveScratch(std::move(scratch));
}
