// The report section of the mean deviation profiles of one categorization.
#pragma once

#include <span>
#include <string>

#include "conditional/mean_deviation.h"
#include "recordio/layout.h"

// Writes the "Mean deviation profiles" section of one categorization with ncat (2 to 4)
// categories: title and header; one line per group with its means (and, for two categories,
// the standard error and z of category 1); for two categories and exactly two groups the
// "Difference" line of group 1 minus group 2; for three or four categories the variances and
// covariances of every group's means. `categoryLabels` holds the ncat labels at [1..ncat],
// `groupLabels` and `groups` the groups at [1..groupCount] (entry 0 unused; both one longer
// than the number of groups). Labels are written as they stand in 16-column fields.
// Returns false when the writer refused a line.
bool writeMeanDeviationProfiles(recordio::LineWriter& report, int ncat,
                                std::span<const std::string> categoryLabels,
                                std::span<const std::string> groupLabels,
                                std::span<const DeviationSums> groups);
