// The data pass: every line of the data file is screened (blank, booklet number, group number),
// decoded with the record layout, scored in every category of every categorization and, under
// model code 2, given its Warm estimate; every usable record becomes one person record on the
// scratch file.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "datapass/data_file.h"
#include "datapass/person_record.h"
#include "datapass/progress_observer.h"
#include "datapass/record_details.h"
#include "recordio/fixed_width.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/job_tables.h"
#include "setup/record_layout.h"

// A record whose Warm estimate failed.
struct EstimationFailure {
  int32 recordNumber = 0;  // the record's line number in the data file, blank lines counted
  int16 status = 0;        // the estimator's status
  int32 personRecord = 0;  // the record's number among the person records, from 1
};

// What one pass counted. Every line falls into exactly one of: blank, booklet out of range,
// group out of range, valid; so totalRecordCount is the sum of the blank lines and the other
// three. The rest tells what the pass did to the responses and estimates of valid records
// without stopping, which the report's opening block warns of and the web page shows.
struct DataPassCounts {
  int32 totalRecordCount = 0;
  int32 bookletOutOfRangeCount = 0;
  int32 groupOutOfRangeCount = 0;
  int32 validRecordCount = 0;

  // Per item [1..I] (entry 0 unused; empty when not counted): the responses that carried an
  // exclusion code, and the responses to an item in use (in-use value 1) outside 0 to its
  // maximum score, which were scored 0. Items not in use score every response 0 and are not
  // counted.
  std::vector<int64> excludedResponses{};
  std::vector<int64> outOfRangeResponses{};
  // The line numbers of the first records (at most firstLinesKept, in file order) with the
  // booklet or the group number out of range, for the warnings that name them.
  std::vector<int32> firstBookletOutOfRangeLines{};
  std::vector<int32> firstGroupOutOfRangeLines{};
  // The failed Warm estimates of a pass that went on to its end (at most maxEstimationFailures),
  // in record order.
  std::vector<EstimationFailure> estimationFailures{};
};

// The line numbers DataPassCounts keeps of the records out of range of each kind.
inline constexpr size_t firstLinesKept = 5;

// Most failed estimates a run accepts; one more ends it.
inline constexpr int maxEstimationFailures = 10;

// The end of a data pass at its eleventh failed estimate: the console line
// " More than 10 errors in computing Warm estimate" and the first ten failures, whose diagnosis
// (writeFailureDiagnosis) the report file is to hold.
class TooManyEstimationFailures : public JobError {
 public:
  TooManyEstimationFailures(std::string line, std::vector<EstimationFailure> failures)
      : JobError(std::move(line)), failures_(std::move(failures)) {}
  const std::vector<EstimationFailure>& failures() const { return failures_; }

 private:
  std::vector<EstimationFailure> failures_;
};

// How the pass spreads its work. The outcome does not depend on it: the scratch file, the
// listing, the details, the counts and every error are the same for every choice.
struct DataPassOptions {
  int threads = 1;  // 1: every line in turn on the calling thread; more: blocks of lines on a
                    // pool of threads
  int blockLines = defaultBlockLines;    // lines to a block on more than one thread
  ProgressObserver* progress = nullptr;  // told how many lines have been read; may be null

  static constexpr int defaultBlockLines = 512;
};

// Reads `data` to its end and appends one person record per valid record to `scratch`, in
// file order. Under record layout code -1 one listing line per record that passes the booklet
// and group checks goes to `listing` (when not null). `details`, when not null, takes the
// details of every valid record (line number, first columns, how its estimate ended) right
// after its person record is written. Returns the counts, with the responses excluded and
// scored 0 per item and the failed estimates. `options` says on how many threads, and whom to
// tell every progressInterval lines how many lines have been read.
// Requires: the tables complete after setup, `recordLayout` the layout that passed its trial,
// `data` open and positioned at its first line.
// Throws JobError: for a field that cannot be decoded (naming the data file and the line), a
// read or write failure and a model code other than 1 and 2; TooManyEstimationFailures for
// the eleventh failed Warm estimate.
DataPassCounts runDataPass(const JobSettings& settings, const ItemTable& items,
                           const BookletTable& booklets, const RecordLayout& recordLayout,
                           DataFile& data, ScratchFile& scratch, recordio::LineSink* listing,
                           RecordDetailsSink* details = nullptr,
                           const DataPassOptions& options = {});
