// The group tests of one categorization as HTML tables for the report's web page: the tests of
// the groups' mean profiles and of their differences, to follow the mean deviation profiles,
// and the tests of the type counts, to follow their chart. The numbers are those of the
// --groups file; its Holm column adjusts over the tests of the categorization, since the page
// shows each categorization as soon as it is done.
#pragma once

#include <string>

#include "analysis/analysis_observer.h"
#include "setup/job_tables.h"

struct GroupTestsHtml {
  std::string profiles;    // profile tests, differences and the equality test
  std::string typeCounts;  // type count tests; empty for four categories
};

// Returns the tables of the categorization's group tests. Labels are escaped for HTML.
GroupTestsHtml groupTestsHtml(const CategorizationOutcome& outcome, const LabelTable& labels);
