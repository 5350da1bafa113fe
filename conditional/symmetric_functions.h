// The elementary symmetric functions of a person's item set and, from them, the expected score
// of each category of a categorization given the total score.
//
// Conventions. An item has an integer weight w and m response categories above zero with
// parameters pi(1..m); a response in category x adds w*x to the total score and the factor
// pi(x) to the probability (category 0 adds nothing and the factor 1). The symmetric function of
// order s of a list of items, gamma(s), is the sum over all response vectors of the listed items
// with total score s of the product of their factors; its table runs over s = 0..max, where max,
// the sum of w*m over the list, is the largest total score the list can give. Given the total
// score s on the item set, the scores v(1..ncat) in the categories have the probability
// gammaIn(1)(v(1)) * ... * gammaIn(ncat)(v(ncat)) / gammaAll(s).
//
// The item set is the person's booklet in booklet order, without the excluded items and without
// the items outside the categorization. For each category k it is split into in(k), the items
// of k, and out(k), all the others, both in item-set order; their maxima are categoryMaxScore(k)
// and outsideMaxScore(k) = itemSetMaxScore - categoryMaxScore(k).
//
// Range. The tables are plain products and sums in doubles as long as every value and every
// product of values met on the way stays well inside the normal range of doubles, which holds
// for ordinary item sets. Long item sets (a few hundred easy or hard items already) would leave
// it; their tables carry a binary exponent beside each entry instead, gamma(s) = mantissa(s) *
// 2^exponent(s), and every product and sum is formed from the mantissas in the same order with
// the exponents added exactly. Scaling by powers of two is exact, so wherever the plain
// computation stays normal both give the same bits; where it would overflow or underflow the
// scaled one goes on with full precision. The expected scores and the score-vector
// probabilities are ratios of such products with the same total exponent above and below, so
// they come out as ordinary doubles.
//
// With four categories the item set is also split into the six unions of two categories and the
// rest (categoryPairs below): the scores of two categories together and of the other two have
// the probability gammaPair(p)(u) * gammaPair(q)(s - u) / gammaAll(s), from which the
// covariances of the category scores follow in a few sums per score
// (four_category_covariances.h).
//
// Every table lives in SymmetricFunctionTables (which SymmetricFunctionSet computes, and a copy
// can keep) and is read only through its accessors, by the expected scores below and by the
// score-vector distribution.
//
// By concern: the item lists (item_list.h), the recursions over a list
// (symmetric_recursions.h), the item set with its category lists and tables (here and
// symmetric_functions.cpp), the booklets' recursion states and the item sets resumed from them
// (booklet_prefixes.h and .cpp), and the expected scores (declared here, expected_scores.cpp).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "conditional/categorization_items.h"
#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"
#include "conditional/item_list.h"
#include "conditional/symmetric_recursions.h"
#include "recordio/fixed_width.h"

class BookletPrefixes;  // conditional/booklet_prefixes.h

// Largest total score an item set may reach: its tables run over the scores 0..maxItemSetScore.
inline constexpr int maxItemSetScore = 16383;

// The unions of two of four categories, numbered 0..5 so that 2j and 2j + 1 are complementary:
// {1,2} and {3,4}, {1,3} and {2,4}, {1,4} and {2,3}.
inline constexpr int categoryPairCount = 6;
inline constexpr std::array<std::array<int, 2>, categoryPairCount> categoryPairs = {
    {{1, 2}, {3, 4}, {1, 3}, {2, 4}, {1, 4}, {2, 3}}};

// When SymmetricFunctionSet scales its tables: when the parameters need it (the program's
// choice); always (to compare the two arithmetics on ordinary item sets; unscalable parameters
// still stay plain); or never (the plain computation, whatever it gives).
enum class Scaling { whenNeeded, always, never };

// The symmetric-function tables of one item set and the maxima they run over: everything the
// expected scores and the score-vector distribution read. A copy keeps the results of a
// computation apart from the lists it was made from (which SymmetricFunctionSet reuses for the
// next item set).
class SymmetricFunctionTables {
 public:
  // Whether the tables are scaled.
  bool scaled() const { return gammaAll_.scaled; }

  int ncat() const { return ncat_; }
  int16 itemSetMaxScore() const { return itemSetMax_; }
  int16 categoryMaxScore(int k) const { return categoryMax_[k]; }
  int16 outsideMaxScore(int k) const { return outsideMax_[k]; }
  // categoryMaxScore(1..ncat) at entries 1..ncat; entry 0 is unused.
  std::span<const int16> categoryMaxScores() const {
    return std::span<const int16>(categoryMax_).first(ncat_ + 1);
  }

  // gamma(0..max) of the item set, of in(k) and of out(k); all plain or all scaled.
  const GammaTable& gammaAll() const { return gammaAll_; }
  const GammaTable& gammaIn(int k) const { return gammaIn_[k]; }
  const GammaTable& gammaOut(int k) const { return gammaOut_[k]; }
  // Four categories with the outside tables: gamma(0..max) of the items of the categories of
  // categoryPairs[p], p = 0..5, and the largest score they can give.
  bool hasPairTables() const { return ncat_ == maxCategories && hasOutside_ && hasTables_; }
  const GammaTable& gammaPair(int p) const { return gammaPair_[p]; }
  int16 pairMaxScore(int p) const {
    return static_cast<int16>(categoryMax_[categoryPairs[p][0]] +
                              categoryMax_[categoryPairs[p][1]]);
  }

  // Model code 2 at an ability (computeSymmetricFunctionsAt): the ability θ, the item set's
  // mean discrimination ā whose factor exp(ā s θ) the tables leave out, and (when it was given
  // the items' normalizers) the logarithm of the product of the items' normalizers at θ. The
  // probability of total score s at θ is then gammaAll(s) exp(ā s θ) / exp(logNormalizer()).
  // All 0 for tables not taken at an ability.
  bool atAbility() const { return atAbility_; }
  double ability() const { return ability_; }
  double meanDiscrimination() const { return meanDiscrimination_; }
  double logNormalizer() const { return logNormalizer_; }

  // The score category k (1..ncat) must have at total score s: the one score v of the category
  // for which both gammaIn(k)(v) and gammaOut(k)(s - v) are above 0, or -1 when s can split
  // between the category and the rest in more ways than one, or in none. The test is exact:
  // with parameters above 0 an entry is above 0 exactly when some response pattern gives its
  // score (the plain tables stay far from underflow, the scaled ones keep the exponent apart),
  // so this is the support the weights and response categories give, and a parameter of 0
  // takes its scores out of it as it takes their probability. Requires the outside tables.
  int fixedCategoryScore(int k, int s) const;

  // Whether the tables hold gammaOut (see SymmetricFunctionSet::setOutsideTables), and whether
  // they hold any table at all (not after SymmetricFunctionSet::listItemSet).
  bool hasOutsideTables() const { return hasOutside_; }
  bool hasTables() const { return hasTables_; }
  // Whether the tables hold gammaIn (not after a computation of gammaAll alone, see
  // SymmetricFunctionSet::setTotalScoreOnly).
  bool hasCategoryTables() const { return hasTables_ && hasCategories_; }

  // Makes this a copy of `other`'s tables, reusing the storage held; a plain table's unused
  // exponents are not copied.
  void copyTables(const SymmetricFunctionTables& other);
  // Makes room for the plain tables of item sets of up to maxScore points, so that copying
  // such tables allocates nothing; for gammaOut only with `outside`. gammaPair, which only
  // four categories have and each of which holds part of the item set, is left to grow to the
  // sizes met on the first copies: room for every table at the full size would cost more than
  // half as much again as all the others.
  void reserve(int maxScore, bool outside = true);

 protected:
  int ncat_ = 0;
  int16 itemSetMax_ = 0;
  std::array<int16, categoryArraySize> categoryMax_{};  // [1..ncat]
  std::array<int16, categoryArraySize> outsideMax_{};   // [1..ncat]
  GammaTable gammaAll_;
  std::array<GammaTable, categoryArraySize> gammaIn_;    // [1..ncat]
  std::array<GammaTable, categoryArraySize> gammaOut_;   // [1..ncat]
  std::array<GammaTable, categoryPairCount> gammaPair_;  // four categories, with gammaOut
  bool atAbility_ = false;
  double ability_ = 0.0;
  double meanDiscrimination_ = 0.0;
  double logNormalizer_ = 0.0;
  bool hasOutside_ = true;
  bool hasTables_ = true;
  bool hasCategories_ = true;
};

// The item set of one person for one categorization, its category lists and all their
// symmetric-function tables. The vectors are reused from one computation to the next.
class SymmetricFunctionSet : public SymmetricFunctionTables {
 public:
  // Builds the item set and its category lists from the items of booklet `booklet`,
  // `bookletItems` in booklet order, without the items in `excludedItems` (the person's
  // excluded items, any order) and without the items outside the categorization of `items`,
  // and computes gammaAll, gammaIn(1..ncat), gammaOut(1..ncat) and, with four categories,
  // gammaPair(0..5) from the items' parameters.
  // Requires every item of `bookletItems` to be one of `items`. Throws KernelFailure when ncat is
  // not 2 to 4, an item of the item set has a negative weight, or the item set could give a
  // score above maxItemSetScore.
  void computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                 std::span<const int16> bookletItems,
                                 std::span<const int16> excludedItems);

  // The same, resumed from the prefixes of the same booklet and items (computed by
  // computeBookletPrefixes with the same outside tables): every list is copied up to the first
  // item of `excludedItems` inside the categorization and every table resumed from the last
  // checkpoint before it, to the same bits as the computation above. When the item set's
  // tables are not scaled as the prefixes are, or the prefixes are of another booklet, it is
  // the computation above.
  void computeSymmetricFunctions(const CategorizationItems& items, int booklet,
                                 std::span<const int16> bookletItems,
                                 std::span<const int16> excludedItems,
                                 const BookletPrefixes& prefixes);

  // Computes the tables of booklet `booklet` without excluded items, as
  // computeSymmetricFunctions does, and makes `prefixes` hold its lists and their recursion
  // states at checkpoints every so many booklet positions, the fewest positions apart whose
  // states take at most `maxBytes`. Throws as computeSymmetricFunctions does; `prefixes` then
  // holds no booklet.
  void computeBookletPrefixes(const CategorizationItems& items, int booklet,
                              std::span<const int16> bookletItems, int64 maxBytes,
                              BookletPrefixes& prefixes);

  // The same with every item's parameters its model-2 terms at ability `theta`
  // (conditional/ability_terms.h), divided by exp(ā w k θ) with ā the mean discrimination of
  // the items of the item set that have response categories above zero (0 when none has).
  // `itemLogNormalizers`, when given, holds logNormalizer at θ of every item [1..I]; their sum
  // over the item set, in booklet order, becomes logNormalizer(). Requires
  // items.hasAbilityValues(); throws as computeSymmetricFunctions does.
  void computeSymmetricFunctionsAt(const CategorizationItems& items, int booklet,
                                   std::span<const int16> bookletItems,
                                   std::span<const int16> excludedItems, double theta,
                                   std::span<const double> itemLogNormalizers = {});

  // Builds the item set, its category lists and their maxima as computeSymmetricFunctions
  // does, and computes no table (hasTables() is false, every table empty): for the callers that
  // need only the maxima.
  void listItemSet(const CategorizationItems& items, int booklet,
                   std::span<const int16> bookletItems, std::span<const int16> excludedItems);

  // Sets when the tables of the next computations are scaled (whenNeeded at first).
  void setScaling(Scaling scaling) { scaling_ = scaling; }
  // Sets whether the next computations fill gammaOut and, with four categories, gammaPair
  // (true at first). Without them the tables serve the score-vector probabilities of every
  // category's own items, not the expected scores of expectedCategoryScores nor the
  // covariances of conditionalProfileDistribution, and the lists outside the categories stay
  // empty.
  void setOutsideTables(bool outside) { outsideTables_ = outside; }
  bool fillsOutsideTables() const { return outsideTables_; }
  // Sets whether the next computations fill gammaAll alone (false at first): the same recursion
  // over the same list, so the same bits of gammaAll, for the callers that need only P(s) at an
  // ability. Every other table is then empty (hasCategoryTables() is false); the lists and the
  // maxima are built as ever.
  void setTotalScoreOnly(bool only) { totalScoreOnly_ = only; }

  const ItemList& itemSet() const { return itemSet_; }
  const ItemList& inside(int k) const { return inside_[k]; }
  const ItemList& outside(int k) const { return outside_[k]; }
  // The items of the categories of categoryPairs[p] (four categories with gammaPair).
  const ItemList& pairItems(int p) const { return pairItems_[p]; }

 private:
  // Builds the lists from the items, with each item's parameters as `parametersOf(item)` gives
  // them.
  template <class Parameters>
  void buildLists(const CategorizationItems& items, int booklet,
                  std::span<const int16> bookletItems, std::span<const int16> excludedItems,
                  Parameters parametersOf);
  // The parts of buildLists: empties the lists for `items`' categories (throwing when there
  // are not 2 to 4); appends the items of `bookletItems` from position `from` on, calling
  // `atPosition(p)` before position p and after the last; sets the maxima.
  void startLists(const CategorizationItems& items);
  template <class Parameters, class AtPosition>
  void appendItems(const CategorizationItems& items, int booklet,
                   std::span<const int16> bookletItems, size_t from,
                   std::span<const int16> excludedItems, Parameters parametersOf,
                   AtPosition atPosition);
  void finishLists();
  // The lists and tables by number (booklet_prefixes.h).
  ItemList& listAt(int list);
  GammaTable& tableAt(int list);
  // Whether the tables of the item set listed are scaled.
  bool scalesTables() const;
  // Fills every table from the lists, resumed from `start` [listSlotCount] when given (states
  // without mantissas run from the start), and records each list's states in `capture` when
  // given.
  void fillTables(const RecursionState* start = nullptr, BookletPrefixes* capture = nullptr);
  // Fills the table of list `list` from the list, scaled or plain as `scaled` says.
  void fillTable(int list, bool scaled, const RecursionState* start, BookletPrefixes* capture);

  Scaling scaling_ = Scaling::whenNeeded;
  bool outsideTables_ = true;
  bool totalScoreOnly_ = false;
  std::vector<double> terms_;  // one item's terms at an ability
  ItemList itemSet_;
  std::array<ItemList, categoryArraySize> inside_;   // [1..ncat]
  std::array<ItemList, categoryArraySize> outside_;  // [1..ncat]
  std::array<ItemList, categoryPairCount> pairItems_;

  // The buffers the recursions alternate with.
  std::vector<double> recursionBuffer_;
  ScaledRecursionWork scaledWork_;
};

// Reshapes `tables` for the scores lo..hi (nothing when lo > hi) and the categories of `set`,
// and fills E(s, k): the sum over the scores v that category k can take at total score s, in
// increasing v, of v * gammaIn(k)(v) * gammaOut(k)(s - v) / gammaAll(s), each term divided before
// it is added; -1.0 where gammaAll(s) <= 0 (a score the item set cannot produce, including every
// s outside 0..itemSetMaxScore). Where s fixes the category's score (fixedCategoryScore), E(s, k)
// is that score itself: the sum would be it times a ratio of two roundings of the same product,
// a few units in the last place off, and its deviations and its term of the profile statistic
// would be rounding noise (a negative statistic where the category's maximum is forced).
// Requires a computed `set` with its outside tables.
void expectedCategoryScores(const SymmetricFunctionTables& set, int lo, int hi,
                            ConditionalTables& tables);
