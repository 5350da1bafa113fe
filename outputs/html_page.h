// The frame of the web page: its head with the stylesheet, the title and the table of
// contents, the run summary, the categorizations' sections, and the closing facts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "datapass/data_pass.h"
#include "datapass/run_summary.h"
#include "recordio/job_warning.h"
#include "setup/job_tables.h"

namespace html {

// The "Run summary" section: the input files, the record counts of the data pass, the
// settings as the job definition file gave them and the warnings of the report about them;
// `laterWarnings` are those of the analysis, shown with the warnings of the record counts.
std::string runSummary(const JobSettings& settings, const DataPassCounts& counts,
                       std::span<const JobWarning> laterWarnings = {});

// Returns the whole page around `contents` (the entries of the table of contents after the run
// summary's) and `sections` (the categorizations' sections): the run summary and, at the end,
// the computation time and the creation date as the report shows them. `laterWarnings` as for
// runSummary.
std::string page(const JobSettings& settings, std::string_view contents, std::string_view sections,
                 const DataPassCounts& counts, float elapsedSeconds, const CalendarTime& date,
                 std::span<const JobWarning> laterWarnings = {});

}  // namespace html
