// The item rows of the group tests: per group, category and item of a categorization, the
// group's mean over its records in the analyses of the item's deviation (its score less the
// expectation given the item set and the total score), with the standard error from the
// conditional variances and z. A record whose item set lacks the item adds 0 to the mean, so
// that the means of a category's items add up to the category's mean deviation.
#pragma once

#include <span>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/group_tests.h"
#include "analysis/p_values.h"

// Appends, where the outcome carries the items' deviations, an item row for every group (in
// order) and every item of each category (categories in order, items in increasing number) that
// some record of the group in the analyses had: n the group's records in the analyses, mean the
// sum of the item's deviations over n, standard_error the square root of the sum of their
// conditional variances over n, z their ratio and p_value its two-sided normal tail. The notes
// say when the standard error is 0 and when the group has fewer than fewPersons persons.
void appendItemDeviationRows(const CategorizationOutcome& outcome, std::vector<GroupTestRow>& rows);

// Sets pHolm of every item row to the adjustment by `method` of its p_value over the item rows
// of the same categorization and group.
void assignItemAdjusted(std::span<GroupTestRow> rows, PAdjustment method);
