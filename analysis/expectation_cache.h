// The conditional tables of the item sets met in one categorization, kept so that persons who
// share an item set share its symmetric functions, and persons who also share the total score
// share that score's expected category scores, covariances, median statistic and type
// probabilities.
//
// The tables of a total score are computed for that score alone, when a person first needs them.
// The kernels compute every score independently of the other scores of a range, so the numbers
// are the same, bit for bit, as those of one computation over every score of the item set: what
// the cache holds changes the time a run takes, never its report.
//
// Memory is bounded, whatever the number of persons: at most `itemSets` item sets are held, and
// the tables of as many scores as fit in `scoreBytes`, which are taken once when the cache is
// made. Item sets are replaced by a segmented least-recently-used rule: a new item set enters on
// probation; its second use moves it to the protected segment (three quarters of the places),
// whose least recently used item set falls back to probation; when all places are taken, the
// least recently used item set on probation gives way. So the item sets that many persons share
// (a booklet without excluded items, or with one) are not driven out by a stream of item sets
// that few persons have (rare patterns of excluded items), as they would be under a plain
// least-recently-used rule. An unordered map finds the held item sets; each segment is a list
// in the order of last use.
//
// Under model code 2 the tables also depend on the ability at which they are taken, so an
// entry is an item set together with a variant, and the scores' tables stay inside the entry:
//   ability-zero  the variant is 0, the tables are those at ability 0 (as under model code 1);
//   warm-grid     the variant is the index of a grid point (conditional/ability_terms.h), the
//                 tables those at its ability;
//   mixture       the variant is the person's group, and a score's tables are those of the
//                 mixture over the group's fitted ability distribution given the score, from
//                 the item set's tables at the nodes of that distribution
//                 (analysis/mixture_nodes.h), held for the item set last asked for.
// Whatever the variant, the tables of an entry are a function of its key alone: every record
// that asks for them gets the same numbers, whichever record made them.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "analysis/item_set_key.h"
#include "analysis/mixture_nodes.h"
#include "analysis/model2_expectations.h"
#include "analysis/score_row.h"
#include "conditional/categorization_items.h"
#include "conditional/conditional_tables.h"
#include "conditional/score_vector_mixture.h"
#include "conditional/score_vectors.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

// Returns the items of categorization j with ncat categories as the kernels read them: each
// item's category in j, its discrimination index as its weight and, as the parameters of its
// response categories, their terms at ability 0 under model code 1 and otherwise their odds at
// ability 0 with the item's guessing parameter. Under model code 2 the items also carry their
// discrimination, guessing parameter and sums of step parameters, for their terms at any
// ability.
CategorizationItems categorizationItems(const ItemTable& items, int categorization, int ncat,
                                        int modelCode);

struct ExpectationCacheLimits {
  int32 itemSets = 1024;               // item sets held at most; 0: none, every one computed
  int64 scoreBytes = int64{16} << 20;  // room for the tables of the scores
};

// How the tables of model code 2 are taken (model code 1 ignores it).
struct AbilityTables {
  Model2Expectations method = Model2Expectations::abilityZero;
  std::span<const GroupAbility> groups;  // mixture: the groups' distributions [1..G]
};

class ExpectationCache {
 public:
  explicit ExpectationCache(const ExpectationCacheLimits& limits = {});
  ExpectationCache(const ExpectationCache&) = delete;
  ExpectationCache& operator=(const ExpectationCache&) = delete;
  ~ExpectationCache();

  // Makes room for lists of up to maxExcluded excluded items, and for item sets of at most
  // largestItemSetScore points, so that once every place is taken, selecting item sets allocates
  // nothing; takes the room for the tables of the scores, no more than such item sets can fill.
  // Without it, startCategorization takes the room the limits allow.
  void reserve(int maxExcluded, int largestItemSetScore = maxScoreTableScore);

  // Forgets every item set and serves, from now on, categorization `categorization` with `ncat`
  // (2 to 4) categories under `modelCode`, from the tables `items` (read here) and `booklets`
  // (which must stay alive and unchanged while the cache serves them), under model code 2 as
  // `ability` says (its groups must stay alive as well).
  void startCategorization(const ItemTable& items, const BookletTable& booklets, int categorization,
                           int ncat, int modelCode, const AbilityTables& ability = {});

  // Makes the item set of booklet `booklet` without the items `excluded` (any order, repeats
  // allowed), with `variant` (0; warm-grid: the grid index; mixture: the group), the current one
  // and returns its symmetric functions, computed unless held. Under mixture only their maxima
  // are computed (the tables are the nodes'). Excluded items outside the categorization do not
  // change the item set. Requires startCategorization. Throws JobError when the booklet does
  // not exist, and as SymmetricFunctionSet::computeSymmetricFunctions does.
  const SymmetricFunctionTables& select(int booklet, std::span<const int16> excluded,
                                        int variant = 0);

  // The items of the categorization served, as the kernels read them.
  const CategorizationItems& items() const { return items_; }

  // Returns the tables of total score s of the current item set, computed unless held.
  // Requires select() before and 0 <= s <= itemSetMaxScore of the current item set. Throws
  // JobError when the score vectors of s need more work space than can be had.
  ScoreTables scoreTables(int s);

  // Symmetric-function and score computations since the cache was made; under mixture the
  // symmetric functions are those of the item sets at the nodes.
  int64 itemSetComputations() const;
  int64 scoreComputations() const { return scoreComputations_; }

 private:
  // What the tables of an entry are.
  enum class Kind {
    given,    // the items' parameters as categorizationItems gives them (ability 0)
    atPoint,  // at the ability variant / pointsPerUnit_
    mixture,  // the mixture of the variant's group
  };

  // One held item set: its key, its symmetric functions and where the tables of its scores are.
  struct Entry {
    ItemSetKey key;
    SymmetricFunctionTables set;
    std::vector<int32> rowOf;  // [0..itemSetMaxScore]: row of the score's tables, or -1
    int32 rowsHeld = 0;
    bool isProtected = false;  // in protected_ rather than probation_
  };
  using Order = std::list<Entry>;

  void takeRows(int largestItemSetScore);
  void start(const ItemTable& items, const BookletTable& booklets, int categorization, int ncat,
             int modelCode, Kind kind, int pointsPerUnit);
  std::span<const int16> bookletItems(int booklet) const;
  void computeItemSet(int booklet);
  void touch(Order::iterator entry);
  Order::iterator takePlace();
  std::optional<Order::iterator> leastRecentlyUsed();
  void evict(Order::iterator entry);
  void releaseRows(Entry& entry);
  int32 takeFreeRow();
  std::span<double> rowAt(int32 row);
  ScoreTables rowTables(std::span<const double> row) const;
  void computeScore(const SymmetricFunctionTables& set, int s, std::span<double> row);
  void computeMixture(const SymmetricFunctionTables& set, int s);

  ExpectationCacheLimits limits_;
  int maxExcluded_ = 0;
  int largestItemSetScore_ = -1;  // when known: the most points of an item set

  // What is being served.
  CategorizationItems items_;
  const BookletTable* booklets_ = nullptr;
  Kind kind_ = Kind::given;
  int pointsPerUnit_ = 1;                 // atPoint
  std::span<const GroupAbility> groups_;  // mixture
  int ncat_ = 0;
  int pairCount_ = 0;
  int typeCount_ = 0;

  // The held item sets in their two segments, each most recently used first, and their index by
  // key; entries that hold no item set, kept with their storage for the next ones.
  Order probation_;
  Order protected_;
  Order spare_;
  using Index = std::unordered_map<ItemSetKey, Order::iterator, ItemSetKeyHash>;
  Index index_;
  std::vector<Index::node_type> spareNodes_;  // nodes of the index, kept with their storage
  int32 protectedPlaces_ = 0;
  Entry* current_ = nullptr;  // the current item set's entry; null when it is not held
  // The item set asked for last, and its symmetric functions (in an entry, or in working_).
  ItemSetKey key_;
  const SymmetricFunctionTables* currentSet_ = nullptr;

  // The score tables: rows of rowWidth_ doubles, laid out as E (0..ncat), W (0..pairCount), C,
  // P (0..profileTypeCount).
  std::vector<double> rows_;
  bool rowsTaken_ = false;
  int32 rowWidth_ = 0;
  int32 rowCount_ = 0;    // rows that fit for the categorization served
  int32 rowsHanded_ = 0;  // rows handed out at least once since startCategorization
  std::vector<int32> freeRows_;

  // The item set being computed, and the work of one score's computation.
  SymmetricFunctionSet working_;
  ScoreVectorWork work_;
  ConditionalTables scratch_;
  std::vector<double> single_;  // the row when the score's tables are not held

  // The groups' distributions on the nodes: the item set's tables there, and the items' log
  // normalizers at the nodes.
  std::unique_ptr<MixtureNodes> mixtureNodes_;
  std::vector<double> mixtureNormalizers_;
  int64 mixtureNodeComputations_ = 0;  // of the categorizations before

  int64 itemSetComputations_ = 0;
  int64 scoreComputations_ = 0;
};
