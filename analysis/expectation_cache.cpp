// The item sets and score tables held for one categorization: their index by key, the
// replacement rule and the computation of a score's tables on demand.
#include "analysis/expectation_cache.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <string>

#include "conditional/category_counts.h"
#include "recordio/job_error.h"

// One held item set: its key, its symmetric functions and where the tables of its scores are.
struct ExpectationCache::Entry {
  int16 booklet = 0;
  std::vector<int16> excluded;  // sorted, distinct, inside the categorization
  std::uint64_t hash = 0;
  SymmetricFunctionTables set;
  std::vector<int32> rowOf;  // [0..itemSetMaxScore]: row of the score's tables, or -1
  int32 rowsHeld = 0;
  Segment segment = Segment::none;
  int32 previous = -1;  // neighbours in the segment's list, towards its head and its tail
  int32 next = -1;
};

namespace {

// Mixes the bits of a running hash with one more value.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  hash ^= value + 0x9E37'79B9'7F4A'7C15ull + (hash << 6) + (hash >> 2);
  return hash * 0xBF58'476D'1CE4'E5B9ull;
}

}  // namespace

CategorizationItems categorizationItems(const ItemTable& items, int categorization, int ncat,
                                        int modelCode) {
  CategorizationItems kernelItems;
  kernelItems.categorization = categorization;
  kernelItems.ncat = ncat;
  std::vector<double> parameters;
  for (int item = 1; item < static_cast<int>(items.maxScore.size()); ++item) {
    const int levels = items.maxScore[item];
    parameters.clear();
    for (int x = 1; x <= levels; ++x) {
      const double term = items.expTerms[items.paramOffset[item] + x - 1];
      parameters.push_back(modelCode == 1 ? term : oddsAtAbilityZero(term, items.guessing[item]));
    }
    kernelItems.appendItem(items.category(item, categorization), items.discriminationIndex[item],
                           parameters);
  }
  return kernelItems;
}

ExpectationCache::ExpectationCache(const ExpectationCacheLimits& limits) : limits_(limits) {
  limits_.itemSets = std::max<int32>(limits_.itemSets, 1);
  entries_.reserve(static_cast<size_t>(limits_.itemSets));
  freeEntries_.reserve(static_cast<size_t>(limits_.itemSets));
  index_.assign(std::bit_ceil(static_cast<size_t>(limits_.itemSets) * 2), -1);
}

ExpectationCache::~ExpectationCache() = default;

void ExpectationCache::reserve(int maxExcluded, int largestItemSetScore) {
  maxExcluded_ = std::max(maxExcluded, 0);
  key_.reserve(static_cast<size_t>(maxExcluded_));
  if (largestItemSetScore < maxScoreTableScore) {
    largestItemSetScore_ = std::max(largestItemSetScore, 0);
  }
  takeRows(largestItemSetScore);
}

void ExpectationCache::takeRows(int largestItemSetScore) {
  if (rowsTaken_) return;
  rowsTaken_ = true;
  // As many rows as every held item set could fill, at the widest (three categories: 25
  // doubles), up to the limit. Taken (and touched) once, so that the memory of a run does not
  // depend on how many persons it has. A row is at least 13 doubles wide (two categories).
  const int64 scores = std::clamp<int64>(largestItemSetScore, 0, maxScoreTableScore) + 1;
  const int64 doubles = std::min(std::max<int64>(limits_.scoreBytes, 0) / int64{sizeof(double)},
                                 int64{limits_.itemSets} * scores * 25);
  try {
    rows_.assign(static_cast<size_t>(doubles), 0.0);
    freeRows_.reserve(static_cast<size_t>(doubles / 13 + 1));
  } catch (const std::bad_alloc&) {
    throw JobError(" ***Error: not enough memory for the tables of the analysis");
  }
}

void ExpectationCache::startCategorization(const ItemTable& items, const BookletTable& booklets,
                                           int categorization, int ncat, int modelCode) {
  takeRows(maxScoreTableScore);
  items_ = categorizationItems(items, categorization, ncat, modelCode);
  booklets_ = &booklets;
  ncat_ = ncat;
  pairCount_ = ncat * (ncat + 1) / 2;
  typeCount_ = profileTypeCount(ncat);

  // Every held item set belongs to the categorization before: all places become free.
  freeEntries_.clear();
  for (size_t e = entries_.size(); e > 0; --e) {
    Entry& entry = *entries_[e - 1];
    entry.segment = Segment::none;
    entry.rowsHeld = 0;
    std::fill(entry.rowOf.begin(), entry.rowOf.end(), -1);
    freeEntries_.push_back(static_cast<int32>(e - 1));
  }
  std::fill(index_.begin(), index_.end(), -1);
  probation_ = {};
  protected_ = {};
  current_ = -1;

  rowWidth_ = (ncat_ + 1) + (pairCount_ + 1) + 1 + (typeCount_ + 1);
  rowCount_ =
      static_cast<int32>(std::min<size_t>(rows_.size() / static_cast<size_t>(rowWidth_),
                                          static_cast<size_t>(std::numeric_limits<int32>::max())));
  rowsHanded_ = 0;
  freeRows_.clear();
  single_.assign(static_cast<size_t>(rowWidth_), 0.0);
}

void ExpectationCache::normalizeKey(int booklet, std::span<const int16> excluded) {
  keyBooklet_ = static_cast<int16>(booklet);
  key_.clear();
  for (const int16 item : excluded) {
    // An item outside the categorization is not in the item set whether excluded or not.
    if (items_.category[item] > 0) key_.push_back(item);
  }
  std::sort(key_.begin(), key_.end());
  key_.erase(std::unique(key_.begin(), key_.end()), key_.end());
  std::uint64_t hash = mix(0, static_cast<std::uint16_t>(booklet));
  for (const int16 item : key_) hash = mix(hash, static_cast<std::uint16_t>(item));
  keyHash_ = hash;
}

int32 ExpectationCache::find(std::uint64_t hash) const {
  const size_t mask = index_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const int32 e = index_[slot];
    if (e < 0) return -1;
    const Entry& entry = *entries_[static_cast<size_t>(e)];
    if (entry.hash == hash && entry.booklet == keyBooklet_ && entry.excluded == key_) return e;
  }
}

void ExpectationCache::insertIntoIndex(int32 e) {
  const size_t mask = index_.size() - 1;
  size_t slot = entries_[static_cast<size_t>(e)]->hash & mask;
  while (index_[slot] >= 0) slot = (slot + 1) & mask;
  index_[slot] = e;
}

void ExpectationCache::removeFromIndex(int32 e) {
  const size_t mask = index_.size() - 1;
  size_t slot = entries_[static_cast<size_t>(e)]->hash & mask;
  while (index_[slot] != e) slot = (slot + 1) & mask;
  // Close the gap: move back every later entry of the run that would no longer be found.
  size_t gap = slot;
  for (size_t next = (gap + 1) & mask; index_[next] >= 0; next = (next + 1) & mask) {
    const size_t home = entries_[static_cast<size_t>(index_[next])]->hash & mask;
    // The entry at `next` may fill the gap when its home does not lie in (gap, next].
    const bool homeAfterGap =
        gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
    if (!homeAfterGap) {
      index_[gap] = index_[next];
      gap = next;
    }
  }
  index_[gap] = -1;
}

void ExpectationCache::link(List& list, int32 e) {
  Entry& entry = *entries_[static_cast<size_t>(e)];
  entry.previous = -1;
  entry.next = list.head;
  if (list.head >= 0) entries_[static_cast<size_t>(list.head)]->previous = e;
  list.head = e;
  if (list.tail < 0) list.tail = e;
  ++list.size;
}

void ExpectationCache::unlink(List& list, int32 e) {
  Entry& entry = *entries_[static_cast<size_t>(e)];
  if (entry.previous >= 0) {
    entries_[static_cast<size_t>(entry.previous)]->next = entry.next;
  } else {
    list.head = entry.next;
  }
  if (entry.next >= 0) {
    entries_[static_cast<size_t>(entry.next)]->previous = entry.previous;
  } else {
    list.tail = entry.previous;
  }
  entry.previous = entry.next = -1;
  --list.size;
}

// A use of a held item set: on probation it is promoted; protected it moves to the front.
void ExpectationCache::touch(int32 e) {
  Entry& entry = *entries_[static_cast<size_t>(e)];
  if (entry.segment == Segment::protectedSet) {
    if (protected_.head != e) {
      unlink(protected_, e);
      link(protected_, e);
    }
    return;
  }
  unlink(probation_, e);
  link(protected_, e);
  entry.segment = Segment::protectedSet;
  const int32 protectedPlaces = std::max<int32>(limits_.itemSets - limits_.itemSets / 4, 1);
  if (protected_.size > protectedPlaces) {
    const int32 demoted = protected_.tail;
    unlink(protected_, demoted);
    link(probation_, demoted);
    entries_[static_cast<size_t>(demoted)]->segment = Segment::probation;
  }
}

int32 ExpectationCache::takeFreeEntry() {
  if (!freeEntries_.empty()) {
    const int32 e = freeEntries_.back();
    freeEntries_.pop_back();
    return e;
  }
  if (static_cast<int32>(entries_.size()) < limits_.itemSets) {
    entries_.push_back(std::make_unique<Entry>());
    // Room for the largest item set from the start, so that an entry's storage never moves
    // however many item sets pass through it.
    Entry& entry = *entries_.back();
    entry.excluded.reserve(static_cast<size_t>(maxExcluded_));
    if (largestItemSetScore_ >= 0) {
      entry.set.reserve(largestItemSetScore_);
      entry.rowOf.reserve(static_cast<size_t>(largestItemSetScore_) + 1);
    }
    return static_cast<int32>(entries_.size() - 1);
  }
  const int32 victim = probation_.tail >= 0 ? probation_.tail : protected_.tail;
  evict(victim);
  freeEntries_.pop_back();  // evict() made it free
  return victim;
}

void ExpectationCache::evict(int32 e) {
  Entry& entry = *entries_[static_cast<size_t>(e)];
  removeFromIndex(e);
  unlink(entry.segment == Segment::protectedSet ? protected_ : probation_, e);
  entry.segment = Segment::none;
  releaseRows(entry);
  if (current_ == e) current_ = -1;
  freeEntries_.push_back(e);
}

void ExpectationCache::releaseRows(Entry& entry) {
  if (entry.rowsHeld == 0) return;
  for (int32& row : entry.rowOf) {
    if (row >= 0) freeRows_.push_back(row);
    row = -1;
  }
  entry.rowsHeld = 0;
}

// A row for one more score of the current item set. When all are taken, the least recently
// used item sets give up theirs (those on probation first); the current item set's own rows
// go last, and only when it is the only item set left.
int32 ExpectationCache::takeFreeRow() {
  if (freeRows_.empty() && rowsHanded_ < rowCount_) return rowsHanded_++;
  while (freeRows_.empty()) {
    int32 victim = -1;
    for (const List* list : {&probation_, &protected_}) {
      for (int32 e = list->tail; e >= 0 && victim < 0;
           e = entries_[static_cast<size_t>(e)]->previous) {
        if (e != current_) victim = e;
      }
      if (victim >= 0) break;
    }
    if (victim >= 0) {
      evict(victim);
    } else {
      releaseRows(*entries_[static_cast<size_t>(current_)]);
    }
  }
  const int32 row = freeRows_.back();
  freeRows_.pop_back();
  return row;
}

const SymmetricFunctionTables& ExpectationCache::select(int booklet,
                                                        std::span<const int16> excluded) {
  if (booklet < 1 || booklet >= static_cast<int>(booklets_->declaredItemCount.size())) {
    throw JobError(" ***Error: booklet " + std::to_string(booklet) + " does not exist");
  }
  normalizeKey(booklet, excluded);
  if (!reuse_ && current_ >= 0) evict(current_);
  if (current_ >= 0) {
    const Entry& entry = *entries_[static_cast<size_t>(current_)];
    if (entry.hash == keyHash_ && entry.booklet == keyBooklet_ && entry.excluded == key_) {
      return entry.set;
    }
  }
  int32 e = find(keyHash_);
  if (e >= 0) {
    touch(e);
    current_ = e;
    return entries_[static_cast<size_t>(e)]->set;
  }

  e = takeFreeEntry();
  Entry& entry = *entries_[static_cast<size_t>(e)];
  // Computed in the one working set, whose lists are reused; the entry keeps the tables.
  working_.computeSymmetricFunctions(items_, booklet, bookletItems(booklet), key_);
  ++itemSetComputations_;
  entry.set.copyTables(working_);
  entry.booklet = keyBooklet_;
  entry.excluded.assign(key_.begin(), key_.end());
  entry.hash = keyHash_;
  entry.rowOf.assign(static_cast<size_t>(entry.set.itemSetMaxScore()) + 1, -1);
  entry.rowsHeld = 0;
  insertIntoIndex(e);
  link(probation_, e);
  entry.segment = Segment::probation;
  current_ = e;
  return entry.set;
}

std::span<const int16> ExpectationCache::bookletItems(int booklet) const {
  return std::span<const int16>(booklets_->bookletItems[static_cast<size_t>(booklet)])
      .subspan(1, static_cast<size_t>(booklets_->declaredItemCount[static_cast<size_t>(booklet)]));
}

ScoreTables ExpectationCache::scoreTables(int s) {
  Entry& entry = *entries_[static_cast<size_t>(current_)];
  if (!reuse_ || rowCount_ == 0) {
    computeScore(entry, s, single_.data());
    return {std::span<const double>(single_).first(static_cast<size_t>(ncat_) + 1),
            std::span<const double>(single_).subspan(static_cast<size_t>(ncat_) + 1,
                                                     static_cast<size_t>(pairCount_) + 1),
            std::span<const double>(single_).subspan(static_cast<size_t>(ncat_ + pairCount_ + 3),
                                                     static_cast<size_t>(typeCount_) + 1),
            single_[static_cast<size_t>(ncat_ + pairCount_ + 2)]};
  }
  int32& slot = entry.rowOf[static_cast<size_t>(s)];
  if (slot < 0) {
    const int32 row = takeFreeRow();
    computeScore(entry, s, rows_.data() + static_cast<size_t>(row) * rowWidth_);
    // takeFreeRow may have released the current item set's rows, so look the slot up again.
    entry.rowOf[static_cast<size_t>(s)] = row;
    ++entry.rowsHeld;
    return rowTables(row);
  }
  return rowTables(slot);
}

ScoreTables ExpectationCache::rowTables(int32 row) const {
  const std::span<const double> all(rows_.data() + static_cast<size_t>(row) * rowWidth_,
                                    static_cast<size_t>(rowWidth_));
  const size_t covarianceAt = static_cast<size_t>(ncat_) + 1;
  const size_t medianAt = covarianceAt + static_cast<size_t>(pairCount_) + 1;
  return {all.first(covarianceAt), all.subspan(covarianceAt, static_cast<size_t>(pairCount_) + 1),
          all.subspan(medianAt + 1, static_cast<size_t>(typeCount_) + 1), all[medianAt]};
}

// Computes the tables of score s alone, as the kernels would within any range of scores, and
// copies them into `row`.
void ExpectationCache::computeScore(Entry& entry, int s, double* row) {
  const SymmetricFunctionTables& set = entry.set;
  expectedCategoryScores(set, s, s, scratch_);
  while (conditionalProfileDistribution(set, s, s, work_, scratch_)) {
    const int32 size = work_.workSpaceSize();
    if (size > std::numeric_limits<int32>::max() / 2) {
      throw JobError(
          " ***Error: the score vectors of one total score need more work space than the "
          "program can hold");
    }
    work_.setWorkSpaceSize(size * 2);
  }
  ++scoreComputations_;
  double* at = row;
  for (int k = 0; k <= ncat_; ++k) *at++ = k == 0 ? 0.0 : scratch_.E(s, k);
  for (int m = 0; m <= pairCount_; ++m) *at++ = m == 0 ? 0.0 : scratch_.W(m, s);
  *at++ = scratch_.C(s);
  for (int t = 0; t <= typeCount_; ++t) *at++ = t == 0 ? 0.0 : scratch_.P(s, t);
}
