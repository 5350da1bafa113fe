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

ExpectationCache::ExpectationCache(const ExpectationCacheLimits& limits, Kind kind)
    : ExpectationCache(limits) {
  kind_ = kind;
}

ExpectationCache::ExpectationCache(const ExpectationCacheLimits& limits) : limits_(limits) {
  limits_.itemSets = std::max<int32>(limits_.itemSets, 0);
  protectedPlaces_ = std::max<int32>(limits_.itemSets - limits_.itemSets / 4, 1);
  index_.reserve(static_cast<size_t>(limits_.itemSets));
  spareNodes_.reserve(static_cast<size_t>(limits_.itemSets));
}

ExpectationCache::~ExpectationCache() = default;

int64 ExpectationCache::itemSetComputations() const {
  return itemSetComputations_ + (nodes_ ? nodes_->itemSetComputations() : 0) +
         mixtureNodeComputations_ + (mixtureNodes_ ? mixtureNodes_->computed() : 0);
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
  // A node cache's rows are its item sets' tables at every node of the grid.
  const int64 doubles =
      kind_ == Kind::nodes
          ? std::min(std::max<int64>(limits_.scoreBytes, 0) / int64{sizeof(double)},
                     int64{limits_.itemSets} * (2 * mixtureNodeLimit + 1) * nodeRowWidth(largest))
          : std::min(std::max<int64>(limits_.scoreBytes, 0) / int64{sizeof(double)},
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
  if (!nodes_) {
    nodes_ = std::unique_ptr<ExpectationCache>(new ExpectationCache(
        ExpectationCacheLimits{limits_.itemSets, limits_.nodeBytes, 0}, Kind::nodes));
    nodes_->reserve(maxExcluded_,
                    largestItemSetScore_ >= 0 ? largestItemSetScore_ : maxScoreTableScore);
    // The mixture reads the tables of every category's own items and of the whole item set.
    nodes_->working_.setOutsideTables(false);
  }
  nodes_->start(items, booklets, categorization, ncat, modelCode, Kind::nodes, mixtureNodesPerUnit);
  // A categorization's nodes of its own.
  if (mixtureNodes_) mixtureNodeComputations_ += mixtureNodes_->computed();
  mixtureNodes_.reset();
  mixtureNormalizers_ = nodeLogNormalizers(items_);
  nodes_->itemLogNormalizers_.assign(
      static_cast<size_t>(2 * mixtureNodeLimit + 1) * nodes_->items_.category.size(),
      std::numeric_limits<double>::quiet_NaN());
  nodeLogWeights_.assign(2 * mixtureNodeLimit + 1, 0.0);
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

  rowWidth_ = kind_ == Kind::nodes ? nodeRowWidth(largestItemSetScore_ >= 0 ? largestItemSetScore_
                                                                            : maxScoreTableScore)
                                   : (ncat_ + 1) + (pairCount_ + 1) + 1 + (typeCount_ + 1);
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
    // A mixture's entry holds no tables of its own (they are the nodes'), nor does a node
    // cache's entry (they are in its rows).
    if (largestItemSetScore_ >= 0 && kind_ != Kind::mixture && kind_ != Kind::nodes) {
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
  entry.rowOf.assign(kind_ == Kind::nodes ? size_t{2 * mixtureNodeLimit + 1}
                                          : static_cast<size_t>(entry.set.itemSetMaxScore()) + 1,
                     -1);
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
    case Kind::nodes:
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

int32 ExpectationCache::nodeRowWidth(int largestScore) const {
  // The ability values, then gammaAll and gammaIn(1..ncat) with their exponents: at most twice
  // (largestScore + 1) + (largestScore + ncat) doubles.
  return 4 + 2 * (2 * largestScore + 1 + maxCategories);
}

AbilityNode ExpectationCache::nodeTables(int node) {
  if (current_ == nullptr || rowCount_ == 0) {
    computeNode(node, single_);
    return nodeOfRow(single_);
  }
  Entry& entry = *current_;
  const size_t slot = static_cast<size_t>(node + mixtureNodeLimit);
  int32 row = entry.rowOf[slot];
  if (row < 0) {
    row = takeFreeRow();
    computeNode(node, rowAt(row));
    entry.rowOf[slot] = row;
    ++entry.rowsHeld;
  }
  return nodeOfRow(rowAt(row));
}

// Computes the tables of the current item set at `node` and lays them out in `row`: [0] 1 when
// scaled, [1] ā, [2] the log normalizer, [3] θ, then the mantissas of gammaAll and gammaIn(1),
// ..., gammaIn(ncat), then, when scaled, their exponents in the same order.
void ExpectationCache::computeNode(int node, std::span<double> row) {
  const double theta = abilityOfIndex(node, pointsPerUnit_);
  const size_t width = items_.category.size();
  const std::span<double> normalizers =
      std::span<double>(itemLogNormalizers_)
          .subspan(static_cast<size_t>(node + mixtureNodeLimit) * width, width);
  if (std::isnan(normalizers[0])) {
    normalizers[0] = 0.0;
    for (size_t item = 1; item < width; ++item) {
      normalizers[item] = items_.levels[item] > 0
                              ? logNormalizer(abilityItemOf(items_, static_cast<int>(item)), theta)
                              : 0.0;
    }
  }
  working_.computeSymmetricFunctionsAt(items_, key_.booklet, bookletItems(key_.booklet),
                                       key_.excluded, theta, normalizers);
  ++itemSetComputations_;
  row[0] = working_.scaled() ? 1.0 : 0.0;
  row[1] = working_.meanDiscrimination();
  row[2] = working_.logNormalizer();
  row[3] = working_.ability();
  auto at = row.begin() + 4;
  at = std::copy(working_.gammaAll().mantissa.begin(), working_.gammaAll().mantissa.end(), at);
  for (int k = 1; k <= ncat_; ++k) {
    at = std::copy(working_.gammaIn(k).mantissa.begin(), working_.gammaIn(k).mantissa.end(), at);
  }
  if (!working_.scaled()) return;
  at = std::copy(working_.gammaAll().exponent.begin(), working_.gammaAll().exponent.end(), at);
  for (int k = 1; k <= ncat_; ++k) {
    at = std::copy(working_.gammaIn(k).exponent.begin(), working_.gammaIn(k).exponent.end(), at);
  }
}

// The node laid out in `row` by computeNode, for the current item set's maxima.
AbilityNode ExpectationCache::nodeOfRow(std::span<const double> row) const {
  AbilityNode node;
  node.scaled = row[0] != 0.0;
  node.meanDiscrimination = row[1];
  node.logNormalizer = row[2];
  node.ability = row[3];
  const double* at = row.data() + 4;
  const auto place = [&](const double*& table, int size) {
    table = at;
    at += size;
  };
  place(node.all, currentSet_->itemSetMaxScore() + 1);
  for (int k = 1; k <= ncat_; ++k) place(node.in[k], currentSet_->categoryMaxScore(k) + 1);
  if (!node.scaled) return node;
  place(node.allExponent, currentSet_->itemSetMaxScore() + 1);
  for (int k = 1; k <= ncat_; ++k) {
    place(node.inExponent[k], currentSet_->categoryMaxScore(k) + 1);
  }
  return node;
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

// The log weight of node q for total score s of the current item set in the group: the log of
// P(s | θ_q) f(θ_q) but for terms that are the same for every node, with f the group's normal
// density; minus infinity where the item set cannot give s at the node. The first time a node
// is asked for (since the weights were forgotten) its tables join the mixture, with the weight
// relative to the largest weight met so far.
double ExpectationCache::nodeLogWeight(int node, int s, const GroupAbility& group) {
  double& known = nodeLogWeights_[static_cast<size_t>(node + mixtureNodeLimit)];
  if (!std::isnan(known)) return known;
  const AbilityNode tables = nodes_->nodeTables(node);
  const double logGamma = tables.logGammaAll(s);
  if (!(logGamma > -std::numeric_limits<double>::infinity())) return known = logGamma;
  const double theta = tables.ability;
  const double distance = theta - group.mean;
  known = logGamma + tables.meanDiscrimination * s * theta - tables.logNormalizer -
          distance * distance / (2.0 * group.variance);
  if (known > largestLogWeight_) {
    // Nothing added yet is heavier: what was added is scaled to the new reference.
    if (std::isfinite(largestLogWeight_)) mixture_.scale(std::exp(largestLogWeight_ - known));
    largestLogWeight_ = known;
  }
  mixture_.add(tables, std::exp(known - largestLogWeight_));
  return known;
}

// Fills scratch_ with the tables of score s of the mixture over the group's ability
// distribution given s: the nodes' weights are P(s | θ_q) f(θ_q). The posterior is searched
// for, in the group's step, from the node nearest the group's mean, uphill to its top and then
// outwards on both sides, for as long as a node's weight lies within mixtureLogWeightCutoff of
// the largest weight met; every node looked at is in the mixture (those beyond the last ones
// kept weigh next to nothing). Each node's tables are asked of the node cache once. A group
// without spread takes the tables at its mean, interpolated linearly between the two nodes
// around it.
void ExpectationCache::computeMixture(const SymmetricFunctionTables& set, int s) {
  const GroupAbility& group = groups_[static_cast<size_t>(key_.variant)];
  mixture_.start(ncat_, set.categoryMaxScores(), s);
  nodes_->select(key_.booklet, key_.excluded);
  if (!group.nodeWeights.empty()) {
    if (!mixtureNodes_) mixtureNodes_ = std::make_unique<MixtureNodes>();
    mixtureNodes_->select(items_, key_.booklet, bookletItems(key_.booklet), key_.excluded,
                          mixtureNormalizers_);
    mixtureNodes_->mixScore(group, ncat_, set.categoryMaxScores(), s, scratch_);
    return;
  }
  const double sd = group.variance > 0.0 ? std::sqrt(group.variance) : 0.0;
  const double mean = std::clamp(group.mean, -abilityBound, abilityBound);
  if (!(sd >= 2.0 / mixtureNodesPerUnit)) {
    const double at = mean * mixtureNodesPerUnit;
    const int below = static_cast<int>(std::min<double>(std::floor(at), mixtureNodeLimit - 1));
    const double fraction = at - below;
    mixture_.add(nodes_->nodeTables(below), 1.0 - fraction);
    if (fraction > 0.0) mixture_.add(nodes_->nodeTables(below + 1), fraction);
    mixture_.finish(scratch_);
    return;
  }
  int step = mixtureCoarsestStep;
  while (step > 1 && step > sd * mixtureNodesPerUnit / 2.0) step /= 2;
  // The group's nodes are the multiples of its step.
  const int last = mixtureNodeLimit / step * step;
  const int centre = static_cast<int>(std::round(mean * mixtureNodesPerUnit / step)) * step;

  std::fill(nodeLogWeights_.begin(), nodeLogWeights_.end(),
            std::numeric_limits<double>::quiet_NaN());
  largestLogWeight_ = -std::numeric_limits<double>::infinity();
  const auto logWeight = [&](int q) { return nodeLogWeight(q, s, group); };
  const auto within = [&](int q) {
    return logWeight(q) >= largestLogWeight_ - mixtureLogWeightCutoff;
  };
  int top = centre;
  for (;;) {
    if (top < last && logWeight(top + step) > logWeight(top)) {
      top += step;
    } else if (top > -last && logWeight(top - step) > logWeight(top)) {
      top -= step;
    } else {
      break;
    }
  }
  for (int q = top; q > -last && within(q); q -= step) logWeight(q - step);
  for (int q = top; q < last && within(q); q += step) logWeight(q + step);
  mixture_.finish(scratch_);
}
