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
// (a booklet without excluded items) are not driven out by a stream of item sets that few
// persons have (rare patterns of excluded items).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "conditional/categorization_items.h"
#include "conditional/conditional_tables.h"
#include "conditional/score_vectors.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

// Returns the items of categorization j with ncat categories as the kernels read them: each
// item's category in j, its discrimination index as its weight and, as the parameters of its
// response categories, their terms at ability 0 under model code 1 and otherwise their odds at
// ability 0 with the item's guessing parameter.
CategorizationItems categorizationItems(const ItemTable& items, int categorization, int ncat,
                                        int modelCode);

struct ExpectationCacheLimits {
  int32 itemSets = 1024;               // item sets held at most (at least 1)
  int64 scoreBytes = int64{16} << 20;  // room for the tables of the scores
};

// The tables of one total score s of one item set. The spans are indexed from 1 (entry 0 is
// unused) and stay valid until the next select() or scoreTables() of the cache.
struct ScoreTables {
  std::span<const double> expected;         // E(s, 1..ncat); -1 where s cannot be produced
  std::span<const double> covariance;       // W(1..pairCount, s)
  std::span<const double> typeProbability;  // P(s, 1..profileTypeCount); entry 0 only for
                                            // four categories
  double median = 0.0;                      // C(s); NaN when s has none, and for four categories
};

class ExpectationCache {
 public:
  explicit ExpectationCache(const ExpectationCacheLimits& limits = {});
  ExpectationCache(const ExpectationCache&) = delete;
  ExpectationCache& operator=(const ExpectationCache&) = delete;
  ~ExpectationCache();

  // Makes room for lists of up to maxExcluded excluded items, so that selecting item sets
  // allocates nothing, and takes the room for the tables of the scores, no more than item sets
  // of at most largestItemSetScore points can fill. Without it, startCategorization takes the
  // room the limits allow.
  void reserve(int maxExcluded, int largestItemSetScore = maxScoreTableScore);

  // Forgets every item set and serves, from now on, categorization `categorization` with `ncat`
  // (2 to 4) categories under `modelCode`, from the tables `items` (read here) and `booklets`
  // (which must stay alive and unchanged while the cache serves them).
  void startCategorization(const ItemTable& items, const BookletTable& booklets, int categorization,
                           int ncat, int modelCode);

  // When false, nothing is kept from one request to the next: every select() computes the
  // symmetric functions and every scoreTables() the score's tables. True at first.
  void setReuse(bool reuse) { reuse_ = reuse; }

  // Makes the item set of booklet `booklet` without the items `excluded` (any order, repeats
  // allowed) the current one and returns its symmetric functions, computed unless held.
  // Excluded items outside the categorization do not change the item set. Requires
  // startCategorization. Throws JobError when the booklet does not exist, and as
  // SymmetricFunctionSet::computeSymmetricFunctions does.
  const SymmetricFunctionTables& select(int booklet, std::span<const int16> excluded);

  // Returns the tables of total score s of the current item set, computed unless held.
  // Requires select() before and 0 <= s <= itemSetMaxScore of the current item set. Throws
  // JobError when the score vectors of s need more work space than can be had.
  ScoreTables scoreTables(int s);

  // Symmetric-function and score computations since the cache was made.
  int64 itemSetComputations() const { return itemSetComputations_; }
  int64 scoreComputations() const { return scoreComputations_; }
  // Work space of the score vectors (grows by doubling, never shrinks).
  int32 workSpaceSize() const { return work_.workSpaceSize(); }

 private:
  struct Entry;
  enum class Segment : std::uint8_t { none, probation, protectedSet };
  struct List {
    int32 head = -1;  // most recently used
    int32 tail = -1;  // least recently used
    int32 size = 0;
  };

  void takeRows(int largestItemSetScore);
  std::span<const int16> bookletItems(int booklet) const;
  void normalizeKey(int booklet, std::span<const int16> excluded);
  int32 find(std::uint64_t hash) const;
  void insertIntoIndex(int32 entry);
  void removeFromIndex(int32 entry);
  void link(List& list, int32 entry);
  void unlink(List& list, int32 entry);
  void touch(int32 entry);
  int32 takeFreeEntry();
  void evict(int32 entry);
  void releaseRows(Entry& entry);
  int32 takeFreeRow();
  ScoreTables rowTables(int32 row) const;
  void computeScore(Entry& entry, int s, double* row);

  ExpectationCacheLimits limits_;
  bool reuse_ = true;
  int maxExcluded_ = 0;
  int largestItemSetScore_ = -1;  // when known: the most points of an item set

  // What is being served.
  CategorizationItems items_;
  const BookletTable* booklets_ = nullptr;
  int ncat_ = 0;
  int pairCount_ = 0;
  int typeCount_ = 0;

  // The item sets: entries, a hash index of them (open addressing, linear probing) and the two
  // segments of the replacement rule.
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<int32> freeEntries_;
  std::vector<int32> index_;  // entry number or -1; size a power of 2
  List probation_;
  List protected_;
  int32 current_ = -1;

  // The normalized key of the item set asked for last: booklet and the sorted distinct
  // excluded items inside the categorization.
  int16 keyBooklet_ = 0;
  std::vector<int16> key_;
  std::uint64_t keyHash_ = 0;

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
  std::vector<double> single_;  // the row when nothing is kept

  int64 itemSetComputations_ = 0;
  int64 scoreComputations_ = 0;
};
