// Counting, writing and checking the outcomes of the lines in file order.
#include "datapass/record_ledger.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

// The console line that ends a run with too many failed estimates.
std::string tooManyFailuresLine() {
  // Parsed on the first call only, since the layout is static. I0 prints the number without
  // padding, so a limit of ten gives " More than 10 errors in computing Warm estimate".
  static const recordio::Layout layout =
      recordio::parseLayout("(\" More than \",I0,\" errors in computing Warm estimate\")");
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  const recordio::OutputValue values[] = {std::int64_t{maxEstimationFailures}};
  writer.write(layout, values);
  // front() on an empty list would be undefined, so a sink without a line gives an empty message
  // instead.
  return sink.lines().empty() ? std::string() : sink.lines().front();
}

// Keeps the line number while fewer than firstLinesKept are kept (the room is reserved).
void keepFirstLine(std::vector<int32>& lines, long lineNumber) {
  // Lines past the limit are still counted by the caller; only their numbers are dropped, so the
  // vector never grows beyond its reservation.
  if (lines.size() < firstLinesKept) lines.push_back(static_cast<int32>(lineNumber));
}

}  // namespace

// Under any record layout code but -1 the listing is dropped here, so a null test on listing_
// later covers both conditions.
RecordLedger::RecordLedger(const JobSettings& settings, const BookletTable& booklets,
                           ScratchFile& scratch, recordio::LineSink* listing,
                           RecordDetailsSink* details, ProgressObserver* progress)
    : settings_(settings),
      booklets_(booklets),
      scratch_(scratch),
      listing_(settings.recordLayoutCode == -1 ? listing : nullptr),
      details_(details),
      progress_(progress) {
  // Item numbers index the counters directly from 1, which leaves entry 0 unused. A negative item
  // count is clamped first, as it would turn into a huge size_t.
  const size_t itemCount = static_cast<size_t>(std::max<int>(settings.itemCount, 0));
  counts_.excludedResponses.assign(itemCount + 1, 0);
  counts_.outOfRangeResponses.assign(itemCount + 1, 0);
  counts_.firstBookletOutOfRangeLines.reserve(firstLinesKept);
  counts_.firstGroupOutOfRangeLines.reserve(firstLinesKept);
  failures_.reserve(maxEstimationFailures);
  if (listing_ != nullptr) {
    // One value for the leading columns plus one per response of the longest booklet, so listing
    // lines only overwrite entries.
    const size_t longest = static_cast<size_t>(std::max<int>(booklets.maxBookletLength, 0));
    listingValues_.assign(1 + longest, recordio::OutputValue(std::int64_t{0}));
    listingWriter_ = std::make_unique<recordio::LineWriter>(*listing_);
  }
}

DataPassCounts RecordLedger::counts() const {
  DataPassCounts counts = counts_;
  counts.estimationFailures = failures_;
  return counts;
}

void RecordLedger::take(const RecordOutcome& outcome) {
  ++counts_.totalRecordCount;
  // Blank and refused lines count here too. A file of 2500 lines is reported at 1024 and 2048, and
  // the remainder brings no report.
  if (progress_ != nullptr && counts_.totalRecordCount % progressInterval == 0) {
    progress_->dataPassAt(counts_.totalRecordCount);
  }
  switch (outcome.kind) {
    case RecordKind::Blank: return;
    case RecordKind::BookletOutOfRange:
      ++counts_.bookletOutOfRangeCount;
      keepFirstLine(counts_.firstBookletOutOfRangeLines, outcome.lineNumber);
      return;
    case RecordKind::GroupOutOfRange:
      ++counts_.groupOutOfRangeCount;
      keepFirstLine(counts_.firstGroupOutOfRangeLines, outcome.lineNumber);
      return;
    case RecordKind::Valid: break;
  }
  if (listing_ != nullptr) writeListingLine(outcome);

  // Raised before any failure is recorded, because recordFailure stores this count as the record's
  // position among the valid ones, starting at 1.
  ++counts_.validRecordCount;
  const PersonRecord& person = outcome.person;
  for (int e = 1; e <= person.excludedCount; ++e) {
    ++counts_.excludedResponses[static_cast<size_t>(person.excludedItems[static_cast<size_t>(e)])];
  }
  // This list starts at entry 0, unlike excludedItems above, which starts at 1.
  for (int r = 0; r < outcome.outOfRangeCount; ++r) {
    ++counts_.outOfRangeResponses[static_cast<size_t>(
        outcome.outOfRangeItems[static_cast<size_t>(r)])];
  }
  const bool estimated = settings_.modelCode == 2;
  if (estimated && outcome.estimate.status != 0) {
    recordFailure(outcome.lineNumber, outcome.estimate.status);
  }
  // A record whose estimate failed within the limit is still written. Writing it before the
  // details means that a failed write hands no details on.
  scratch_.writePersonRecord(person, settings_.modelCode);
  if (details_ != nullptr) {
    RecordDetails details;
    details.lineNumber = static_cast<int32>(outcome.lineNumber);
    details.leadingColumns = outcome.leadingColumns;
    details.estimated = estimated;
    details.status = outcome.estimate.status;
    details.standardError = outcome.estimate.standardError;
    details_->add(details);
  }
}

void RecordLedger::writeListingLine(const RecordOutcome& outcome) {
  // The record's first columns go out byte for byte, as the data file holds them (an A30 item
  // would count the characters of a record in UTF-8).
  static const recordio::Layout layout = recordio::parseLayout("(A,<>I1)");
  const int n = outcome.itemCount;
  listingValues_[0] =
      std::string_view(outcome.leadingColumns.data(), outcome.leadingColumns.size());
  for (int i = 1; i <= n; ++i) {
    listingValues_[static_cast<size_t>(i)] =
        std::int64_t{outcome.listedResponses[static_cast<size_t>(i)]};
  }
  // Fills the <> repeat count before I1 with the longest booklet's length, whatever this record's
  // booklet holds.
  const int counts[] = {booklets_.maxBookletLength};
  // Entries past n may still hold responses of an earlier, longer booklet, so the span stops at 1
  // + n values: 21 for a booklet of 20 items.
  if (!listingWriter_->write(
          layout,
          std::span<const recordio::OutputValue>(listingValues_.data(), 1 + static_cast<size_t>(n)),
          counts)) {
    throw JobError(std::string(" ***Error while writing file ") + listingFileName);
  }
}

// Keeps the first ten failures; the eleventh ends the pass with them.
void RecordLedger::recordFailure(long lineNumber, int16 status) {
  // Counted before the comparison: the tenth failure gives 10 <= 10 and is stored, the eleventh
  // gives 11 and throws without being added to the list.
  if (++failureCount_ <= maxEstimationFailures) {
    failures_.push_back({static_cast<int32>(lineNumber), status, counts_.validRecordCount});
    return;
  }
  throw TooManyEstimationFailures(tooManyFailuresLine(), failures_);
}
