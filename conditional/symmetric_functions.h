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
// the items outside the categorization. For each category j it is split into in(j), the items
// of j, and out(j), all the others, both in item-set order; their maxima are categoryMaxScore(j)
// and outsideMaxScore(j) = itemSetMaxScore - categoryMaxScore(j).
//
// The tables are plain products and sums in doubles. Every table lives in SymmetricFunctionSet
// and is read only through its accessors, by the expected scores below and by the score-vector
// distribution.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "conditional/conditional_tables.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

// One list of items in a fixed order. Vectors are indexed from 1; entry 0 is unused.
struct ItemList {
  int16 count = 0;
  std::vector<int16> weights{0};     // [1..count] w of each item
  std::vector<int16> levels{0};      // [1..count] m of each item
  std::vector<int16> offsets{0, 0};  // [1..count+1]: [1] = 0, [k+1] = [k] + levels[k]
  std::vector<double> params{0.0};   // [1..offsets[count+1]]: item k at offsets[k] + 1..levels[k]
  int16 max = 0;                     // sum of weights[k] * levels[k]

  // Empties the list, keeping the capacity of its vectors.
  void clear();
  // Appends an item whose parameters of categories 1..levels are parameters[0..levels-1].
  // Requires weight >= 0, levels >= 0, parameters.size() == levels and max + weight * levels
  // within 16 bits.
  void append(int16 weight, int16 levels, std::span<const double> parameters);
};

// Fills `table` with gamma(0..max) of `list` by the summation recursion over the listed items
// in list order. `buffer` is the second of the two alternating buffers; both are resized to
// max + 1 entries and keep their capacity. An empty list gives (1).
void elementarySymmetricFunctions(const ItemList& list, std::vector<double>& table,
                                  std::vector<double>& buffer);

// Returns gamma(0..max) of `list`.
std::vector<double> elementarySymmetricFunctions(const ItemList& list);

// Returns the parameter of a response category under model code 2: the odds of the response
// at ability 0. `term` is the category term at ability 0; with a guessing parameter c > 0 the
// probability p = term * (1 - c) / (term + 1) + c of the three-parameter model gives the odds
// p / (1 - p); otherwise the term itself.
double oddsAtAbilityZero(double term, double guessing);

// The item set of one person for one categorization, its category lists and all their
// symmetric-function tables. The vectors are reused from one computation to the next.
class SymmetricFunctionSet {
 public:
  // Builds the item set and its category lists from booklet `booklet` without the items in
  // `excludedItems` (the person's excluded items, any order) and without the items outside
  // categorization `categorization`, and computes gammaAll, gammaIn(1..ncat) and
  // gammaOut(1..ncat). Parameters are the items' expTerms under model code 1 and their odds at
  // ability 0 otherwise. Requires the item and booklet tables of the setup stage. Throws
  // JobError when ncat is not 2 to 4, the booklet does not exist, an item has a negative weight,
  // or the item set could give a score above maxScoreTableScore.
  void computeSymmetricFunctions(const ItemTable& items, const BookletTable& booklets,
                                 int categorization, int ncat, int modelCode, int booklet,
                                 std::span<const int16> excludedItems);

  int ncat() const { return ncat_; }
  int16 itemSetMaxScore() const { return itemSet_.max; }
  int16 categoryMaxScore(int j) const { return inside_[j].max; }
  int16 outsideMaxScore(int j) const { return outside_[j].max; }
  // categoryMaxScore(1..ncat) at entries 1..ncat; entry 0 is unused.
  std::span<const int16> categoryMaxScores() const {
    return std::span<const int16>(categoryMax_).first(ncat_ + 1);
  }

  const ItemList& itemSet() const { return itemSet_; }
  const ItemList& inside(int j) const { return inside_[j]; }
  const ItemList& outside(int j) const { return outside_[j]; }

  // gamma(0..max) of the item set, of in(j) and of out(j).
  std::span<const double> gammaAll() const { return gammaAll_; }
  std::span<const double> gammaIn(int j) const { return gammaIn_[j]; }
  std::span<const double> gammaOut(int j) const { return gammaOut_[j]; }

 private:
  int ncat_ = 0;
  ItemList itemSet_;
  std::array<ItemList, 5> inside_;   // [1..ncat]
  std::array<ItemList, 5> outside_;  // [1..ncat]
  std::array<int16, 5> categoryMax_{};
  std::vector<double> itemParams_;   // parameters of the item being appended

  // The symmetric-function tables, each gamma(0..max) of its list, and the buffer the
  // recursion alternates with.
  std::vector<double> gammaAll_;
  std::array<std::vector<double>, 5> gammaIn_;   // [1..ncat]
  std::array<std::vector<double>, 5> gammaOut_;  // [1..ncat]
  std::vector<double> recursionBuffer_;
};

// Reshapes `tables` for the scores lo..hi (nothing when lo > hi) and the categories of `set`,
// and fills E(s, j): the sum over the scores v that category j can take at total score s, in
// increasing v, of v * gammaIn(j)(v) * gammaOut(j)(s - v) / gammaAll(s), each term divided before
// it is added; -1.0 where gammaAll(s) <= 0 (a score the item set cannot produce, including every
// s outside 0..itemSetMaxScore). Requires a computed `set`.
void expectedCategoryScores(const SymmetricFunctionSet& set, int lo, int hi,
                            ConditionalTables& tables);
