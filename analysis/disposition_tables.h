// The first two tables of a categorization's report section: the disposition table, which
// accounts for every valid record of every group (in the analyses, or why not), and the
// items-per-category table, which shows how each booklet's items fall into the categories and
// marks the booklets that miss a category. Their values come from analysis/report_sections.h.
#pragma once

#include "analysis/report_sections.h"
#include "recordio/layout.h"

// Writes the disposition table: the header, one line per group with its counts in the
// analyses, with an extreme score, with too many missings and not applicable and their sum,
// and the total line over all groups. Returns false when the writer refused a line.
bool writeDispositionTable(recordio::LineWriter& report, const DispositionTable& table);

// Writes the items-per-category table: the header with the category labels, one line per
// booklet with "*" after its number when it lacks a category, its item count in every
// category, outside the categorization ("code zero") and in all, and the same for all items of
// the item file. Returns false when the writer refused a line.
bool writeItemsPerCategoryTable(recordio::LineWriter& report, const ItemsPerCategoryTable& table);
