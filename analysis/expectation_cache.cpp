// The item sets and score tables held for one categorization: their index by key, the
// replacement rule, and the computation of a score's tables on demand.
#include "analysis/expectation_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "conditional/ability_distribution.h"
#include "conditional/ability_terms.h"
#include "conditional/category_counts.h"
#include "recordio/job_error.h"

// The score tables of the item sets the booklet tables admit are the tables the kernels hold.
static_assert(maxScoreTableScore == maxItemSetScore);

CategorizationItems categorizationItems(const ItemTable& items, int categorization, int ncat,
                                        int modelCode) {
  CategorizationItems kernelItems;
  kernelItems.categorization = categorization;
  kernelItems.ncat = ncat;
  std::vector<double> parameters;
  std::vector<double> stepSums;
  for (int item = 1; item < static_cast<int>(items.maxScore.size()); ++item) {
    const int levels = items.maxScore[item];
    parameters.clear();
    stepSums.clear();
    double stepSum = 0.0;  // summed as the item's terms at ability 0 were
    for (int x = 1; x <= levels; ++x) {
      const double term = items.expTerms[items.paramOffset[item] + x - 1];
      parameters.push_back(modelCode == 1 ? term : oddsAtAbilityZero(term, items.guessing[item]));
      stepSum += items.stepParams[items.paramOffset[item] + x - 1];
      stepSums.push_back(stepSum);
    }
    if (modelCode == 1) {
      kernelItems.appendItem(items.category(item, categorization), items.discriminationIndex[item],
                             parameters);
    } else {
      kernelItems.appendAbilityItem(
          items.category(item, categorization), items.discriminationIndex[item], parameters,
          items.discrimination[item], items.guessing[item], stepSums,
          std::span<const double>(items.expTerms)
              .subspan(static_cast<size_t>(items.paramOffset[item]), static_cast<size_t>(levels)));
    }
  }
  return kernelItems;
}

ExpectationCache::ExpectationCache(const ExpectationCacheLimits& limits) : limits_(limits) {
  limits_.itemSets = std::max<int32>(limits_.itemSets, 0);
  protectedPlaces_ = std::max<int32>(limits_.itemSets - limits_.itemSets / 4, 1);
  index_.reserve(static_cast<size_t>(limits_.itemSets));
  spareNodes_.reserve(static_cast<size_t>(limits_.itemSets));
}

ExpectationCache::~ExpectationCache() = default;

int64 ExpectationCache::itemSetComputations() const {
  return itemSetComputations_ + mixtureNodeComputations_ +
         (mixtureNodes_ ? mixtureNodes_->computed() : 0);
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
  const int largest = std::clamp(largestItemSetScore, 0, maxScoreTableScore);
  const int64 scores = largest + 1;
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
                                           int categorization, int ncat, int modelCode,
                                           const AbilityTables& ability) {
  Kind kind = Kind::given;
  int pointsPerUnit = 1;
  if (modelCode == 2 && ability.method == Model2Expectations::warmGrid) {
    kind = Kind::atPoint;
    pointsPerUnit = abilityGridPointsPerUnit;
  } else if (modelCode == 2 && ability.method == Model2Expectations::mixture) {
    kind = Kind::mixture;
    groups_ = ability.groups;
  }
  start(items, booklets, categorization, ncat, modelCode, kind, pointsPerUnit);
  if (kind != Kind::mixture) return;
  // A categorization's nodes of its own.
  if (mixtureNodes_) mixtureNodeComputations_ += mixtureNodes_->computed();
  mixtureNodes_.reset();
  mixtureNormalizers_ = nodeLogNormalizers(items_);
}

void ExpectationCache::start(const ItemTable& items, const BookletTable& booklets,
                             int categorization, int ncat, int modelCode, Kind kind,
                             int pointsPerUnit) {
  takeRows(maxScoreTableScore);
  items_ = categorizationItems(items, categorization, ncat, modelCode);
  kind_ = kind;
  pointsPerUnit_ = pointsPerUnit;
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
  return booklets_->itemsOf(booklet);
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
    // A mixture's entry holds no tables of its own (they are the nodes').
    if (largestItemSetScore_ >= 0 && kind_ != Kind::mixture) {
      entry.set.reserve(largestItemSetScore_, working_.fillsOutsideTables());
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
                                                        std::span<const int16> excluded,
                                                        int variant) {
  if (booklet < 1 || booklet >= static_cast<int>(booklets_->declaredItemCount.size())) {
    throw JobError(" ***Error: booklet " + std::to_string(booklet) + " does not exist");
  }
  key_.assign(items_, booklet, excluded, variant);
  if (current_ != nullptr && current_->key == key_) return *currentSet_;
  if (const auto found = index_.find(key_); found != index_.end()) {
    touch(found->second);
    current_ = &*found->second;
    currentSet_ = &current_->set;
    return *currentSet_;
  }

  // Computed in the one working set, whose lists are reused; an entry keeps the tables.
  computeItemSet(booklet);
  if (limits_.itemSets == 0) {
    current_ = nullptr;
    currentSet_ = &working_;
    return working_;
  }
  const Order::iterator place = takePlace();
  current_ = &*place;
  Entry& entry = *place;
  entry.set.copyTables(working_);
  entry.key.copy(key_);
  entry.rowOf.assign(static_cast<size_t>(entry.set.itemSetMaxScore()) + 1, -1);
  entry.rowsHeld = 0;
  if (spareNodes_.empty()) {
    index_.emplace(entry.key, place);
  } else {
    Index::node_type node = std::move(spareNodes_.back());
    spareNodes_.pop_back();
    node.key().copy(entry.key);
    node.mapped() = place;
    index_.insert(std::move(node));
  }
  currentSet_ = &entry.set;
  return entry.set;
}

// The item set of the current key in the working set, as the kind of tables asks.
void ExpectationCache::computeItemSet(int booklet) {
  switch (kind_) {
    case Kind::given:
      working_.computeSymmetricFunctions(items_, booklet, bookletItems(booklet), key_.excluded);
      break;
    case Kind::atPoint:
      working_.computeSymmetricFunctionsAt(items_, booklet, bookletItems(booklet), key_.excluded,
                                           abilityOfIndex(key_.variant, pointsPerUnit_));
      break;
    case Kind::mixture:
      // Only the maxima: every table comes from the nodes.
      working_.listItemSet(items_, booklet, bookletItems(booklet), key_.excluded);
      return;
  }
  ++itemSetComputations_;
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
  return ScoreRowShape(ncat_).tables(row.data());
}

// Computes the tables of score s alone, as the kernels would within any range of scores, and
// copies them into `row`.
void ExpectationCache::computeScore(const SymmetricFunctionTables& set, int s,
                                    std::span<double> row) {
  if (kind_ == Kind::mixture) {
    computeMixture(set, s);
    layScoreRow(scratch_, s, ScoreRowShape(ncat_), row);
  } else {
    computeScoreRow(set, s, ScoreRowShape(ncat_), work_, scratch_, row);
  }
  ++scoreComputations_;
}

// Fills scratch_ with the tables of score s of the mixture over the group's ability
// distribution given s (analysis/mixture_nodes.h).
void ExpectationCache::computeMixture(const SymmetricFunctionTables& set, int s) {
  const GroupAbility& group = groups_[static_cast<size_t>(key_.variant)];
  if (!mixtureNodes_) mixtureNodes_ = std::make_unique<MixtureNodes>();
  mixtureNodes_->select(items_, key_.booklet, bookletItems(key_.booklet), key_.excluded,
                        mixtureNormalizers_);
  mixtureNodes_->mixScore(group, ncat_, set.categoryMaxScores(), s, scratch_);
}
