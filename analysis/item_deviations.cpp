// The items' deviations of the records, the engines that hold their moments, and the groups'
// sums.
#include "analysis/item_deviations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// The item sets an engine holds at once; one met again after more than this many others is
// computed anew.
constexpr size_t heldItemSets = 8;

// One item set, with the moments of its scores as far as they were asked for.
struct HeldItemSet {
  ItemSetKey key;  // the variant is the grid point under warm-grid, else 0
  uint64_t lastUse = 0;
  std::vector<int16> items;      // in list order
  std::vector<int16> positions;  // their booklet positions, from 1
  double meanDiscrimination = 0.0;
  int16 max = 0;
  ItemMoments single;  // at the one ability of the item set's tables
  // [1..abilityNodeCount] under the mixture: the moments at node q - 1, made when first needed.
  std::vector<std::unique_ptr<ItemMoments>> nodes;
  // The moments of score s of slot v (the group under the mixture, else 0) at
  // [(v (max + 1) + s) count + i], ready where ready[v (max + 1) + s].
  std::vector<ItemScoreMoments> moments;
  std::vector<unsigned char> ready;
};

}  // namespace

struct ItemDeviationEngine::State {
  const ItemDeviationServed& served;
  bool mixture = false;
  bool atAbility = false;  // warm-grid
  int slots = 1;
  uint64_t uses = 0;
  std::vector<std::unique_ptr<HeldItemSet>> held;
  ItemSetKey key;
  ItemList list;
  std::vector<double> terms;
  std::unique_ptr<MixtureNodes> nodes;  // the mixture's weights of the nodes
  std::vector<std::pair<int, double>> weights;
  std::vector<ItemScoreMoments> nodeMoments;

  explicit State(const ItemDeviationServed& s) : served(s) {
    mixture = s.modelCode == 2 && s.method == Model2Expectations::mixture;
    atAbility = s.modelCode == 2 && s.method == Model2Expectations::warmGrid;
    if (mixture) {
      slots = static_cast<int>(std::max<size_t>(s.groups.size(), 1));
      nodes = std::make_unique<MixtureNodes>();
      nodes->setTotalScoresOnly(true);
    }
  }

  HeldItemSet& itemSet(int booklet, std::span<const int16> excluded, int variant) {
    key.assign(*served.items, booklet, excluded, mixture ? 0 : variant);
    ++uses;
    for (const std::unique_ptr<HeldItemSet>& set : held) {
      if (set->key == key) {
        set->lastUse = uses;
        return *set;
      }
    }
    if (held.size() < heldItemSets) {
      held.push_back(std::make_unique<HeldItemSet>());
    } else {
      std::sort(held.begin(), held.end(),
                [](const auto& a, const auto& b) { return a->lastUse > b->lastUse; });
    }
    HeldItemSet& set = *held.back();
    set.key.copy(key);
    set.lastUse = uses;
    listItems(set, booklet, excluded);
    if (mixture) {
      set.nodes.clear();
      set.nodes.resize(abilityNodeCount);
    } else {
      fillList(set, atAbility ? abilityOfIndex(variant) : 0.0);
      set.single.select(list);
    }
    const size_t scores = static_cast<size_t>(set.max) + 1;
    set.moments.assign(static_cast<size_t>(slots) * scores * set.items.size(), ItemScoreMoments{});
    set.ready.assign(static_cast<size_t>(slots) * scores, 0);
    return set;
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
  void fillList(const HeldItemSet& set, double theta) {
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
      const std::span<double> at = std::span<double>(terms).first(levels);
      abilityTerms(abilityItemOf(items, item), theta, set.meanDiscrimination, at);
      list.append(items.weight[item], items.levels[item], at);
    }
  }

  const ItemMoments& node(HeldItemSet& set, int q) {
    std::unique_ptr<ItemMoments>& moments = set.nodes[static_cast<size_t>(q)];
    if (!moments) {
      fillList(set, abilityOfNode(q));
      moments = std::make_unique<ItemMoments>();
      moments->select(list);
    }
    return *moments;
  }

  // The moments of score s of the item set in slot v, computed when first asked for.
  const ItemScoreMoments* momentsAt(HeldItemSet& set, int booklet, int v, int s) {
    const size_t count = set.items.size();
    const size_t at =
        static_cast<size_t>(v) * (static_cast<size_t>(set.max) + 1) + static_cast<size_t>(s);
    ItemScoreMoments* moments = set.moments.data() + at * count;
    if (set.ready[at] != 0) return moments;
    const std::span<ItemScoreMoments> out(moments, count);
    if (!mixture) {
      if (!set.single.at(s, out)) markUnknown(out);
    } else {
      mix(set, booklet, v, s, out);
    }
    set.ready[at] = 1;
    return moments;
  }

  // The nodes' moments mixed with the weights of the nodes for score s and group g: first and
  // second moments, so that the variance is the mixture's.
  void mix(HeldItemSet& set, int booklet, int g, int s, std::span<ItemScoreMoments> out) {
    nodes->select(*served.items, booklet, served.booklets->itemsOf(booklet), set.key.excluded,
                  served.normalizers);
    nodes->scoreWeights(served.groups[static_cast<size_t>(g)], s, weights);
    const size_t count = out.size();
    std::vector<double> first(count, 0.0);
    std::vector<double> second(count, 0.0);
    double total = 0.0;
    nodeMoments.resize(count);
    for (const auto& [q, w] : weights) {
      if (!node(set, q).at(s, nodeMoments)) continue;
      total += w;
      for (size_t i = 0; i < count; ++i) {
        const ItemScoreMoments& m = nodeMoments[i];
        first[i] += w * m.mean;
        second[i] += w * (m.variance + m.mean * m.mean);
      }
    }
    if (!(total > 0.0)) {
      markUnknown(out);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      out[i].mean = first[i] / total;
      out[i].variance = std::max(0.0, second[i] / total - out[i].mean * out[i].mean);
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
  HeldItemSet& set = state.itemSet(booklet, excluded, variant);
  out.clear();
  if (s < 0 || s > set.max) return;
  const ItemScoreMoments* moments = state.momentsAt(set, booklet, state.mixture ? variant : 0, s);
  const CategorizationItems& items = *state.served.items;
  for (size_t i = 0; i < set.items.size(); ++i) {
    const int item = set.items[i];
    const int x = itemScores[static_cast<size_t>(set.positions[i])];
    out.push_back({set.items[i], items.weight[item] * x - moments[i].mean, moments[i].variance});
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
