// The group tests of one categorization as HTML tables for the report's web page: the tests of
// the groups' mean profiles and of their differences, to follow the mean deviation profiles,
// and the tests of the type counts, to follow their chart, with the groups' person fit. The numbers
// are those of the
// --groups file, its Holm adjustment over the tests of every categorization included.
#pragma once

#include <span>
#include <string>

#include "analysis/analysis_observer.h"
#include "analysis/group_tests.h"
#include "setup/job_tables.h"

struct GroupTestsHtml {
  std::string profiles;    // profile tests, differences and the equality test
  std::string typeCounts;  // type count tests; empty for four categories
  // The groups' shares of persons with a small p-value of the profile; empty without p-values.
  std::string personFit;
};

// Returns the tables of one categorization's group tests: `rows` as groupTestRows gives them,
// with pHolm set by one assignAdjusted with `adjustment` over the `testCount` tests of every
// categorization. Labels are escaped for HTML.
GroupTestsHtml groupTestsHtml(std::span<const GroupTestRow> rows, int testCount,
                              const LabelTable& labels, PAdjustment adjustment = PAdjustment::holm);
