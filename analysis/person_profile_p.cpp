// The persons' exact p-values of the profile, from the tails of their item sets' total scores.
#include "analysis/person_profile_p.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "analysis/item_set_key.h"
#include "analysis/kernel_items.h"
#include "analysis/mixture_nodes.h"
#include "conditional/ability_terms.h"
#include "conditional/booklet_prefixes.h"
#include "conditional/categorization_items.h"
#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"
#include "conditional/profile_statistic.h"
#include "conditional/profile_tail.h"
#include "conditional/symmetric_functions.h"
#include "recordio/job_error.h"

namespace {

// Room for the held tails and symmetric functions; when it is full every one is let go, which
// costs their computation again but changes no value.
constexpr size_t heldBytes = size_t{8} << 20;

// Room for one booklet's recursion states, from which its item sets without a few items resume.
constexpr int64 prefixBytesPerBooklet = int64{256} << 10;

// One total score of an item set: its expectations E(s, 1..ncat), its score vectors and the
// share of a tail below personFitAlpha. Only the booklets' item sets hold their vectors, a
// booklet without one item its share alone; the item sets without more items are not held:
// most are one person's, and their one p-value needs nothing kept.
struct ScoreTail {
  bool computed = false;
  std::vector<double> expected;
  ScoreVectorStatistics vectors;
  double shareBelow = 0.0;
  // The tails of the statistics asked for so far, by statistic: persons of the same booklet
  // and score share their few profiles.
  std::vector<std::pair<double, double>> known;
};

// An item set with its variant: its largest category scores, its symmetric functions (at a
// single ability; the mixture's nodes are held apart) and the tails of its scores.
struct ItemSetTails {
  std::array<int16, categoryArraySize> categoryMax{};  // [1..ncat]
  SymmetricFunctionTables set;
  std::vector<ScoreTail> scores;  // [0..itemSetMaxScore], a booklet's
  // A booklet without one item: the share of each score [0..itemSetMaxScore], once computed.
  std::vector<double> shares;
  std::vector<unsigned char> shareComputed;
};

// Room for an engine's tails of the statistics met in the shared scores.
constexpr size_t knownBytes = size_t{1} << 20;

size_t bytesOf(const SymmetricFunctionTables& set) {
  size_t entries = set.gammaAll().size();
  for (int k = 1; k <= set.ncat(); ++k) entries += set.gammaIn(k).size() + set.gammaOut(k).size();
  return entries * (sizeof(double) + sizeof(int32)) + sizeof(ItemSetTails);
}

// A total score of a shared item set, never changed once shared.
struct SharedScore {
  std::vector<double> expected;
  ScoreVectorStatistics vectors;
  double shareBelow = 0.0;
};

struct SharedItemSet {
  std::array<int16, categoryArraySize> categoryMax{};  // [1..ncat]
  SymmetricFunctionTables set;
  std::vector<std::unique_ptr<const SharedScore>> scores;  // [0..itemSetMaxScore], null: not yet
};

}  // namespace

// Each booklet's item set (with its variant) and each of its scores is computed by the first
// engine that needs it and then read by every engine; nothing is let go before the
// categorization ends, so what an engine was given stays in place.
struct SharedBookletTails {
  std::mutex mutex;
  std::unordered_map<ItemSetKey, std::unique_ptr<SharedItemSet>, ItemSetKeyHash> sets;
  size_t bytes = 0;  // guarded by mutex, as the sets and their scores
  size_t room = 0;   // beyond it nothing more is shared

  void clear() {
    sets.clear();
    bytes = 0;
  }
};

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
  std::vector<std::unique_ptr<BookletPrefixes>> prefixes;  // [1..B], made when first needed
  ConditionalTables expectations;
  std::vector<std::pair<double, double>> work;
  std::vector<double> onceExpected;   // E(s, 1..ncat) of a score met once
  ScoreVectorStatistics onceVectors;  // and its vectors
  ItemSetKey key;
  // The booklets' item sets, and apart from them those of a booklet without one item, each
  // within its room.
  struct Held {
    std::unordered_map<ItemSetKey, ItemSetTails, ItemSetKeyHash> sets;
    size_t bytes = 0;
    void clear() {
      sets.clear();
      bytes = 0;
    }
  };
  Held wholeBooklets;
  Held singles;
  // The pool's booklets' item sets, when shared; the tails met in their scores, by score.
  SharedBookletTails* shared = nullptr;
  std::unordered_map<const SharedScore*, std::vector<std::pair<double, double>>> sharedKnown;
  size_t knownHeld = 0;

  // The held item set of the key (a booklet without excluded items, or without one), computed
  // when not held.
  ItemSetTails& itemSet(int booklet, int variant) {
    Held& held = key.excluded.empty() ? wholeBooklets : singles;
    if (const auto found = held.sets.find(key); found != held.sets.end()) return found->second;
    if (held.bytes > heldBytes) held.clear();
    size_t& bytes = held.bytes;
    computeWorking(booklet, variant);
    ItemSetTails& tails = held.sets[key];
    for (int k = 1; k <= ncat; ++k) tails.categoryMax[k] = working.categoryMaxScore(k);
    if (!mixture) tails.set.copyTables(working);
    const size_t scores = static_cast<size_t>(working.itemSetMaxScore()) + 1;
    if (key.excluded.empty()) {
      tails.scores.resize(scores);
      bytes += tails.scores.size() * sizeof(ScoreTail);
    } else {
      tails.shares.resize(scores);
      tails.shareComputed.assign(scores, 0);
      bytes += scores * (sizeof(double) + 1);
    }
    bytes += bytesOf(tails.set);
    return tails;
  }

  // The item set of the key in `working`: its symmetric functions at the variant's ability, or
  // under the mixture its lists alone (the nodes hold the tables).
  void computeWorking(int booklet, int variant) {
    const std::span<const int16> bookletItems = booklets->itemsOf(booklet);
    if (mixture) {
      working.listItemSet(items, booklet, bookletItems, key.excluded);
    } else if (atAbility) {
      working.computeSymmetricFunctionsAt(items, booklet, bookletItems, key.excluded,
                                          abilityOfIndex(variant));
    } else if (const BookletPrefixes* resume = key.excluded.empty() ? nullptr : prefixesOf(booklet);
               resume != nullptr) {
      working.computeSymmetricFunctions(items, booklet, bookletItems, key.excluded, *resume);
    } else {
      working.computeSymmetricFunctions(items, booklet, bookletItems, key.excluded);
    }
  }

  // The booklet's recursion states (model code 1 and ability zero), made the first time; null
  // when the booklet fails the kernels' checks.
  const BookletPrefixes* prefixesOf(int booklet) {
    if (prefixes.size() <= static_cast<size_t>(booklet)) prefixes.resize(booklet + 1);
    std::unique_ptr<BookletPrefixes>& slot = prefixes[static_cast<size_t>(booklet)];
    if (slot == nullptr) {
      slot = std::make_unique<BookletPrefixes>();
      SymmetricFunctionSet set;
      try {
        set.computeBookletPrefixes(items, booklet, booklets->itemsOf(booklet),
                                   prefixBytesPerBooklet, *slot);
      } catch (const JobError&) {
        // The item sets of the booklet are computed in full, and fail there as they must.
      }
    }
    return slot->holdsBooklet() ? slot.get() : nullptr;
  }

  // The vectors of total score s of the item set (and variant) into `out`, against the
  // expectations put in `expected`.
  void vectorsOf(const SymmetricFunctionTables& set, std::span<const int16> categoryMax,
                 int booklet, int variant, int s, std::vector<double>& expected,
                 ScoreVectorStatistics& out) {
    if (mixture) {
      // The vectors of the mixture over the group's distribution, as its tables take them.
      nodes->select(items, booklet, booklets->itemsOf(booklet), key.excluded, normalizers);
      nodes->mixScore(groups[static_cast<size_t>(variant)], ncat, categoryMax, s, expectations);
      const ScoreVectorMixture& mixed = nodes->mixture();
      work.clear();
      for (int32 j = 1; j <= mixed.vectorCount(); ++j) {
        work.emplace_back(mixed.vectorStatistic(j), mixed.vectorProbability(j));
      }
      takeScoreVectors(work, out);
      const std::span<const double> row = expectations.expectedRow(s);
      expected.assign(row.begin(), row.end());
      return;
    }
    expectedCategoryScores(set, s, s, expectations);
    const std::span<const double> row = expectations.expectedRow(s);
    expected.assign(row.begin(), row.end());
    scoreVectorStatistics(set, s, expected, out);
  }

  // The tail of statistic q in `score`, as tailProbability gives it, taken from those known.
  double tailOf(ScoreTail& score, double q) {
    const auto at = std::lower_bound(score.known.begin(), score.known.end(), q,
                                     [](const auto& known, double x) { return known.first < x; });
    if (at != score.known.end() && at->first == q) return at->second;
    const double p = tailProbability(score.vectors, q);
    // NaN is not ordered: computed each time (it is the whole score's, so rare).
    if (q == q) score.known.insert(at, {q, p});
    return p;
  }

  // The shared item set of the key, computed and shared when not yet; null when the room is
  // full.
  SharedItemSet* sharedItemSet(int booklet, int variant) {
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (const auto found = shared->sets.find(key); found != shared->sets.end()) {
        return found->second.get();
      }
      if (shared->bytes > shared->room) return nullptr;
    }
    auto made = std::make_unique<SharedItemSet>();
    computeWorking(booklet, variant);
    for (int k = 1; k <= ncat; ++k) made->categoryMax[k] = working.categoryMaxScore(k);
    if (!mixture) made->set.copyTables(working);
    made->scores.resize(static_cast<size_t>(working.itemSetMaxScore()) + 1);
    const size_t bytes = bytesOf(made->set) + made->scores.size() * sizeof(made->scores[0]);
    const std::lock_guard<std::mutex> lock(shared->mutex);
    const auto [at, added] = shared->sets.try_emplace(key, std::move(made));
    if (added) shared->bytes += bytes;
    return at->second.get();
  }

  // Score s of a shared item set, computed and shared when not yet; when the room is full, in
  // onceShared until the next call.
  const SharedScore& sharedScore(SharedItemSet& tails, int booklet, int variant, int s) {
    std::unique_ptr<const SharedScore>& slot = tails.scores[static_cast<size_t>(s)];
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (slot != nullptr) return *slot;
    }
    auto made = std::make_unique<SharedScore>();
    const std::span<const int16> maxima =
        std::span<const int16>(tails.categoryMax).first(static_cast<size_t>(ncat) + 1);
    vectorsOf(tails.set, maxima, booklet, variant, s, made->expected, made->vectors);
    made->shareBelow = ::shareBelow(made->vectors, personFitAlpha);
    const size_t bytes = made->vectors.vectors.size() * sizeof(std::pair<double, double>) +
                         made->expected.size() * sizeof(double) + sizeof(SharedScore);
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (slot == nullptr && shared->bytes <= shared->room) {
      slot = std::move(made);
      shared->bytes += bytes;
    }
    if (slot != nullptr) return *slot;
    onceShared = std::move(made);
    return *onceShared;
  }
  std::unique_ptr<const SharedScore> onceShared;

  // The tail of statistic q in a shared score, as tailProbability gives it, taken from those
  // this engine met.
  double sharedTailOf(const SharedScore& score, double q) {
    if (q != q) return tailProbability(score.vectors, q);
    if (knownHeld > knownBytes) {
      sharedKnown.clear();
      knownHeld = 0;
    }
    std::vector<std::pair<double, double>>& met = sharedKnown[&score];
    const auto at = std::lower_bound(met.begin(), met.end(), q,
                                     [](const auto& known, double x) { return known.first < x; });
    if (at != met.end() && at->first == q) return at->second;
    const double p = tailProbability(score.vectors, q);
    met.insert(at, {q, p});
    knownHeld += sizeof(std::pair<double, double>) + (met.size() == 1 ? 64 : 0);
    return p;
  }

  ScoreTail& score(ItemSetTails& tails, int booklet, int variant, int s) {
    ScoreTail& score = tails.scores[static_cast<size_t>(s)];
    if (score.computed) return score;
    vectorsOf(tails.set, tails.categoryMax, booklet, variant, s, score.expected, score.vectors);
    score.shareBelow = ::shareBelow(score.vectors, personFitAlpha);
    score.computed = true;
    wholeBooklets.bytes += score.vectors.vectors.size() * sizeof(std::pair<double, double>) +
                           score.expected.size() * sizeof(double);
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
  state.wholeBooklets.clear();
  state.singles.clear();
  state.prefixes.clear();
  state.sharedKnown.clear();
  state.knownHeld = 0;
  state.onceShared.reset();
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

void PersonProfilePValues::share(SharedBookletTails* shared) { state_->shared = shared; }

PersonProfilePool::PersonProfilePool(size_t sharedRoom)
    : shared_(std::make_unique<SharedBookletTails>()) {
  shared_->room = sharedRoom;
}
PersonProfilePool::~PersonProfilePool() = default;

PersonProfileP PersonProfilePValues::pValue(int booklet, std::span<const int16> excluded,
                                            int variant, int s, std::span<const int16> observed) {
  PersonProfileP result;
  State& state = *state_;
  if (!state.serves) return result;
  result.computed = true;
  state.key.assign(state.items, booklet, excluded, variant);
  if (state.key.excluded.size() == 1) {
    // A booklet without one item: its symmetric functions, expectations and shares are held,
    // its vectors (too many for all its scores) made again for every person.
    ItemSetTails& tails = state.itemSet(booklet, variant);
    const size_t at = static_cast<size_t>(s);
    const std::span<const int16> maxima =
        std::span<const int16>(tails.categoryMax).first(state.ncat + 1);
    state.vectorsOf(tails.set, maxima, booklet, variant, s, state.onceExpected, state.onceVectors);
    result.statistic = profileStatistic(state.ncat, observed, state.onceExpected, maxima);
    result.p = tailProbability(state.onceVectors, result.statistic);
    if (tails.shareComputed[at] == 0) {
      tails.shares[at] = shareBelow(state.onceVectors, personFitAlpha);
      tails.shareComputed[at] = 1;
    }
    result.shareBelow = tails.shares[at];
    return result;
  }
  SharedItemSet* shared = nullptr;
  if (state.key.excluded.empty() && state.shared != nullptr) {
    shared = state.sharedItemSet(booklet, variant);
    if (shared != nullptr) {
      const SharedScore& score = state.sharedScore(*shared, booklet, variant, s);
      const std::span<const int16> maxima =
          std::span<const int16>(shared->categoryMax).first(state.ncat + 1);
      result.statistic = profileStatistic(state.ncat, observed, score.expected, maxima);
      // A score beyond the room is this call's alone: its address says nothing of the next.
      result.p = &score == state.onceShared.get() ? tailProbability(score.vectors, result.statistic)
                                                  : state.sharedTailOf(score, result.statistic);
      result.shareBelow = score.shareBelow;
      return result;
    }
  }
  if (!state.key.excluded.empty() || state.shared != nullptr) {
    // A booklet without some items, most often one person's, or a booklet beyond the shared
    // room: this p-value alone, nothing held.
    state.computeWorking(booklet, variant);
    std::array<int16, categoryArraySize> categoryMax{};
    for (int k = 1; k <= state.ncat; ++k) categoryMax[k] = state.working.categoryMaxScore(k);
    const std::span<const int16> maxima = std::span<const int16>(categoryMax).first(state.ncat + 1);
    state.vectorsOf(state.working, maxima, booklet, variant, s, state.onceExpected,
                    state.onceVectors);
    result.statistic = profileStatistic(state.ncat, observed, state.onceExpected, maxima);
    result.p = tailProbability(state.onceVectors, result.statistic);
    result.shareBelow = shareBelow(state.onceVectors, personFitAlpha);
    return result;
  }
  ItemSetTails& tails = state.itemSet(booklet, variant);
  ScoreTail& score = state.score(tails, booklet, variant, s);
  const std::span<const int16> maxima =
      std::span<const int16>(tails.categoryMax).first(state.ncat + 1);
  result.statistic = profileStatistic(state.ncat, observed, score.expected, maxima);
  result.p = state.tailOf(score, result.statistic);
  result.shareBelow = score.shareBelow;
  return result;
}

void PersonProfilePool::startCategorization(const ItemTable& items, const BookletTable& booklets,
                                            int j, int ncat, int modelCode,
                                            Model2Expectations method,
                                            std::span<const GroupAbility> groups) {
  served_ = Served{&items, &booklets, j, ncat, modelCode, method, groups};
  serves_ = ncat == 2 || ncat == 3;
  shared_->clear();
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::unique_ptr<PersonProfilePValues>& engine : free_) {
    engine->startCategorization(items, booklets, j, ncat, modelCode, method, groups);
  }
}

PersonProfilePool::Lease PersonProfilePool::lease() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<PersonProfilePValues> engine = std::move(free_.back());
      free_.pop_back();
      return Lease(*this, std::move(engine));
    }
  }
  auto engine = std::make_unique<PersonProfilePValues>();
  engine->share(shared_.get());
  engine->startCategorization(*served_.items, *served_.booklets, served_.j, served_.ncat,
                              served_.modelCode, served_.method, served_.groups);
  return Lease(*this, std::move(engine));
}

void PersonProfilePool::giveBack(std::unique_ptr<PersonProfilePValues> engine) {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(engine));
}
