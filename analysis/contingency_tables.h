// The contingency tables of a categorization with two or three categories: for every group
// the number of its persons in the analyses with each profile type, non-trivial and trivial,
// and beneath it the number expected under the model given the persons' total scores.
#pragma once

#include <array>
#include <span>
#include <string>

#include "analysis/categorization_driver.h"
#include "recordio/layout.h"

// Width of a column label of a profile type.
inline constexpr int typeLabelLength = 17;

// Returns the column labels of the non-trivial types at [1..profileTypeCount/2], each 17
// characters: for category i (1..ncat) its label (at [i] of `categoryLabels`, blank padded to
// 16) followed by "+" right after its last non-blank character, the column of the profiles in
// which only category i lies above its expectation; with three categories also, at [i + 3],
// the same with "-", the column of the profiles in which every category but i lies above.
// Requires ncat 2 or 3.
std::array<std::string, 7> buildTypeLabels(int ncat, std::span<const std::string> categoryLabels);

// Writes the "Contingency tables" section for ncat 2 or 3 categories: title, the header lines
// (h = profileTypeCount/2 columns "Non-trivial", h columns "Trivial", each with the type
// labels), then per group a line of observed type counts and a line, indented 16 columns, of
// expected counts with two decimals. `groupLabels` and `tallies` hold the groups at
// [1..groupCount] (entry 0 unused). Returns false when the writer refused a line.
bool writeContingencyTables(recordio::LineWriter& report, int ncat,
                            std::span<const std::string> categoryLabels,
                            std::span<const std::string> groupLabels,
                            std::span<const GroupTally> tallies);
