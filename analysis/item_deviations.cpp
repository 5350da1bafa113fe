// The items' deviations of the records, the engines that hold their moments, and the groups'
// sums.
#include "analysis/item_deviations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>

#include "analysis/item_set_key.h"
#include "analysis/mixture_nodes.h"
#include "conditional/ability_distribution.h"
#include "conditional/ability_terms.h"
#include "conditional/item_moments.h"

void ItemDeviationTallies::start(int groupCount, int itemCount) {
  groups_ = std::max(groupCount, 0);
  items_ = std::max(itemCount, 0);
  sums_.assign(static_cast<size_t>(groups_) * static_cast<size_t>(items_), ItemDeviationSums{});
}

void ItemDeviationTallies::add(int group, std::span<const ItemDeviation> items) {
  ItemDeviationSums* row =
      sums_.data() + static_cast<size_t>(group - 1) * static_cast<size_t>(items_);
  for (const ItemDeviation& d : items) {
    ItemDeviationSums& sums = row[d.item - 1];
    ++sums.records;
    sums.deviationSum += d.deviation;
    sums.varianceSum += d.variance;
  }
}

namespace {

// The bytes of the booklets' item sets an engine holds: beyond them the one used longest ago
// gives way. Held or not, an item set's moments are the same.
constexpr size_t heldBytesPerEngine = size_t{4} << 20;

// The items of one item set, and for a booklet's item set held the moments of its scores as
// far as they were asked for.
struct HeldItemSet {
  ItemSetKey key;                // the variant is the grid point under warm-grid, else 0
  std::vector<int16> items;      // in list order
  std::vector<int16> positions;  // their booklet positions, from 1
  double meanDiscrimination = 0.0;
  int16 max = 0;
  // Where the moments of score s of slot v (the group under the mixture, else 0) start in
  // `moments`, at [v (max + 1) + s]; -1 while not computed.
  std::vector<int32> scoreAt;
  std::vector<ItemScoreMoments> moments;
  size_t bytes = 0;  // of the moments and the lists, as counted against the room

  size_t countBytes() const {
    return scoreAt.capacity() * sizeof(int32) + moments.capacity() * sizeof(ItemScoreMoments) +
           (items.capacity() + positions.capacity()) * sizeof(int16);
  }
};

using HeldList = std::list<HeldItemSet>;

}  // namespace

// Every score's moments are computed from the tables of that score alone
// (ItemMoments::selectForScore), under the mixture node after node. A booklet's item set
// (without excluded items; under warm-grid with its grid point) serves many records: the
// moments of each of its scores are held. Any other item set serves mostly its one record: its
// moments are kept no longer.
struct ItemDeviationEngine::State {
  const ItemDeviationServed& served;
  bool mixture = false;
  bool atAbility = false;  // warm-grid
  int slots = 1;
  HeldList held;  // the booklets' item sets, the most recently used first
  std::unordered_map<ItemSetKey, HeldList::iterator, ItemSetKeyHash> index;
  HeldList spare;  // an item set given way, whose storage the next one takes
  size_t heldBytes = 0;
  HeldItemSet once;  // an item set with excluded items, for its record alone
  ItemSetKey key;
  ItemList list;
  std::vector<double> terms;
  ItemMoments scoreTables;  // the tables of one score
  std::vector<ItemScoreMoments> onceMoments;
  std::unique_ptr<MixtureNodes> nodes;  // the mixture's weights of the nodes
  std::vector<std::pair<int, double>> weights;
  std::vector<ItemScoreMoments> nodeMoments;
  std::vector<double> firstSums;  // of the mixture
  std::vector<double> secondSums;

  explicit State(const ItemDeviationServed& s) : served(s) {
    mixture = s.modelCode == 2 && s.method == Model2Expectations::mixture;
    atAbility = s.modelCode == 2 && s.method == Model2Expectations::warmGrid;
    if (mixture) {
      slots = static_cast<int>(std::max<size_t>(s.groups.size(), 1));
      nodes = std::make_unique<MixtureNodes>();
      nodes->setTotalScoresOnly(true);
    }
  }

  double theta(int variant) const { return atAbility ? abilityOfIndex(variant) : 0.0; }

  // The moments at score s of the record's item set with `variant`; null when s is not one of
  // its scores. Valid until the next call. The item set's items are left in `items`.
  const ItemScoreMoments* momentsOf(int booklet, std::span<const int16> excluded, int variant,
                                    int s, const HeldItemSet*& items) {
    key.assign(*served.items, booklet, excluded, mixture ? 0 : variant);
    if (key.excluded.empty()) {
      HeldItemSet& set = heldItemSet(booklet);
      items = &set;
      if (s < 0 || s > set.max) return nullptr;
      return heldMoments(set, booklet, variant, s);
    }
    once.key.copy(key);
    listItems(once, booklet, excluded);
    items = &once;
    if (s < 0 || s > once.max) return nullptr;
    onceMoments.resize(once.items.size());
    compute(once, booklet, variant, s, onceMoments);
    return onceMoments.data();
  }

  // The moments at score s of the item set with `variant`, into `out`.
  void compute(const HeldItemSet& set, int booklet, int variant, int s,
               std::span<ItemScoreMoments> out) {
    if (mixture) {
      mix(set, booklet, variant, s, out);
      return;
    }
    fillList(set, theta(variant));
    scoreTables.selectForScore(list, s);
    if (!scoreTables.at(s, out)) markUnknown(out);
  }

  HeldItemSet& heldItemSet(int booklet) {
    const auto found = index.find(key);
    if (found != index.end()) {
      held.splice(held.begin(), held, found->second);
      return held.front();
    }
    if (spare.empty()) spare.emplace_back();
    held.splice(held.begin(), spare, spare.begin());
    HeldItemSet& set = held.front();
    set.key.copy(key);
    index.emplace(set.key, held.begin());
    listItems(set, booklet, {});
    set.scoreAt.assign(static_cast<size_t>(slots) * (static_cast<size_t>(set.max) + 1), -1);
    set.moments.clear();
    recount(set);
    return set;
  }

  // Counts the item set's bytes again after it grew, and lets the item sets used longest ago
  // give way while the held ones take more than their room (never the one in use, first).
  void recount(HeldItemSet& set) {
    heldBytes -= set.bytes;
    set.bytes = set.countBytes();
    heldBytes += set.bytes;
    while (heldBytes > heldBytesPerEngine && held.size() > 1) {
      HeldList::iterator last = std::prev(held.end());
      heldBytes -= last->bytes;
      last->bytes = 0;
      index.erase(last->key);
      if (spare.empty()) {
        spare.splice(spare.begin(), held, last);
      } else {
        held.erase(last);
      }
    }
  }

  // The items of the item set and their booklet positions, its largest score and the mean
  // discrimination that the tables at an ability leave out, over the same items in the same
  // order as the symmetric functions take it.
  void listItems(HeldItemSet& set, int booklet, std::span<const int16> excluded) const {
    const CategorizationItems& items = *served.items;
    const std::span<const int16> bookletItems = served.booklets->itemsOf(booklet);
    set.items.clear();
    set.positions.clear();
    set.max = 0;
    double first = 0.0;
    double differenceSum = 0.0;
    int counted = 0;
    for (size_t p = 0; p < bookletItems.size(); ++p) {
      const int item = bookletItems[p];
      if (isExcludedItem(item, excluded) || items.category[item] <= 0 || items.levels[item] <= 0) {
        continue;
      }
      set.items.push_back(static_cast<int16>(item));
      set.positions.push_back(static_cast<int16>(p + 1));
      set.max = static_cast<int16>(set.max + items.weight[item] * items.levels[item]);
      if (items.hasAbilityValues()) {
        if (counted == 0) first = items.discrimination[item];
        differenceSum += items.discrimination[item] - first;
        ++counted;
      }
    }
    set.meanDiscrimination = counted > 0 ? first + differenceSum / counted : 0.0;
  }

  // Makes `list` the item set's items with their parameters: under model code 1 and at ability
  // 0 as the items hold them, elsewhere their terms at `theta`.
  void fillList(const HeldItemSet& set, double at) {
    const CategorizationItems& items = *served.items;
    list.clear();
    const bool atTheta = served.modelCode == 2 && (atAbility || mixture);
    for (const int16 item : set.items) {
      const size_t levels = static_cast<size_t>(items.levels[item]);
      if (!atTheta) {
        list.append(items.weight[item], items.levels[item], items.parametersOf(item));
        continue;
      }
      if (terms.size() < levels) terms.resize(levels);
      const std::span<double> values = std::span<double>(terms).first(levels);
      abilityTerms(abilityItemOf(items, item), at, set.meanDiscrimination, values);
      list.append(items.weight[item], items.levels[item], values);
    }
  }

  // The moments of score s of a held item set with `variant`, computed when first asked for;
  // held in the slot of the group under the mixture, else in slot 0.
  const ItemScoreMoments* heldMoments(HeldItemSet& set, int booklet, int variant, int s) {
    const int v = mixture ? variant : 0;
    const size_t count = set.items.size();
    const size_t at =
        static_cast<size_t>(v) * (static_cast<size_t>(set.max) + 1) + static_cast<size_t>(s);
    if (set.scoreAt[at] >= 0) return set.moments.data() + set.scoreAt[at];
    const size_t begin = set.moments.size();
    set.moments.resize(begin + count);
    compute(set, booklet, variant, s,
            std::span<ItemScoreMoments>(set.moments.data() + begin, count));
    set.scoreAt[at] = static_cast<int32>(begin);
    recount(set);
    return set.moments.data() + begin;
  }

  // The nodes' moments at score s mixed with the weights of the nodes for s and group g: first
  // and second moments, so that the variance is the mixture's.
  void mix(const HeldItemSet& set, int booklet, int g, int s, std::span<ItemScoreMoments> out) {
    nodes->select(*served.items, booklet, served.booklets->itemsOf(booklet), set.key.excluded,
                  served.normalizers);
    nodes->scoreWeights(served.groups[static_cast<size_t>(g)], s, weights);
    const size_t count = out.size();
    firstSums.assign(count, 0.0);
    secondSums.assign(count, 0.0);
    double total = 0.0;
    nodeMoments.resize(count);
    for (const auto& [q, w] : weights) {
      fillList(set, abilityOfNode(q));
      scoreTables.selectForScore(list, s);
      if (!scoreTables.at(s, nodeMoments)) continue;
      total += w;
      for (size_t i = 0; i < count; ++i) {
        const ItemScoreMoments& m = nodeMoments[i];
        firstSums[i] += w * m.mean;
        secondSums[i] += w * (m.variance + m.mean * m.mean);
      }
    }
    if (!(total > 0.0)) {
      markUnknown(out);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      out[i].mean = firstSums[i] / total;
      out[i].variance = std::max(0.0, secondSums[i] / total - out[i].mean * out[i].mean);
    }
  }

  static void markUnknown(std::span<ItemScoreMoments> out) {
    for (ItemScoreMoments& m : out) {
      m.mean = m.variance = std::numeric_limits<double>::quiet_NaN();
    }
  }
};

ItemDeviationEngine::ItemDeviationEngine(const ItemDeviationServed& served)
    : state_(std::make_unique<State>(served)) {}
ItemDeviationEngine::~ItemDeviationEngine() = default;

void ItemDeviationEngine::deviations(int booklet, std::span<const int16> excluded, int variant,
                                     int s, std::span<const int16> itemScores,
                                     std::vector<ItemDeviation>& out) {
  State& state = *state_;
  const HeldItemSet* set = nullptr;
  const ItemScoreMoments* moments = state.momentsOf(booklet, excluded, variant, s, set);
  out.clear();
  if (moments == nullptr) return;
  const CategorizationItems& items = *state.served.items;
  for (size_t i = 0; i < set->items.size(); ++i) {
    const int item = set->items[i];
    const int x = itemScores[static_cast<size_t>(set->positions[i])];
    out.push_back({set->items[i], items.weight[item] * x - moments[i].mean, moments[i].variance});
  }
}

ItemDeviationPool::ItemDeviationPool() = default;
ItemDeviationPool::~ItemDeviationPool() = default;

void ItemDeviationPool::startCategorization(const CategorizationItems& items,
                                            const BookletTable& booklets, int modelCode,
                                            Model2Expectations method,
                                            std::span<const GroupAbility> groups) {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.clear();
  served_.items = &items;
  served_.booklets = &booklets;
  served_.modelCode = modelCode;
  served_.method = method;
  served_.groups = groups;
  served_.normalizers.clear();
  if (modelCode == 2 && method == Model2Expectations::mixture) {
    served_.normalizers = nodeLogNormalizers(items);
  }
}

ItemDeviationPool::Lease ItemDeviationPool::lease() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<ItemDeviationEngine> engine = std::move(free_.back());
      free_.pop_back();
      return Lease(*this, std::move(engine));
    }
  }
  return Lease(*this, std::make_unique<ItemDeviationEngine>(served_));
}

void ItemDeviationPool::giveBack(std::unique_ptr<ItemDeviationEngine> engine) {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(engine));
}
