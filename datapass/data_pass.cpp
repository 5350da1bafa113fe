// The data pass over the data file: screening, decoding, scoring and estimation of every record,
// with the counts and the list of failed estimates.
//
// All working storage is sized once, when the pass starts, from the largest booklet, the number
// of items and the number of categories; a record then allocates nothing (except a listing line
// under record layout code -1). Each line goes through the same steps: blank check, booklet and
// group, responses, scores, estimate (model code 2), person record.
#include "datapass/data_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datapass/warm_estimator.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

// Columns of the record that a listing line starts with.
constexpr size_t listingTextWidth = 30;

// The console line that ends a run with too many failed estimates.
std::string tooManyFailuresLine() {
  static const recordio::Layout layout =
      recordio::parseLayout("(\" More than \",I0,\" errors in computing Warm estimate\")");
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  const recordio::OutputValue values[] = {std::int64_t{maxEstimationFailures}};
  writer.write(layout, values);
  return sink.lines().empty() ? std::string() : sink.lines().front();
}

class DataPass {
 public:
  DataPass(const JobSettings& settings, const ItemTable& items, const BookletTable& booklets,
           const RecordLayout& recordLayout, ScratchFile& scratch, recordio::LineSink* listing,
           RecordDetailsSink* details);

  // Takes one line of the data file (at most recordLength characters), number `lineNumber`.
  void process(std::string_view line, long lineNumber, const std::string& dataName);

  // The counts of the lines processed so far, with the failed estimates.
  DataPassCounts counts() const {
    DataPassCounts counts = counts_;
    counts.estimationFailures = failures_;
    return counts;
  }

 private:
  void decode(size_t fieldCount, long lineNumber, const std::string& dataName);
  void writeListingLine(int n);
  bool isExclusionCode(int16 response) const {
    return exclusionCode_[static_cast<std::uint16_t>(response)] != 0;
  }
  // The step parameters of an item (none when its maxScore is 0 or less).
  std::span<const double> stepsOf(int item) const {
    return {items_.stepParams.data() + items_.paramOffset[item],
            static_cast<size_t>(std::max<int16>(items_.maxScore[item], 0))};
  }
  void scoreResponses(int booklet, int n);
  const EstimationItemSet& estimationSet(int booklet, int n);
  void recordFailure(long lineNumber, int16 status);

  const JobSettings& settings_;
  const ItemTable& items_;
  const BookletTable& booklets_;
  const recordio::Layout& recordLayout_;
  ScratchFile& scratch_;
  recordio::LineSink* listing_;
  RecordDetailsSink* details_;
  const size_t recordLength_;

  std::string record_;                       // the record buffer: the line, then blanks
  std::vector<int16> fields_;                // decoded fields: booklet, group, then the responses
  std::vector<int16> responses_;             // [1..n] booklet-order responses
  std::vector<unsigned char> excludedMark_;  // [1..I] item excluded in the current record

  // Lookups fixed before the pass, so that a response costs a few table reads.
  std::vector<unsigned char> exclusionCode_;  // by response value (as unsigned 16 bits)
  std::vector<int16> weight_;                 // [1..I] model 1: discrimination index; else 1
  std::vector<int32> slotBegin_;              // [1..I+1] item i's slots: slots_[begin_i..]
  std::vector<int16> slots_;                  // the categoryScores entries an item adds to
  PersonRecord person_;
  EstimationItemSet itemSet_;  // the items of a record with excluded items
  // Model code 2: each item's terms at whole-number abilities [1..I], and per booklet its
  // items in use as an estimation set [1..B] with their booklet positions, which serves every
  // record of the booklet without excluded items.
  std::vector<WarmPointTerms> pointTerms_;
  std::vector<EstimationItemSet> bookletSets_;
  std::vector<std::vector<int16>> bookletSetPositions_;
  DataPassCounts counts_;
  std::vector<EstimationFailure> failures_;  // capacity maxEstimationFailures
  int failureCount_ = 0;

  // Listing lines under record layout code -1.
  std::vector<recordio::OutputValue> listingValues_;
  std::unique_ptr<recordio::LineWriter> listingWriter_;
};

DataPass::DataPass(const JobSettings& settings, const ItemTable& items,
                   const BookletTable& booklets, const RecordLayout& recordLayout,
                   ScratchFile& scratch, recordio::LineSink* listing, RecordDetailsSink* details)
    : settings_(settings),
      items_(items),
      booklets_(booklets),
      recordLayout_(recordLayout.layout),
      scratch_(scratch),
      listing_(settings.recordLayoutCode == -1 ? listing : nullptr),
      details_(details),
      recordLength_(
          static_cast<size_t>(std::clamp<int>(recordLayout.recordLength, 0, maxRecordLength))) {
  const int longest = std::max<int>(booklets.maxBookletLength, 0);
  const int itemCount = std::max<int>(settings.itemCount, 0);
  record_.assign(std::max(recordLength_, listingTextWidth), ' ');
  fields_.assign(2 + static_cast<size_t>(std::max(longest, itemCount)), 0);
  responses_.assign(static_cast<size_t>(longest) + 1, 0);
  excludedMark_.assign(static_cast<size_t>(itemCount) + 1, 0);
  counts_.excludedResponses.assign(static_cast<size_t>(itemCount) + 1, 0);
  counts_.outOfRangeResponses.assign(static_cast<size_t>(itemCount) + 1, 0);

  exclusionCode_.assign(size_t{1} << 16, 0);
  for (int c = 0; c < std::clamp<int>(settings.exclusionCodeCount, 0, maxExclusionCodes); ++c) {
    exclusionCode_[static_cast<std::uint16_t>(settings.exclusionCodes[static_cast<size_t>(c)])] = 1;
  }
  weight_.assign(static_cast<size_t>(itemCount) + 1, 1);
  slotBegin_.assign(static_cast<size_t>(itemCount) + 2, 0);
  for (int item = 1; item <= itemCount; ++item) {
    if (settings.modelCode == 1) weight_[item] = items.discriminationIndex[item];
    slotBegin_[item] = static_cast<int32>(slots_.size());
    for (int j = 1; j <= settings.categorizationCount; ++j) {
      const int k = items.category(item, j);
      if (k != 0) slots_.push_back(static_cast<int16>(settings.categoryOffset[j] + k));
    }
  }
  slotBegin_[static_cast<size_t>(itemCount) + 1] = static_cast<int32>(slots_.size());
  person_.resize(settings.totalCategoryCount, longest);
  failures_.reserve(maxEstimationFailures);

  if (settings.modelCode == 2) {
    counts_.groupWarmSums.assign(static_cast<size_t>(std::max<int>(settings.groupCount, 0)) + 1,
                                 GroupWarmSums{});
    // The most steps one record can hand to the estimator: the largest sum of maxScore over a
    // booklet's listed items in use; and the most steps of one item.
    int stepCapacity = 0;
    int largestMaxScore = 0;
    for (int b = 1; b <= settings.bookletCount; ++b) {
      int steps = 0;
      for (int i = 1; i <= booklets.declaredItemCount[b]; ++i) {
        const int item = booklets.bookletItems[b][i];
        if (items.inUse[item] != 0) steps += items.maxScore[item];
      }
      stepCapacity = std::max(stepCapacity, steps);
    }
    for (int item = 1; item <= itemCount; ++item) {
      largestMaxScore = std::max<int>(largestMaxScore, items.maxScore[item]);
    }
    itemSet_.reserve(longest, stepCapacity, largestMaxScore);

    pointTerms_.resize(static_cast<size_t>(itemCount) + 1);
    for (int item = 1; item <= itemCount; ++item) {
      if (items.inUse[item] != 0) {
        pointTerms_[static_cast<size_t>(item)] =
            warmPointTerms(items.discrimination[item], items.guessing[item], stepsOf(item));
      }
    }
    bookletSets_.resize(static_cast<size_t>(std::max<int>(settings.bookletCount, 0)) + 1);
    bookletSetPositions_.resize(bookletSets_.size());
    for (int b = 1; b <= settings.bookletCount; ++b) {
      for (int i = 1; i <= booklets.declaredItemCount[b]; ++i) {
        const int item = booklets.bookletItems[b][i];
        if (items.inUse[item] == 0) continue;
        bookletSets_[b].append(0, items.discrimination[item], items.guessing[item], stepsOf(item),
                               &pointTerms_[static_cast<size_t>(item)]);
        bookletSetPositions_[b].push_back(static_cast<int16>(i));
      }
    }
  }

  if (listing_ != nullptr) {
    listingValues_.assign(1 + static_cast<size_t>(longest), recordio::OutputValue(std::int64_t{0}));
    listingWriter_ = std::make_unique<recordio::LineWriter>(*listing_);
  }
}

void DataPass::process(std::string_view line, long lineNumber, const std::string& dataName) {
  ++counts_.totalRecordCount;

  // The record buffer: the line in its first recordLength columns, blanks after it.
  const size_t length = std::min(line.size(), recordLength_);
  std::copy_n(line.data(), length, record_.data());
  std::fill(record_.begin() + static_cast<std::ptrdiff_t>(length), record_.end(), ' ');

  // A line whose only non-blank character (if any) stands in column 1 is blank.
  const std::string_view columns(record_.data(), recordLength_);
  const size_t last = columns.find_last_not_of(' ');
  if (last == std::string_view::npos || last == 0) return;

  // Booklet and group only: the responses of a record refused here are never looked at.
  decode(2, lineNumber, dataName);
  const int booklet = fields_[0];
  const int group = fields_[1];
  if (booklet < 1 || booklet > settings_.bookletCount) {
    ++counts_.bookletOutOfRangeCount;
    return;
  }
  if (group < 1 || group > settings_.groupCount) {
    ++counts_.groupOutOfRangeCount;
    return;
  }

  // The responses in booklet order: read in that order, or picked by item number from the
  // fields of all items.
  const int n = booklets_.declaredItemCount[booklet];
  const std::vector<int16>& bookletItems = booklets_.bookletItems[booklet];
  if (settings_.recordLayoutCode == 0) {
    decode(2 + static_cast<size_t>(n), lineNumber, dataName);
    std::copy_n(fields_.begin() + 2, n, responses_.begin() + 1);
  } else {
    decode(2 + static_cast<size_t>(std::max<int>(settings_.itemCount, 0)), lineNumber, dataName);
    for (int i = 1; i <= n; ++i) responses_[i] = fields_[1 + static_cast<size_t>(bookletItems[i])];
  }
  if (listing_ != nullptr) writeListingLine(n);

  ++counts_.validRecordCount;
  person_.booklet = static_cast<int16>(booklet);
  person_.group = static_cast<int16>(group);
  scoreResponses(booklet, n);

  WarmResult result;  // under model code 1 no estimate is made
  if (settings_.modelCode == 2) {
    result = computeWarmEstimate(estimationSet(booklet, n));
    if (result.status != 0) {
      recordFailure(lineNumber, result.status);
    } else {
      GroupWarmSums& sums = counts_.groupWarmSums[static_cast<size_t>(group)];
      ++sums.count;
      sums.estimateSum += result.estimate;
      sums.squaredEstimateSum += result.estimate * result.estimate;
      sums.squaredErrorSum += result.standardError * result.standardError;
    }
    // With a status that gives no estimate this is the estimator's 0.
    person_.warmEstimate = result.estimate;
  }
  scratch_.writePersonRecord(person_, settings_.modelCode);
  if (details_ != nullptr) {
    RecordDetails details;
    details.lineNumber = static_cast<int32>(lineNumber);
    std::copy_n(record_.data(), details.leadingColumns.size(), details.leadingColumns.data());
    details.estimated = settings_.modelCode == 2;
    details.status = result.status;
    details.standardError = result.standardError;
    details_->add(details);
  }
}

void DataPass::decode(size_t fieldCount, long lineNumber, const std::string& dataName) {
  const recordio::DecodeStatus status =
      recordio::decodeIntegers(recordLayout_, std::string_view(record_.data(), recordLength_),
                               std::span<int16>(fields_.data(), fieldCount));
  if (status == recordio::DecodeStatus::Ok) return;
  throw JobError(" ***Error in file " + dataName + ", line " + std::to_string(lineNumber) +
                 (status == recordio::DecodeStatus::BadField
                      ? ": a field of the data record cannot be read as an integer"
                      : ": the data record holds fewer fields than the layout needs"));
}

void DataPass::writeListingLine(int n) {
  // The record's first columns go out byte for byte, as the data file holds them (an A30 item
  // would count the characters of a record in UTF-8).
  static const recordio::Layout layout = recordio::parseLayout("(A,<>I1)");
  listingValues_[0] = std::string_view(record_.data(), listingTextWidth);
  for (int i = 1; i <= n; ++i) listingValues_[static_cast<size_t>(i)] = std::int64_t{responses_[i]};
  const int counts[] = {booklets_.maxBookletLength};
  if (!listingWriter_->write(
          layout,
          std::span<const recordio::OutputValue>(listingValues_.data(), 1 + static_cast<size_t>(n)),
          counts)) {
    throw JobError(std::string(" ***Error while writing file ") + listingFileName);
  }
}

// Sets the excluded items aside, replaces out-of-range responses by 0 and adds every other
// response to the categories of its item (times the item's weight under model code 1).
void DataPass::scoreResponses(int booklet, int n) {
  std::fill(person_.categoryScores.begin(), person_.categoryScores.end(), int16{0});
  person_.excludedCount = 0;
  const std::vector<int16>& bookletItems = booklets_.bookletItems[booklet];
  const bool estimated = settings_.modelCode == 2;
  for (int i = 1; i <= n; ++i) {
    const int item = bookletItems[i];
    const int16 response = responses_[i];
    if (isExclusionCode(response)) {
      // Not administered, whatever the item's use and whatever the code's size.
      person_.excludedItems[static_cast<size_t>(++person_.excludedCount)] =
          static_cast<int16>(item);
      if (estimated) excludedMark_[static_cast<size_t>(item)] = 1;  // left out of the estimate
      ++counts_.excludedResponses[static_cast<size_t>(item)];
      continue;
    }
    if (response < 0 || response > items_.maxScore[item]) {
      responses_[i] = 0;
      if (items_.inUse[item] == 1) ++counts_.outOfRangeResponses[static_cast<size_t>(item)];
      continue;
    }
    if (response == 0) continue;
    // The booklet tables have bounded every weighted booklet score well inside 16 bits.
    const int value = response * weight_[item];
    for (int32 slot = slotBegin_[item]; slot < slotBegin_[item + 1]; ++slot) {
      int16& score = person_.categoryScores[static_cast<size_t>(slots_[static_cast<size_t>(slot)])];
      score = static_cast<int16>(score + value);
    }
  }
}

// Returns the estimator's item set of the record: the booklet's items in use that were not
// excluded, in booklet order, with the responses after the range check. A record without
// excluded items takes its booklet's set with its own responses; any other fills the set of
// its own and clears the marks of its excluded items.
const EstimationItemSet& DataPass::estimationSet(int booklet, int n) {
  if (person_.excludedCount == 0) {
    EstimationItemSet& set = bookletSets_[static_cast<size_t>(booklet)];
    const std::vector<int16>& positions = bookletSetPositions_[static_cast<size_t>(booklet)];
    for (size_t k = 0; k < positions.size(); ++k) {
      set.setResponse(static_cast<int>(k), responses_[static_cast<size_t>(positions[k])]);
    }
    return set;
  }
  itemSet_.clear();
  const std::vector<int16>& bookletItems = booklets_.bookletItems[booklet];
  for (int i = 1; i <= n; ++i) {
    const int item = bookletItems[i];
    if (items_.inUse[item] == 0 || excludedMark_[static_cast<size_t>(item)] != 0) continue;
    itemSet_.append(responses_[i], items_.discrimination[item], items_.guessing[item],
                    stepsOf(item), &pointTerms_[static_cast<size_t>(item)]);
  }
  for (int e = 1; e <= person_.excludedCount; ++e) {
    excludedMark_[static_cast<size_t>(person_.excludedItems[static_cast<size_t>(e)])] = 0;
  }
  return itemSet_;
}

// Keeps the first ten failures; the eleventh ends the pass with them.
void DataPass::recordFailure(long lineNumber, int16 status) {
  if (++failureCount_ <= maxEstimationFailures) {
    failures_.push_back({static_cast<int32>(lineNumber), status, counts_.validRecordCount});
    return;
  }
  throw TooManyEstimationFailures(tooManyFailuresLine(), failures_);
}

}  // namespace

DataPassCounts runDataPass(const JobSettings& settings, const ItemTable& items,
                           const BookletTable& booklets, const RecordLayout& recordLayout,
                           DataFile& data, ScratchFile& scratch, recordio::LineSink* listing,
                           RecordDetailsSink* details, ProgressObserver* progress) {
  if (settings.modelCode != 1 && settings.modelCode != 2) {
    throw JobError(" ***Error: model code " + std::to_string(settings.modelCode) +
                   " is not known; it must be 1 or 2");
  }
  DataPass pass(settings, items, booklets, recordLayout, scratch, listing, details);
  std::string_view line;
  while (data.next(line)) {
    pass.process(line, data.lineNumber(), data.name());
    if (progress != nullptr && data.lineNumber() % progressInterval == 0) {
      progress->dataPassAt(data.lineNumber());
    }
  }
  // Counts of a file that changed under the pass would describe no file at all.
  data.requireUnchanged();
  return pass.counts();
}
