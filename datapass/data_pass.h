// The data pass: every line of the data file is screened (blank, booklet number, group number),
// decoded with the record layout, scored in every category of every categorization and, under
// model code 2, given its Warm estimate; every usable record becomes one person record on the
// scratch file.
#pragma once

#include <span>

#include "datapass/data_file.h"
#include "datapass/person_record.h"
#include "datapass/record_details.h"
#include "recordio/fixed_width.h"
#include "recordio/layout.h"
#include "setup/job_tables.h"

// The record counts of one pass. Every line falls into exactly one of: blank, booklet out of
// range, group out of range, valid; so totalRecordCount is the sum of the blank lines and the
// other three.
struct DataPassCounts {
  int32 totalRecordCount = 0;
  int32 bookletOutOfRangeCount = 0;
  int32 groupOutOfRangeCount = 0;
  int32 validRecordCount = 0;
};

// A record whose Warm estimate failed.
struct EstimationFailure {
  int32 recordNumber = 0;  // the record's line number in the data file, blank lines counted
  int16 status = 0;        // the estimator's status
};

// Most failed estimates a run accepts; one more ends it.
inline constexpr int maxEstimationFailures = 10;

// Reads `data` to its end and appends one person record per valid record to `scratch`, in
// file order. Under record layout code -1 one listing line per record that passes the booklet
// and group checks goes to `listing` (when not null). `details`, when not null, takes the
// details of every valid record (line number, first columns, how its estimate ended) right
// after its person record is written. Returns the counts.
// Requires: the tables complete after setup, settings.recordLength from the trial of the layout,
// `recordLayout` the layout that passed that trial, `data` open and positioned at its first line.
// Throws JobError: for a field that cannot be decoded (naming the data file and the line), a
// read or write failure, a model code other than 1 and 2, and for the eleventh failed Warm
// estimate; then its line is " More than 10 errors in computing Warm estimate", and the report
// file (settings.reportFileName) has been created holding only the diagnosis of the first ten.
DataPassCounts runDataPass(const JobSettings& settings, const ItemTable& items,
                           const BookletTable& booklets, const recordio::Layout& recordLayout,
                           DataFile& data, ScratchFile& scratch, recordio::LineSink* listing,
                           RecordDetailsSink* details = nullptr);

// Writes the diagnosis of failed estimates: an empty line, "Diagnosis of errors",
// " record     code", then one line of record number and status per failure (2I8).
// Returns false when the sink refuses a line.
bool writeFailureDiagnosis(recordio::LineSink& sink, std::span<const EstimationFailure> failures);
