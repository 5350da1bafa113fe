// The conditional mean and variance of every item's score given the total score on an item set:
// E[w x_i | s] and Var(w x_i | s), where item i, of weight w, answered in category x, adds w x
// to the total score s (conditional/symmetric_functions.h tells the conventions).
//
// P(x_i = x | s) = pi_i(x) gamma_without_i(s - w x) / gamma(s), where gamma_without_i is the
// symmetric function of the item set without item i. That function is the product (as
// polynomials) of the tables of the items before i and of the items after it, so the tables of
// every prefix and every suffix of the list are kept, and at a score s only the few entries
// s - w x, x = 0..m, of each product are formed: a score costs some (m + 1) times the item
// set's largest score per item, and no item's table is had by division, which would lose the
// small entries.
//
// Each item's factors are divided by their sum, which changes no conditional probability, so
// that every table holds probabilities of scores. Where the item list's parameters are of the
// plain range (symmetric_recursions.h) the tables are doubles; otherwise long doubles, whose
// exponent reaches far beyond the products of a long item set. The denominator of each item is
// the sum of its own numerators, so that its probabilities add up to 1 whatever the rounding.
#pragma once

#include <span>
#include <vector>

#include "conditional/item_list.h"
#include "recordio/fixed_width.h"

// Of one item at one total score: the mean and the variance of its score w x.
struct ItemScoreMoments {
  double mean = 0.0;
  double variance = 0.0;
};

class ItemMoments {
 public:
  // Makes the items of `list` (in list order) those whose moments are given: computes the
  // tables of every prefix and suffix. Keeps the capacity of its storage from one list to the
  // next.
  void select(const ItemList& list);
  // The same for total score s alone: every table only over the scores that the moments at s
  // read (a prefix's entries that the rest of the list can complete to s, and no entry above
  // s), some half of the work; then at() serves s alone. The moments at s are those of
  // select(): the same terms in the same order.
  void selectForScore(const ItemList& list, int s);

  // Items of the list selected, and its largest total score.
  int16 count() const { return count_; }
  int16 maxScore() const { return max_; }
  // Whether the tables are long doubles (the parameters are not of the plain range).
  bool wide() const { return wide_; }
  // The bytes its storage holds.
  size_t bytes() const;

  // Fills moments[0..count-1] with the moments of the listed items, in list order, at total
  // score s. Returns false, and fills nothing, when s lies outside 0..maxScore() (or, after
  // selectForScore, is another score); an item whose
  // probabilities at s all vanish (a score the list cannot give, or tables that underflowed)
  // gets NaN for both. Requires moments.size() >= count().
  bool at(int s, std::span<ItemScoreMoments> moments) const;

 private:
  template <class Real>
  struct Tables {
    std::vector<Real> probability;  // every item's p(0..m), item after item
    std::vector<Real> prefix;       // the tables of the first k items, k = 0..count
    std::vector<Real> suffix;       // the tables of the items from the k-th on, k = count..0
  };
  // Where one table lies in its storage and the scores it holds, lo..hi (none when lo > hi).
  struct Window {
    int64 at = 0;
    int32 lo = 0;
    int32 hi = 0;
  };
  void start(const ItemList& list, int score);
  template <class Real>
  void fill(const ItemList& list, Tables<Real>& tables);
  template <class Real>
  void momentsAt(const Tables<Real>& tables, int s, std::span<ItemScoreMoments> moments) const;

  int16 count_ = 0;
  int16 max_ = 0;
  int score_ = -1;  // after selectForScore the score served; -1 every score
  bool wide_ = false;
  std::vector<int16> weight_;     // [0..count-1]
  std::vector<int16> levels_;     // [0..count-1]
  std::vector<int32> firstP_;     // [0..count-1] where the item's p(0..m) start
  std::vector<int32> prefixMax_;  // [0..count] largest score of the first k items
  std::vector<int32> suffixMax_;  // [0..count] of the items from the k-th (0-based) on
  std::vector<Window> prefix_;    // [0..count] the table of the first k items
  std::vector<Window> suffix_;    // [0..count] the table of the items from the k-th on
  Tables<double> plain_;
  Tables<long double> long_;
};
