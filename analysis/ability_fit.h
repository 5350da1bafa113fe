// The groups' ability distributions of one categorization under the mixture of model code 2,
// fitted by marginal likelihood (conditional/ability_distribution.h) to the (item set, total
// score) patterns of their records, with the likelihoods of every item set's scores at the nodes
// computed on several threads. Everything runs in the order of the patterns, so the fits are the
// same bits on any number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/item_set_key.h"
#include "analysis/model2_expectations.h"
#include "conditional/ability_distribution.h"
#include "conditional/categorization_items.h"
#include "conditional/symmetric_functions.h"
#include "setup/job_tables.h"

// The records of one group with one item set and total score.
struct AbilityPatternCount {
  int32 itemSet = 0;  // into the list of item sets
  int16 score = 0;
  int16 group = 0;
  int64 count = 0;
  bool extreme = false;  // a score outside the analyses, which tells of the tails only
};

// Returns the distributions of groups [1..groupCount] (entry 0 unused) of `form` fitted to the
// patterns (in the order of item set, score and group), the item sets being the booklets
// without the excluded items of `itemSets`. A group without records takes the fit of all
// groups together (with persons 0). Computes the likelihoods on up to `threads` threads. Throws
// KernelFailure as the kernels do.
std::vector<GroupAbility> fitGroupAbilities(const CategorizationItems& items,
                                            const BookletTable& booklets,
                                            std::span<const ItemSetKey> itemSets,
                                            std::span<const AbilityPatternCount> patterns,
                                            int groupCount, AbilityDistributionForm form,
                                            int threads);

// The fits of a run's categorizations, each kept with what it was fitted to, so that a
// categorization whose fit would repeat an earlier one's takes that one's distributions: the
// usual case when categorizations only group the same items differently. The fit depends on the
// items of every item set (those inside the categorization, with their parameters), the patterns
// with their counts, the number of groups and the form, and on nothing else; so the distributions
// taken are, bit for bit, those a new fit would give.
class AbilityFits {
 public:
  // As fitGroupAbilities.
  std::vector<GroupAbility> fit(const CategorizationItems& items, const BookletTable& booklets,
                                std::span<const ItemSetKey> itemSets,
                                std::span<const AbilityPatternCount> patterns, int groupCount,
                                AbilityDistributionForm form, int threads);

  // The calls that took an earlier fit.
  int reused() const { return reused_; }

 private:
  // What a fit was fitted to, held compactly: the item sets one after another (booklet, number
  // of excluded items, the excluded items), each pattern as two numbers (item set, score and
  // group; count and whether extreme).
  struct Held {
    std::vector<double> items;  // what the fit reads of the items inside the categorization
    std::vector<int16> itemSets;
    std::vector<uint64_t> patterns;
    int groupCount = 0;
    AbilityDistributionForm form = AbilityDistributionForm::histogram;
    std::vector<GroupAbility> fits;
  };
  static void describe(std::span<const ItemSetKey> itemSets,
                       std::span<const AbilityPatternCount> patterns, Held& held);
  static bool describes(const Held& held, std::span<const ItemSetKey> itemSets,
                        std::span<const AbilityPatternCount> patterns);
  std::vector<Held> held_;
  int reused_ = 0;
};
