// The data pass's side that goes in file order: it takes the outcome of every line, one after
// another, counts it, writes its listing line, person record and details, and keeps the failed
// estimates, ending the pass at the eleventh. Whether the lines were scored on one thread or on
// many, it sees them in the same order and so writes, counts and fails at the same line.
#pragma once

#include <memory>
#include <vector>

#include "datapass/data_pass.h"
#include "datapass/person_record.h"
#include "datapass/record_details.h"
#include "datapass/record_scorer.h"
#include "recordio/layout.h"
#include "setup/job_tables.h"

class RecordLedger {
 public:
  // `listing` (when not null) takes a listing line per valid record under record layout code
  // -1; `details` (when not null) the details of every valid record. All must outlive the
  // ledger.
  // `progress` (when not null) hears every progressInterval lines how many have been taken.
  RecordLedger(const JobSettings& settings, const BookletTable& booklets, ScratchFile& scratch,
               recordio::LineSink* listing, RecordDetailsSink* details,
               ProgressObserver* progress = nullptr);

  // Takes the outcome of the next line of the data file.
  // Throws JobError when the listing or the scratch file cannot be written,
  // TooManyEstimationFailures at the eleventh failed Warm estimate (after its listing line,
  // before its person record).
  void take(const RecordOutcome& outcome);

  // The counts of the lines taken so far, with the failed estimates.
  DataPassCounts counts() const;

 private:
  void writeListingLine(const RecordOutcome& outcome);
  void recordFailure(long lineNumber, int16 status);

  const JobSettings& settings_;
  const BookletTable& booklets_;
  ScratchFile& scratch_;
  recordio::LineSink* listing_;
  RecordDetailsSink* details_;
  ProgressObserver* progress_;

  DataPassCounts counts_;
  std::vector<EstimationFailure> failures_;  // capacity maxEstimationFailures
  int failureCount_ = 0;

  // Listing lines under record layout code -1.
  std::vector<recordio::OutputValue> listingValues_;
  std::unique_ptr<recordio::LineWriter> listingWriter_;
};
