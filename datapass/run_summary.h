// The frame of the report: the opening block (input files, record counts, the user's settings)
// written before the analysis, the closing block (computation time, file creation date) written
// after it, and the run clock both rely on.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "datapass/data_pass.h"
#include "recordio/job_warning.h"
#include "recordio/layout.h"
#include "setup/job_tables.h"

// Local date and time of day, as the calendar shows them (month 1..12, hour 0..23).
struct CalendarTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since local midnight, with the fraction of the current second.
float secondsSinceMidnight();

// Seconds from `start` to `now`, both read with secondsSinceMidnight(); a run that passes
// midnight (now below start) adds one day.
float elapsedSeconds(float start, float now);

// The local date and time now.
CalendarTime localCalendarTime();

// Writes the opening block: the input files with the warnings about the job definition file
// (jobFileWarnings: values ignored on its lines 1 to 5, then settings.inputFileWarnings) beneath
// them, the four record counts with the warnings of the records beneath them
// (recordCountWarnings, dataPassWarnings, then `laterWarnings`, those the analysis gives),
// MAXEXCL and MINSC as read with their warnings (a MINSC below 1 is reported as set to 1, which
// effectiveMinsc gives the analysis), the exclusion codes and how the record layout was given.
// `settingLines`, the lines of settings made on the command line, follow MINSC and its warning.
// Requires the settings of the job definition file and the counts of the data pass. Throws
// JobError naming the report file (settings.reportFileName) when a line cannot be written.
void writeRunSummary(recordio::LineWriter& report, const JobSettings& settings,
                     const DataPassCounts& counts, std::span<const std::string> settingLines = {},
                     std::span<const JobWarning> laterWarnings = {});

// Every warning of the opening block that writeRunSummary writes with the same arguments, in its
// order, with the settings' warnings as the console shows them (settingWarnings).
std::vector<JobWarning> runSummaryWarnings(const JobSettings& settings,
                                           const DataPassCounts& counts,
                                           std::span<const JobWarning> laterWarnings = {});

// The warnings of the records: recordCountWarnings, dataPassWarnings, then `laterWarnings`.
std::vector<JobWarning> recordWarnings(const JobSettings& settings, const DataPassCounts& counts,
                                       std::span<const JobWarning> laterWarnings = {});

// Writes the closing block: the time since `clockStart` (read with secondsSinceMidnight()) and
// the local date and time now. Throws JobError naming `reportFileName` when a line cannot be
// written.
void writeRunClosing(recordio::LineWriter& report, const std::string& reportFileName,
                     float clockStart);

// The same with the elapsed seconds and the date given.
void writeRunClosingAt(recordio::LineWriter& report, const std::string& reportFileName,
                       float elapsed, const CalendarTime& date);

// Writes the diagnosis of failed estimates, all that the report of a run ended by them holds:
// an empty line, "Diagnosis of errors", " record     code", then one line of record number and
// status per failure (2I8). Returns false when the sink refuses a line.
bool writeFailureDiagnosis(recordio::LineSink& sink, std::span<const EstimationFailure> failures);
