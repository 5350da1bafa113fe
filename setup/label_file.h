// Reader of the label file: the names that the report prints for the person groups, the
// categorizations and their categories, one 16-character label per line.
#pragma once

#include "setup/job_tables.h"

// Returns the labels of the file named by settings.labelFileName: first the groupCount group
// labels, then for each categorization its own label followed by the labels of its categories.
// Each line is cut or blank padded to 16 characters, which are counted as characters when they
// are valid UTF-8 (a label may then hold more than 16 bytes) and as bytes otherwise; lines after
// the last label are not read.
// Requires settings from the job definition file (categoryCount and categoryOffset sized for
// categorizationCount). Throws JobError when the file cannot be opened or ends too early.
LabelTable readLabelFile(const JobSettings& settings);
