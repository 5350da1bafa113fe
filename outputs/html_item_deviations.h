// The items' deviations inside the categories on the web page: for each category of a
// categorization and each group, a table of the category's items sorted by |z|, the largest
// first, with the mean deviation, its standard error, z, p and the adjusted column of the
// --groups file's item rows (Holm or Benjamini-Hochberg over the items of the group and
// categorization).
#pragma once

#include <span>
#include <string>

#include "analysis/group_tests.h"
#include "analysis/p_values.h"
#include "setup/job_tables.h"

// Returns the tables of the item rows among `rows` (one categorization's, pHolm set by
// assignAdjusted with `adjustment`); `categoryLabels` holds the categories' labels at [1..ncat].
// Empty when there are no item rows, so that a page without them is as it was.
std::string itemDeviationTables(std::span<const GroupTestRow> rows,
                                std::span<const std::string> categoryLabels,
                                const LabelTable& labels, PAdjustment adjustment);
