// The first two tables of a categorization's report section: the disposition table, which
// accounts for every valid record of every group (in the analyses, or why not), and the
// items-per-category table, which shows how each booklet's items fall into the categories and
// marks the booklets that miss a category.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/categorization_driver.h"
#include "recordio/layout.h"
#include "setup/job_tables.h"

// Writes the disposition table: the header, one line per group with its counts in the
// analyses, with an extreme score, with too many missings and not applicable and their sum,
// and the total line over all groups. `groupLabels` and `tallies` hold the groups at
// [1..groupCount] (entry 0 unused). Returns false when the writer refused a line.
bool writeDispositionTable(recordio::LineWriter& report, std::span<const std::string> groupLabels,
                           std::span<const GroupTally> tallies);

// Writes the items-per-category table of categorization k with ncat categories: the header
// with the category labels (at [1..ncat] of `categoryLabels`), one line per booklet with "*"
// after its number when `lacksCategory` (as incompleteBooklets gives it) is set for it, its item
// count in every category, outside the categorization ("code zero") and in all, and the same for
// all items of the item file. Returns false when the writer refused a line.
bool writeItemsPerCategoryTable(recordio::LineWriter& report, const BookletTable& booklets,
                                const std::vector<bool>& lacksCategory, int k, int ncat,
                                std::span<const std::string> categoryLabels);
