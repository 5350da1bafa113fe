// The warnings about what the data pass did without stopping the run: responses out of range
// that were scored 0, and Warm estimates that failed (a run accepts up to ten). The report's
// opening block writes them under its record counts, the web page in its run summary.
#pragma once

#include <string>
#include <vector>

#include "datapass/data_pass.h"
#include "setup/job_tables.h"

// One warning in two parts: what happened, and where (the first few items or records, then
// "and N more").
struct DataPassWarning {
  std::string what;
  std::string where;
};

// Items or records a warning names before it says "and N more".
inline constexpr int namedInWarning = 5;

// Returns the warnings of the counts, in this order: responses out of range, failed estimates;
// none when nothing happened.
std::vector<DataPassWarning> dataPassWarnings(const DataPassCounts& counts);

// Returns the warnings about the job definition file, one per line of it that holds values
// beyond those read from it (JobSettings::ignoredValues); none for a clean file. The report's
// opening block writes them under the input files, the web page in its run summary.
std::vector<DataPassWarning> jobFileWarnings(const JobSettings& settings);

// The report's lines of a warning: "   ***WARNING: " and what, then where indented beneath it.
std::vector<std::string> warningReportLines(const DataPassWarning& warning);
