// The weighted results on the web page: the weighting named under the page's heading, an
// entry in its contents, and a section before the footer with every categorization's weighted
// means (with the sums of weights and standard errors) and the tests on them, the same numbers
// as the group tests file.
#pragma once

#include <span>
#include <string>

#include "analysis/p_values.h"
#include "analysis/weighted_group_sums.h"
#include "setup/person_variables.h"

// Returns `page` (as HtmlReportWriter::page gives it) with the weighted results added.
// `groupLabels` [1..G] names the groups of the weighted results; `method` adjusts the tests'
// p-values, as in the group tests file.
std::string withWeightedResults(std::string page, const PersonVariables& variables,
                                std::span<const WeightedCategorization> categorizations,
                                std::span<const std::string> groupLabels, PAdjustment method);
