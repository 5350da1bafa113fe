// The person-fit rows of the group tests: per group, the share of its persons whose exact
// p-value of the profile lies below personFitAlpha, against the share the model expects. As the
// p-values are those of a discrete statistic, the expected share lies below personFitAlpha; it
// is computed exactly from the persons' item sets and total scores.
#pragma once

#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/group_tests.h"

inline constexpr const char* noProfilePNote = "no persons with a p-value of the profile";

// Appends a person_fit row for every group (in order) to `rows` when the categorization's
// persons have p-values (outcome.personFit not empty): n the persons with a p-value, mean the
// share of them below personFitAlpha, expected its expectation, standard_error the square root
// of the sum of the persons' variances of that event over n, and z the share less its
// expectation over the standard error. No test: the rows take no part in the Holm adjustment.
void appendPersonFitRows(const CategorizationOutcome& outcome, std::vector<GroupTestRow>& rows);
