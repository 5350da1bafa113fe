// The groups' ability distributions of one categorization under the mixture of model code 2,
// fitted by marginal likelihood (conditional/ability_distribution.h) to the (item set, total
// score) patterns of their records, with the likelihoods of every item set's scores at the nodes
// computed on several threads. Everything runs in the order of the patterns, so the fits are the
// same bits on any number of threads.
#pragma once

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
