// Screening, decoding, scoring and estimation of one line.
//
// All working storage is sized once, when a scorer is made, from the largest booklet, the
// number of items and the number of categories; a line then allocates nothing. Each line goes
// through the same steps: blank check, booklet and group, responses, scores, estimate (model
// code 2).
#include "datapass/record_scorer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "recordio/job_error.h"

namespace {

// Columns of the record that the listing and the record details keep.
constexpr size_t leadingWidth = leadingColumnCount;

}  // namespace

ScoringTables::ScoringTables(const JobSettings& jobSettings, const ItemTable& itemTable,
                             const BookletTable& bookletTable, const RecordLayout& layout,
                             std::string dataFileName, bool keepItemScores)
    : settings(jobSettings),
      items(itemTable),
      booklets(bookletTable),
      recordLayout(layout.layout),
      dataName(std::move(dataFileName)),
      recordLength(static_cast<size_t>(std::clamp<int>(layout.recordLength, 0, maxRecordLength))),
      listed(jobSettings.recordLayoutCode == -1),
      itemScores(keepItemScores) {
  const int itemCount = std::max<int>(settings.itemCount, 0);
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
  if (settings.modelCode != 2) return;

  // The most steps one record can hand to the estimator: the largest sum of maxScore over a
  // booklet's listed items in use; and the most steps of one item.
  for (int b = 1; b <= settings.bookletCount; ++b) {
    int steps = 0;
    for (int i = 1; i <= booklets.declaredItemCount[b]; ++i) {
      const int item = booklets.bookletItems[b][i];
      if (items.inUse[item] != 0) steps += items.maxScore[item];
    }
    stepCapacity_ = std::max(stepCapacity_, steps);
  }
  for (int item = 1; item <= itemCount; ++item) {
    largestMaxScore_ = std::max<int>(largestMaxScore_, items.maxScore[item]);
  }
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

RecordScorer::RecordScorer(const ScoringTables& tables)
    : tables_(tables), bookletSets_(tables.bookletSets_) {
  const int longest = std::max<int>(tables.booklets.maxBookletLength, 0);
  const int itemCount = std::max<int>(tables.settings.itemCount, 0);
  record_.assign(std::max(tables.recordLength, leadingWidth), ' ');
  fields_.assign(2 + static_cast<size_t>(std::max(longest, itemCount)), 0);
  responses_.assign(static_cast<size_t>(longest) + 1, 0);
  excludedMark_.assign(static_cast<size_t>(itemCount) + 1, 0);
  if (tables.settings.modelCode == 2) {
    itemSet_.reserve(longest, tables.stepCapacity_, tables.largestMaxScore_);
  }
}

void RecordScorer::prepare(RecordOutcome& outcome) const {
  const int longest = std::max<int>(tables_.booklets.maxBookletLength, 0);
  outcome.person.resize(tables_.settings.totalCategoryCount, longest);
  outcome.outOfRangeItems.assign(static_cast<size_t>(longest), 0);
  if (tables_.listed) outcome.listedResponses.assign(static_cast<size_t>(longest) + 1, 0);
}

void RecordScorer::score(std::string_view line, long lineNumber, RecordOutcome& outcome) {
  const JobSettings& settings = tables_.settings;
  outcome.lineNumber = lineNumber;
  outcome.kind = RecordKind::Blank;

  // The record buffer: the line in its first recordLength columns, blanks after it.
  const size_t length = std::min(line.size(), tables_.recordLength);
  std::copy_n(line.data(), length, record_.data());
  std::fill(record_.begin() + static_cast<std::ptrdiff_t>(length), record_.end(), ' ');

  // A line whose only non-blank character (if any) stands in column 1 is blank.
  const std::string_view columns(record_.data(), tables_.recordLength);
  const size_t last = columns.find_last_not_of(' ');
  if (last == std::string_view::npos || last == 0) return;

  // Booklet and group only: the responses of a record refused here are never looked at.
  decode(2, lineNumber);
  const int booklet = fields_[0];
  const int group = fields_[1];
  if (booklet < 1 || booklet > settings.bookletCount) {
    outcome.kind = RecordKind::BookletOutOfRange;
    return;
  }
  if (group < 1 || group > settings.groupCount) {
    outcome.kind = RecordKind::GroupOutOfRange;
    return;
  }

  // The responses in booklet order: read in that order, or picked by item number from the
  // fields of all items.
  const int n = tables_.booklets.declaredItemCount[booklet];
  const std::vector<int16>& bookletItems = tables_.booklets.bookletItems[booklet];
  if (settings.recordLayoutCode == 0) {
    decode(2 + static_cast<size_t>(n), lineNumber);
    std::copy_n(fields_.begin() + 2, n, responses_.begin() + 1);
  } else {
    decode(2 + static_cast<size_t>(std::max<int>(settings.itemCount, 0)), lineNumber);
    for (int i = 1; i <= n; ++i) responses_[i] = fields_[1 + static_cast<size_t>(bookletItems[i])];
  }
  outcome.kind = RecordKind::Valid;
  outcome.itemCount = n;
  std::copy_n(record_.data(), leadingWidth, outcome.leadingColumns.data());
  if (tables_.listed) std::copy_n(responses_.begin() + 1, n, outcome.listedResponses.begin() + 1);

  PersonRecord& person = outcome.person;
  person.booklet = static_cast<int16>(booklet);
  person.group = static_cast<int16>(group);
  scoreResponses(booklet, n, outcome);
  if (tables_.itemScores) keepItemScores(n, person);

  outcome.estimate = WarmResult{};  // under model code 1 no estimate is made
  if (settings.modelCode == 2) {
    outcome.estimate = computeWarmEstimate(estimationSet(booklet, n, person));
    // With a status that gives no estimate this is the estimator's 0.
    person.warmEstimate = outcome.estimate.estimate;
  }
}

void RecordScorer::decode(size_t fieldCount, long lineNumber) {
  const recordio::DecodeStatus status = recordio::decodeIntegers(
      tables_.recordLayout, std::string_view(record_.data(), tables_.recordLength),
      std::span<int16>(fields_.data(), fieldCount));
  if (status == recordio::DecodeStatus::Ok) return;
  throw JobError(fileLineErrorPrefix(tables_.dataName, lineNumber) +
                 (status == recordio::DecodeStatus::BadField
                      ? ": a field of the data record cannot be read as an integer"
                      : ": the data record holds fewer fields than the layout needs"));
}

// Sets the excluded items aside, replaces out-of-range responses by 0 and adds every other
// response to the categories of its item (times the item's weight under model code 1).
void RecordScorer::scoreResponses(int booklet, int n, RecordOutcome& outcome) {
  PersonRecord& person = outcome.person;
  // The loop works on plain pointers and local counts: the scores are 16-bit values like the
  // tables it reads, and would otherwise make the compiler read every table entry again after
  // each score it adds.
  int16* const scores = person.categoryScores.data();
  std::fill_n(scores, person.categoryScores.size(), int16{0});
  int16* const excluded = person.excludedItems.data();
  int16* const outOfRange = outcome.outOfRangeItems.data();
  int16* const responses = responses_.data();
  const int16* const bookletItems = tables_.booklets.bookletItems[booklet].data();
  const int16* const maxScore = tables_.items.maxScore.data();
  const int16* const inUse = tables_.items.inUse.data();
  const int16* const weight = tables_.weight_.data();
  const int32* const slotBegin = tables_.slotBegin_.data();
  const int16* const slots = tables_.slots_.data();
  const bool estimated = tables_.settings.modelCode == 2;
  int excludedCount = 0;
  int outOfRangeCount = 0;
  for (int i = 1; i <= n; ++i) {
    const int item = bookletItems[i];
    const int16 response = responses[i];
    if (tables_.isExclusionCode(response)) {
      // Not administered, whatever the item's use and whatever the code's size.
      excluded[++excludedCount] = static_cast<int16>(item);
      if (estimated) excludedMark_[static_cast<size_t>(item)] = 1;  // left out of the estimate
      continue;
    }
    if (response < 0 || response > maxScore[item]) {
      responses[i] = 0;
      if (inUse[item] == 1) outOfRange[outOfRangeCount++] = static_cast<int16>(item);
      continue;
    }
    if (response == 0) continue;
    // The booklet tables have bounded every weighted booklet score well inside 16 bits.
    const int value = response * weight[item];
    const int32 end = slotBegin[item + 1];
    for (int32 slot = slotBegin[item]; slot < end; ++slot) {
      int16& score = scores[slots[slot]];
      score = static_cast<int16>(score + value);
    }
  }
  person.excludedCount = static_cast<int16>(excludedCount);
  outcome.outOfRangeCount = outOfRangeCount;
}

// The response category of every item after the range check, 0 for an exclusion code.
void RecordScorer::keepItemScores(int n, PersonRecord& person) const {
  person.itemCount = static_cast<int16>(n);
  for (int i = 1; i <= n; ++i) {
    const int16 response = responses_[static_cast<size_t>(i)];
    person.itemScores[static_cast<size_t>(i)] = tables_.isExclusionCode(response) ? 0 : response;
  }
}

// Returns the estimator's item set of the record: the booklet's items in use that were not
// excluded, in booklet order, with the responses after the range check. A record without
// excluded items takes its booklet's set with its own responses; any other fills the set of
// its own and clears the marks of its excluded items.
const EstimationItemSet& RecordScorer::estimationSet(int booklet, int n,
                                                     const PersonRecord& person) {
  if (person.excludedCount == 0) {
    EstimationItemSet& set = bookletSets_[static_cast<size_t>(booklet)];
    const std::vector<int16>& positions =
        tables_.bookletSetPositions_[static_cast<size_t>(booklet)];
    for (size_t k = 0; k < positions.size(); ++k) {
      set.setResponse(static_cast<int>(k), responses_[static_cast<size_t>(positions[k])]);
    }
    return set;
  }
  itemSet_.clear();
  const ItemTable& items = tables_.items;
  const std::vector<int16>& bookletItems = tables_.booklets.bookletItems[booklet];
  for (int i = 1; i <= n; ++i) {
    const int item = bookletItems[i];
    if (items.inUse[item] == 0 || excludedMark_[static_cast<size_t>(item)] != 0) continue;
    itemSet_.append(responses_[i], items.discrimination[item], items.guessing[item],
                    tables_.stepsOf(item), &tables_.pointTerms_[static_cast<size_t>(item)]);
  }
  for (int e = 1; e <= person.excludedCount; ++e) {
    excludedMark_[static_cast<size_t>(person.excludedItems[static_cast<size_t>(e)])] = 0;
  }
  return itemSet_;
}
