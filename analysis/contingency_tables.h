// The contingency tables of a categorization with two or three categories: for every group
// the number of its persons in the analyses with each profile type, non-trivial and trivial,
// and beneath it the number expected under the model given the persons' total scores. Their
// values come from analysis/report_sections.h.
#pragma once

#include "analysis/report_sections.h"
#include "recordio/layout.h"

// Writes the "Contingency tables" section of a table with profile types: title, the header
// lines (half of the types' columns "Non-trivial", half "Trivial", each with the type labels),
// then per group a line of observed type counts and a line, indented 16 columns, of expected
// counts with two decimals. Returns false when the writer refused a line.
bool writeContingencyTables(recordio::LineWriter& report, const ContingencyTable& table);
