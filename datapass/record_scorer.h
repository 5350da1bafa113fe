// One line of the data file made into what the data pass keeps of it, without writing anything:
// screened (blank, booklet number, group number), decoded with the record layout, scored in
// every category of every categorization and, under model code 2, given its Warm estimate.
//
// The data pass runs it on every line, serially or on several threads at once: the tables are
// shared and never change, and every scorer has working storage of its own. What is written,
// counted and checked in file order (the scratch file, the listing, the counts, the failed
// estimates) is left to the record ledger (datapass/record_ledger.h).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datapass/person_record.h"
#include "datapass/record_details.h"
#include "datapass/warm_estimator.h"
#include "recordio/fixed_width.h"
#include "recordio/layout.h"
#include "setup/job_tables.h"
#include "setup/record_layout.h"

// Where a line of the data file went: every line is exactly one of these.
enum class RecordKind : unsigned char { Blank, BookletOutOfRange, GroupOutOfRange, Valid };

// What the pass keeps of one line. Sized once (RecordScorer::prepare) and refilled line after
// line, so that a line allocates nothing.
struct RecordOutcome {
  RecordKind kind = RecordKind::Blank;
  long lineNumber = 0;  // in the data file, blank lines counted

  // The rest holds for a valid record only.
  std::array<char, leadingColumnCount> leadingColumns{};  // the record's first columns, blank
                                                          // padded: for the listing and details
  int itemCount = 0;                                      // the items of its booklet
  std::vector<int16> listedResponses;  // [1..itemCount] as read, under record layout code -1
  PersonRecord person;                 // the person record for the scratch file
  WarmResult estimate;                 // model code 2: how the estimate ended
  int outOfRangeCount = 0;             // responses of items in use scored 0 as out of range
  std::vector<int16> outOfRangeItems;  // [0..outOfRangeCount): their items, in booklet order
};

// The lookups fixed before the pass, shared by every scorer, so that a response costs a few
// table reads. They refer to the job's tables, which must outlive them.
class ScoringTables {
 public:
  // `dataName` names the data file in the messages of undecodable records. With
  // `keepItemScores` every person record carries its items' scores.
  ScoringTables(const JobSettings& settings, const ItemTable& items, const BookletTable& booklets,
                const RecordLayout& recordLayout, std::string dataName,
                bool keepItemScores = false);
  // The booklet sets point into the tables' own item terms.
  ScoringTables(const ScoringTables&) = delete;
  ScoringTables& operator=(const ScoringTables&) = delete;

  const JobSettings& settings;
  const ItemTable& items;
  const BookletTable& booklets;
  const recordio::Layout& recordLayout;
  const std::string dataName;
  const size_t recordLength;  // characters of a line that count
  const bool listed;          // record layout code -1: the responses as read are kept
  const bool itemScores;      // the person records carry their items' scores

  bool isExclusionCode(int16 response) const {
    return exclusionCode_[static_cast<std::uint16_t>(response)] != 0;
  }
  // The step parameters of an item (none when its maxScore is 0 or less).
  std::span<const double> stepsOf(int item) const {
    return {items.stepParams.data() + items.paramOffset[item],
            static_cast<size_t>(std::max<int16>(items.maxScore[item], 0))};
  }

 private:
  friend class RecordScorer;

  std::vector<unsigned char> exclusionCode_;  // by response value (as unsigned 16 bits)
  std::vector<int16> weight_;                 // [1..I] model 1: discrimination index; else 1
  std::vector<int32> slotBegin_;              // [1..I+1] item i's slots: slots_[begin_i..]
  std::vector<int16> slots_;                  // the categoryScores entries an item adds to
  // Model code 2: each item's terms at whole-number abilities [1..I]; per booklet its items in
  // use as an estimation set [1..B] (responses 0) with their booklet positions, which each
  // scorer copies to serve every record of the booklet without excluded items; and the sizes
  // of a record's own estimation set.
  std::vector<WarmPointTerms> pointTerms_;
  std::vector<EstimationItemSet> bookletSets_;
  std::vector<std::vector<int16>> bookletSetPositions_;
  int stepCapacity_ = 0;
  int largestMaxScore_ = 0;
};

class RecordScorer {
 public:
  explicit RecordScorer(const ScoringTables& tables);

  // Sizes `outcome` for any line of the job.
  void prepare(RecordOutcome& outcome) const;

  // Makes line number `lineNumber` of the data file (at most maxRecordLength characters) into
  // `outcome`, which prepare() has sized.
  // Throws JobError naming the data file and the line for a field that cannot be decoded.
  void score(std::string_view line, long lineNumber, RecordOutcome& outcome);

 private:
  void decode(size_t fieldCount, long lineNumber);
  void scoreResponses(int booklet, int n, RecordOutcome& outcome);
  void keepItemScores(int n, PersonRecord& person) const;
  const EstimationItemSet& estimationSet(int booklet, int n, const PersonRecord& person);

  const ScoringTables& tables_;
  std::string record_;                       // the record buffer: the line, then blanks
  std::vector<int16> fields_;                // decoded fields: booklet, group, then the responses
  std::vector<int16> responses_;             // [1..n] booklet-order responses
  std::vector<unsigned char> excludedMark_;  // [1..I] item excluded in the current record
  EstimationItemSet itemSet_;                // the items of a record with excluded items
  std::vector<EstimationItemSet> bookletSets_;  // this scorer's copies of the booklet sets
};
