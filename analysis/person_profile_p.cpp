// The persons' exact p-values of the profile, from the tails of their item sets' total scores.
#include "analysis/person_profile_p.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "analysis/expectation_cache.h"
#include "analysis/item_set_key.h"
#include "analysis/mixture_nodes.h"
#include "conditional/ability_terms.h"
#include "conditional/categorization_items.h"
#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"
#include "conditional/profile_statistic.h"
#include "conditional/profile_tail.h"
#include "conditional/symmetric_functions.h"

namespace {

// Room for the held tails and symmetric functions; when it is full every one is let go, which
// costs their computation again but changes no value.
constexpr size_t heldBytes = size_t{64} << 20;

// One total score of an item set: its expectations E(s, 1..ncat) and its tail.
struct ScoreTail {
  bool computed = false;
  std::vector<double> expected;
  ProfileTail tail;
};

// An item set with its variant: its largest category scores, its symmetric functions (at a
// single ability; the mixture's nodes are held apart) and the tails of its scores.
struct ItemSetTails {
  std::array<int16, categoryArraySize> categoryMax{};  // [1..ncat]
  SymmetricFunctionTables set;
  std::vector<ScoreTail> scores;  // [0..itemSetMaxScore]
};

size_t bytesOf(const SymmetricFunctionTables& set) {
  size_t entries = set.gammaAll().size();
  for (int k = 1; k <= set.ncat(); ++k) entries += set.gammaIn(k).size() + set.gammaOut(k).size();
  return entries * (sizeof(double) + sizeof(int32)) + sizeof(ItemSetTails);
}

}  // namespace

struct PersonProfilePValues::State {
  CategorizationItems items;
  const BookletTable* booklets = nullptr;
  int ncat = 0;
  bool serves = false;
  bool atAbility = false;
  bool mixture = false;
  std::span<const GroupAbility> groups;  // the mixture's [1..G]
  std::vector<double> normalizers;       // the mixture's nodeLogNormalizers
  std::unique_ptr<MixtureNodes> nodes;   // the mixture's nodes of the item set last asked for
  SymmetricFunctionSet working;
  ConditionalTables expectations;
  ProfileTailWork work;
  ItemSetKey key;
  std::unordered_map<ItemSetKey, ItemSetTails, ItemSetKeyHash> held;
  size_t bytes = 0;

  ItemSetTails& itemSet(int booklet, std::span<const int16> excluded, int variant) {
    key.assign(items, booklet, excluded, variant);
    if (const auto found = held.find(key); found != held.end()) return found->second;
    if (bytes > heldBytes) {
      held.clear();
      bytes = 0;
    }
    const std::span<const int16> bookletItems = booklets->itemsOf(booklet);
    if (mixture) {
      working.listItemSet(items, booklet, bookletItems, key.excluded);
    } else if (atAbility) {
      working.computeSymmetricFunctionsAt(items, booklet, bookletItems, key.excluded,
                                          abilityOfIndex(variant));
    } else {
      working.computeSymmetricFunctions(items, booklet, bookletItems, key.excluded);
    }
    ItemSetTails& tails = held[key];
    for (int k = 1; k <= ncat; ++k) tails.categoryMax[k] = working.categoryMaxScore(k);
    if (!mixture) tails.set.copyTables(working);
    tails.scores.resize(static_cast<size_t>(working.itemSetMaxScore()) + 1);
    bytes += bytesOf(tails.set) + tails.scores.size() * sizeof(ScoreTail);
    return tails;
  }

  const ScoreTail& score(ItemSetTails& tails, int booklet, int variant, int s) {
    ScoreTail& score = tails.scores[static_cast<size_t>(s)];
    if (score.computed) return score;
    if (mixture) {
      // The vectors of the mixture over the group's distribution, as its tables take them.
      nodes->select(items, booklet, booklets->itemsOf(booklet), key.excluded, normalizers);
      nodes->mixScore(groups[static_cast<size_t>(variant)], ncat, tails.categoryMax, s,
                      expectations);
      const ScoreVectorMixture& mixed = nodes->mixture();
      work.vectors.clear();
      for (int32 j = 1; j <= mixed.vectorCount(); ++j) {
        work.vectors.emplace_back(mixed.vectorStatistic(j), mixed.vectorProbability(j));
      }
      profileTailOfVectors(work.vectors, score.tail);
    } else {
      expectedCategoryScores(tails.set, s, s, expectations);
    }
    const std::span<const double> row = expectations.expectedRow(s);
    score.expected.assign(row.begin(), row.end());
    if (!mixture) profileTailDistribution(tails.set, s, score.expected, work, score.tail);
    score.computed = true;
    bytes += (score.tail.level.size() * 2 + score.expected.size()) * sizeof(double);
    return score;
  }
};

PersonProfilePValues::PersonProfilePValues() : state_(std::make_unique<State>()) {}
PersonProfilePValues::~PersonProfilePValues() = default;

void PersonProfilePValues::startCategorization(const ItemTable& items, const BookletTable& booklets,
                                               int j, int ncat, int modelCode,
                                               Model2Expectations method,
                                               std::span<const GroupAbility> groups) {
  State& state = *state_;
  state.held.clear();
  state.bytes = 0;
  state.booklets = &booklets;
  state.ncat = ncat;
  state.atAbility = modelCode == 2 && method == Model2Expectations::warmGrid;
  state.mixture = modelCode == 2 && method == Model2Expectations::mixture;
  state.groups = groups;
  state.serves = ncat == 2 || ncat == 3;
  if (!state.serves) return;
  state.items = categorizationItems(items, j, ncat, modelCode);
  if (state.mixture) {
    state.normalizers = nodeLogNormalizers(state.items);
    // A fresh one: the nodes it holds are those of another categorization's items.
    state.nodes = std::make_unique<MixtureNodes>();
  }
}

bool PersonProfilePValues::serves() const { return state_->serves; }

PersonProfileP PersonProfilePValues::pValue(int booklet, std::span<const int16> excluded,
                                            int variant, int s, std::span<const int16> observed) {
  PersonProfileP result;
  State& state = *state_;
  if (!state.serves) return result;
  ItemSetTails& tails = state.itemSet(booklet, excluded, variant);
  const ScoreTail& score = state.score(tails, booklet, variant, s);
  const double q =
      profileStatistic(state.ncat, observed, score.expected,
                       std::span<const int16>(tails.categoryMax).first(state.ncat + 1));
  result.computed = true;
  result.statistic = q;
  result.p = score.tail.probabilityAtLeast(q);
  result.shareBelow = score.tail.shareBelow(personFitAlpha);
  return result;
}
