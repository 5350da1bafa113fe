// The parts of a categorization's section of the web page, each a piece of HTML: the report's
// tables rendered from the values the report itself shows (analysis/report_sections.h), the
// mean deviation profiles with their chart, and the groups' ability distributions.
#pragma once

#include <span>
#include <string>

#include "analysis/analysis_observer.h"
#include "analysis/report_sections.h"

namespace html {

// The disposition table, with a total row.
std::string dispositionTable(const DispositionTable& table);

// The items-per-category table; a booklet that lacks a category has " *" after its number,
// explained by a note under the table.
std::string itemsPerCategoryTable(const ItemsPerCategoryTable& table);

// The contingency tables, the non-trivial and the trivial types apart, and the chart of the
// observed against the expected counts, of categorization j; `chartId` is the chart's id.
// Requires a table with profile types.
std::string contingencyTables(const ContingencyTable& table, int j, const std::string& chartId);

// The mean deviation profiles of the categorization with their chart (id `chartId`) and, for
// three or four categories, the variances and covariances of the means. `groupLabels` holds
// the groups at [1..groupCount].
std::string meanDeviationSection(const CategorizationOutcome& outcome,
                                 std::span<const std::string> groupLabels,
                                 const std::string& chartId);

// Under the mixture of model code 2, every group's fitted ability distribution as a small
// chart (ids starting with `chartId`), with its mean, standard deviation, persons and form
// beside it and the notes of the --groups file's ability rows (a group that took the pooled
// distribution, a fit that did not converge). Empty when the outcome has no abilities, so
// that the page of every other method is as it was.
std::string abilitySection(const CategorizationOutcome& outcome,
                           std::span<const std::string> groupLabels, const std::string& chartId);

}  // namespace html
