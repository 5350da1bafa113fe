// The error of the estimated item parameters in the group statistics, by the delta method.
//
// A group's mean deviation profile d is the mean of its persons' observed minus expected
// category scores, the expected ones computed from the estimated step parameters β. With J the
// derivative of d with respect to β (ncat rows, one column per step parameter of the item
// table) and Σ the covariance matrix of the estimates, the covariance matrix of d becomes
// V + J Σ Jᵀ, V the persons' part of the tallies. Every group's means take the same estimates,
// so the groups are no longer independent: the covariance of the means of groups g and h is
// J_g Σ J_hᵀ, and a difference of two groups has V_g + V_h + (J_g - J_h) Σ (J_g - J_h)ᵀ.
//
// J is exact: minus the mean over the group's persons of the derivatives of their expected
// scores (conditional/expected_score_derivatives.h), which depend on the person's item set and
// total score alone. So the analysis counts the (item set, total score) patterns of every
// group's persons in the analyses, and the derivatives are computed once per pattern after the
// categorization's pass.
#pragma once

#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "conditional/categorization_items.h"
#include "conditional/category_counts.h"
#include "recordio/fixed_width.h"
#include "setup/item_covariance.h"
#include "setup/job_tables.h"

// The cross terms J_g Σ J_hᵀ of one categorization's groups.
struct ParameterErrorTerms {
  int ncat = 0;
  int groups = 0;
  // J_g [1..groups]: ncat rows (categories 1..ncat) of P entries, at (j - 1) * P + parameter.
  std::vector<std::vector<double>> jacobian;
  // J_g Σ J_hᵀ, g and h 1..groups, entry (a, b) of categories 1..ncat.
  std::vector<double> cross;

  size_t index(int g, int h, int a, int b) const {
    const size_t n = static_cast<size_t>(groups) + 1;
    return ((static_cast<size_t>(g) * n + static_cast<size_t>(h)) * maxCategories +
            static_cast<size_t>(a - 1)) *
               maxCategories +
           static_cast<size_t>(b - 1);
  }
  double at(int g, int h, int a, int b) const { return cross[index(g, h, a, b)]; }
  double& at(int g, int h, int a, int b) { return cross[index(g, h, a, b)]; }
};

// Counts the patterns of one categorization and turns them into its terms.
class ItemParameterError {
 public:
  // `covariance` (of the step parameters of `items`) and the tables must outlive the object.
  ItemParameterError(const ItemCovariance& covariance, const BookletTable& booklets)
      : covariance_(covariance), booklets_(booklets) {}

  // Starts the counts of a categorization whose items the kernels read as `items` (which must
  // outlive the counts), with `groupCount` groups.
  void startCategorization(const CategorizationItems& items, const ItemTable& table,
                           int groupCount);
  // Counts a person in the analyses: group, booklet, excluded items (any order), total score.
  void addPerson(int group, int booklet, std::span<const int16> excluded, int totalScore);
  // Returns the terms of the categorization from the counts; J_g of a group without persons is
  // 0. The patterns are taken in the order of their item sets' keys and scores, so the terms
  // depend on the counts alone.
  ParameterErrorTerms terms() const;

 private:
  struct Pattern {
    int16 booklet;
    std::vector<int16> excluded;  // sorted, of the categorization
    bool operator<(const Pattern& other) const {
      return std::tie(booklet, excluded) < std::tie(other.booklet, other.excluded);
    }
  };
  const ItemCovariance& covariance_;
  const BookletTable& booklets_;
  const CategorizationItems* items_ = nullptr;
  const ItemTable* table_ = nullptr;
  int groups_ = 0;
  std::vector<int16> scratch_;
  // Per item set, per (score, group) the persons.
  std::map<Pattern, std::map<std::pair<int16, int16>, int64>> counts_;
};
