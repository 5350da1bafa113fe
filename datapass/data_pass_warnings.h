// The warnings about what the data pass found without stopping the run: no valid record,
// records with the booklet or the group number out of range, responses out of range that were
// scored 0, and Warm estimates that failed (a run accepts up to ten); and those about the job
// definition file and its settings. The report's opening block writes them, the web page in its
// run summary, and the console after the run.
#pragma once

#include <string>
#include <vector>

#include "datapass/data_pass.h"
#include "recordio/job_warning.h"
#include "setup/job_tables.h"

// One warning in two parts: what happened, and where (the first few items or records, then
// "and N more").
using DataPassWarning = JobWarning;

// Items or records a warning names before it says "and N more".
inline constexpr int namedInWarning = static_cast<int>(firstLinesKept);

// Returns the warnings of the record counts, in this order: no valid record, records with the
// booklet number out of range, with the group number out of range (each with its count, its
// share of all records and its first lines); none when every record was valid.
std::vector<JobWarning> recordCountWarnings(const JobSettings& settings,
                                            const DataPassCounts& counts);

// Returns the warnings of the counts, in this order: responses out of range, failed estimates;
// none when nothing happened.
std::vector<DataPassWarning> dataPassWarnings(const DataPassCounts& counts);

// Returns the warnings of the settings as the console shows them, with where they come from:
// MINSC out of range, no exclusion codes with a MAXEXCL above 0. The report writes them with
// lines of its own.
std::vector<JobWarning> settingWarnings(const JobSettings& settings);

// Returns the warnings about the job definition file, in the order of its lines: one per line
// of lines 1 to 5 that holds values beyond those read from it (JobSettings::ignoredValues), then
// those of the input files' names (JobSettings::inputFileWarnings); none for a clean file. The
// report's opening block writes them under the input files, the web page in its run summary.
std::vector<JobWarning> jobFileWarnings(const JobSettings& settings);

// The console's lines of warnings: " ***WARNING: " and what, then "    " and where.
std::vector<std::string> warningConsoleLines(const std::vector<JobWarning>& warnings);

// The report's lines of a warning: "   ***WARNING: " and what, then where indented beneath it.
std::vector<std::string> warningReportLines(const DataPassWarning& warning);
