// The warnings of the analysis: a categorization with a category that has no items in some
// booklets (the records of those booklets are not applicable), and a categorization in whose
// analyses no record is. The report's opening block writes them after the warnings of the data
// pass, the web page in its run summary, and the console after the run.
#pragma once

#include <span>
#include <vector>

#include "analysis/categorization_driver.h"
#include "recordio/job_warning.h"
#include "setup/job_tables.h"

// Returns, per categorization in order, a warning when some of its categories have no items in
// some booklets: how many booklets, and the first of them. Known once the job is set up.
std::vector<JobWarning> bookletWarnings(const JobSettings& settings, const LabelTable& labels,
                                        const BookletTable& booklets);

// Returns, per categorization in order, a warning when none of its records is in the analyses,
// with the counts of the other dispositions. `dispositions` is AnalysisCounts::dispositions.
// None when there is no valid record (the data pass warns of that).
// The warning that group g's ability distribution in categorization j did not converge within
// that many EM steps.
JobWarning fitWarning(const LabelTable& labels, int j, int g, int iterations);

std::vector<JobWarning> dispositionWarnings(const LabelTable& labels, int32 validRecordCount,
                                            std::span<const DispositionCounts> dispositions);
