// The item sets and score tables held for one categorization: their index by key, the
// replacement rule, and the computation of a score's tables on demand.
#include "analysis/expectation_cache.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "conditional/category_counts.h"
#include "recordio/job_error.h"

// The score tables of the item sets the booklet tables admit are the tables the kernels hold.
static_assert(maxScoreTableScore == maxItemSetScore);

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

size_t ExpectationCache::KeyHash::operator()(const Key& key) const {
  std::uint64_t hash = mix(0, static_cast<std::uint16_t>(key.booklet));
  for (const int16 item : key.excluded) hash = mix(hash, static_cast<std::uint16_t>(item));
  return static_cast<size_t>(hash);
}

ExpectationCache::ExpectationCache(const ExpectationCacheLimits& limits) : limits_(limits) {
  limits_.itemSets = std::max<int32>(limits_.itemSets, 0);
  protectedPlaces_ = std::max<int32>(limits_.itemSets - limits_.itemSets / 4, 1);
  index_.reserve(static_cast<size_t>(limits_.itemSets));
  spareNodes_.reserve(static_cast<size_t>(limits_.itemSets));
}

void ExpectationCache::reserve(int maxExcluded, int largestItemSetScore) {
  maxExcluded_ = std::max(maxExcluded, 0);
  key_.excluded.reserve(static_cast<size_t>(maxExcluded_));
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
  pairCount_ = pairCount(ncat);
  typeCount_ = profileTypeCount(ncat);

  // Every held item set belongs to the categorization before, and so does every row.
  spare_.splice(spare_.end(), probation_);
  spare_.splice(spare_.end(), protected_);
  while (!index_.empty()) spareNodes_.push_back(index_.extract(index_.begin()));
  current_ = nullptr;
  currentSet_ = nullptr;

  rowWidth_ = (ncat_ + 1) + (pairCount_ + 1) + 1 + (typeCount_ + 1);
  rowCount_ =
      static_cast<int32>(std::min<size_t>(rows_.size() / static_cast<size_t>(rowWidth_),
                                          static_cast<size_t>(std::numeric_limits<int32>::max())));
  rowsHanded_ = 0;
  freeRows_.clear();
  single_.assign(static_cast<size_t>(rowWidth_), 0.0);
}

std::span<const int16> ExpectationCache::bookletItems(int booklet) const {
  return std::span<const int16>(booklets_->bookletItems[static_cast<size_t>(booklet)])
      .subspan(1, static_cast<size_t>(booklets_->declaredItemCount[static_cast<size_t>(booklet)]));
}

void ExpectationCache::normalizeKey(int booklet, std::span<const int16> excluded) {
  key_.booklet = static_cast<int16>(booklet);
  std::vector<int16>& items = key_.excluded;
  items.clear();
  for (const int16 item : excluded) {
    // An item outside the categorization is not in the item set whether excluded or not.
    if (items_.category[item] > 0) items.push_back(item);
  }
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// A use of a held item set: on probation it is promoted; protected it moves to the front. A
// promotion beyond the protected places sends the least recently used protected item set back
// to probation.
void ExpectationCache::touch(Order::iterator entry) {
  if (!entry->isProtected) {
    entry->isProtected = true;
    protected_.splice(protected_.begin(), probation_, entry);
    if (static_cast<int32>(protected_.size()) > protectedPlaces_) {
      const Order::iterator demoted = std::prev(protected_.end());
      demoted->isProtected = false;
      probation_.splice(probation_.begin(), protected_, demoted);
    }
  } else if (entry != protected_.begin()) {
    protected_.splice(protected_.begin(), protected_, entry);
  }
}

// The item set that gives way first: the least recently used on probation, else the least
// recently used protected one; never the current item set, which is the most recently used of
// its segment. None when the current item set is the only one held.
std::optional<ExpectationCache::Order::iterator> ExpectationCache::leastRecentlyUsed() {
  for (Order* segment : {&probation_, &protected_}) {
    if (segment->empty()) continue;
    const Order::iterator last = std::prev(segment->end());
    if (&*last != current_) return last;
  }
  return std::nullopt;
}

// A place on probation, at its front, for one more item set, not yet in the index: a spare
// entry, after the item set that gives way first has left when every place is taken.
ExpectationCache::Order::iterator ExpectationCache::takePlace() {
  if (static_cast<int32>(probation_.size() + protected_.size()) >= limits_.itemSets) {
    evict(probation_.empty() ? std::prev(protected_.end()) : std::prev(probation_.end()));
  }
  if (spare_.empty()) {
    // Room for the largest item set from the start, so that an entry's storage never moves
    // however many item sets pass through it.
    Entry& entry = spare_.emplace_back();
    entry.key.excluded.reserve(static_cast<size_t>(maxExcluded_));
    if (largestItemSetScore_ >= 0) {
      entry.set.reserve(largestItemSetScore_);
      entry.rowOf.reserve(static_cast<size_t>(largestItemSetScore_) + 1);
    }
  }
  probation_.splice(probation_.begin(), spare_, spare_.begin());
  probation_.begin()->isProtected = false;
  return probation_.begin();
}

void ExpectationCache::evict(Order::iterator entry) {
  spareNodes_.push_back(index_.extract(entry->key));
  releaseRows(*entry);
  if (&*entry == current_) {
    current_ = nullptr;
    currentSet_ = nullptr;
  }
  spare_.splice(spare_.begin(), entry->isProtected ? protected_ : probation_, entry);
}

void ExpectationCache::releaseRows(Entry& entry) {
  if (entry.rowsHeld == 0) return;
  for (int32& row : entry.rowOf) {
    if (row >= 0) freeRows_.push_back(row);
    row = -1;
  }
  entry.rowsHeld = 0;
}

// A row for one more score of the current item set. When all are taken, item sets give way in
// the order of leastRecentlyUsed; the current item set gives up its own rows only when it is the
// only item set left.
int32 ExpectationCache::takeFreeRow() {
  if (freeRows_.empty() && rowsHanded_ < rowCount_) return rowsHanded_++;
  while (freeRows_.empty()) {
    if (const std::optional<Order::iterator> victim = leastRecentlyUsed()) {
      evict(*victim);
    } else {
      releaseRows(*current_);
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
  if (current_ != nullptr && current_->key == key_) return *currentSet_;
  if (const auto found = index_.find(key_); found != index_.end()) {
    touch(found->second);
    current_ = &*found->second;
    currentSet_ = &current_->set;
    return *currentSet_;
  }

  // Computed in the one working set, whose lists are reused; an entry keeps the tables.
  working_.computeSymmetricFunctions(items_, booklet, bookletItems(booklet), key_.excluded);
  ++itemSetComputations_;
  if (limits_.itemSets == 0) {
    current_ = nullptr;
    currentSet_ = &working_;
    return working_;
  }
  const Order::iterator place = takePlace();
  current_ = &*place;
  Entry& entry = *place;
  entry.set.copyTables(working_);
  entry.key.booklet = key_.booklet;
  entry.key.excluded.assign(key_.excluded.begin(), key_.excluded.end());
  entry.rowOf.assign(static_cast<size_t>(entry.set.itemSetMaxScore()) + 1, -1);
  entry.rowsHeld = 0;
  if (spareNodes_.empty()) {
    index_.emplace(entry.key, place);
  } else {
    Index::node_type node = std::move(spareNodes_.back());
    spareNodes_.pop_back();
    node.key().booklet = entry.key.booklet;
    node.key().excluded.assign(entry.key.excluded.begin(), entry.key.excluded.end());
    node.mapped() = place;
    index_.insert(std::move(node));
  }
  currentSet_ = &entry.set;
  return entry.set;
}

ScoreTables ExpectationCache::scoreTables(int s) {
  if (current_ == nullptr || rowCount_ == 0) {
    computeScore(*currentSet_, s, single_);
    return rowTables(single_);
  }
  Entry& entry = *current_;
  int32 row = entry.rowOf[static_cast<size_t>(s)];
  if (row < 0) {
    row = takeFreeRow();
    computeScore(entry.set, s, rowAt(row));
    // takeFreeRow may have released the current item set's rows, so look the slot up again.
    entry.rowOf[static_cast<size_t>(s)] = row;
    ++entry.rowsHeld;
  }
  return rowTables(rowAt(row));
}

std::span<double> ExpectationCache::rowAt(int32 row) {
  return std::span<double>(rows_).subspan(static_cast<size_t>(row) * rowWidth_,
                                          static_cast<size_t>(rowWidth_));
}

ScoreTables ExpectationCache::rowTables(std::span<const double> row) const {
  const size_t covarianceAt = static_cast<size_t>(ncat_) + 1;
  const size_t medianAt = covarianceAt + static_cast<size_t>(pairCount_) + 1;
  return {row.first(covarianceAt), row.subspan(covarianceAt, static_cast<size_t>(pairCount_) + 1),
          row.subspan(medianAt + 1, static_cast<size_t>(typeCount_) + 1), row[medianAt]};
}

// Computes the tables of score s alone, as the kernels would within any range of scores, and
// copies them into `row`.
void ExpectationCache::computeScore(const SymmetricFunctionTables& set, int s,
                                    std::span<double> row) {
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
  auto at = row.begin();
  for (int k = 0; k <= ncat_; ++k) *at++ = k == 0 ? 0.0 : scratch_.E(s, k);
  for (int m = 0; m <= pairCount_; ++m) *at++ = m == 0 ? 0.0 : scratch_.W(m, s);
  *at++ = scratch_.C(s);
  for (int t = 0; t <= typeCount_; ++t) *at++ = t == 0 ? 0.0 : scratch_.P(s, t);
}
