// The loop over the categorizations: the heading, the pass over the person records with their
// dispositions, deviation profiles and tallies, the tables taken from the table store, and the
// report sections in their order.
#include "analysis/categorization_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "analysis/ability_fit.h"
#include "analysis/analysis_observer.h"
#include "analysis/analysis_warnings.h"
#include "analysis/contingency_tables.h"
#include "analysis/disposition_tables.h"
#include "analysis/item_deviations.h"
#include "analysis/item_parameter_error.h"
#include "analysis/kernel_items.h"
#include "analysis/kernel_messages.h"
#include "analysis/mean_deviation_table.h"
#include "analysis/mixture_rows.h"
#include "analysis/person_profile_p.h"
#include "analysis/table_store.h"
#include "conditional/ability_distribution.h"
#include "conditional/ability_terms.h"
#include "conditional/item_set_maxima.h"
#include "conditional/profile_statistic.h"
#include "datapass/progress_observer.h"
#include "pipeline/block_pipeline.h"
#include "recordio/job_error.h"

namespace {

using recordio::Layout;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;

const Layout& ruleLayout() {
  static const Layout layout = parseLayout("(/,60A1)");
  return layout;
}
const Layout& titleLayout() {
  static const Layout layout =
      parseLayout("(/,\"Categorization \",I0,\": \",A,/,/,\"Number of categories = \",I0)");
  return layout;
}
const Layout& categoryLabelLayout() {
  static const Layout layout = parseLayout("(\"Category labels:\",<>(1X,A16))");
  return layout;
}

// The person records [1..] without a valid Warm estimate, in record order.
std::vector<int32> recordsWithoutEstimate(const DataPassCounts* counts) {
  std::vector<int32> records;
  if (counts == nullptr) return records;
  for (const EstimationFailure& failure : counts->estimationFailures) {
    records.push_back(failure.personRecord);
  }
  std::sort(records.begin(), records.end());
  return records;
}

// Everything one categorization's pass reads and does not change.
struct Categorization {
  int j = 0;
  int ncat = 0;
  int pairCount = 0;
  int profileTypeCount = 0;
  int scoreOffset = 0;  // category k's score is categoryScores[scoreOffset + k]
  int minsc = 1;
  int maxExcluded = 0;                          // MAXEXCL
  std::span<const std::string> categoryLabels;  // [1..ncat]
};

// What the pass keeps of one person record from its reading to its adding up.
struct BlockRecord {
  int32 index = 0;  // the record's number in the scratch file, from 1
  int16 booklet = 0;
  int16 group = 0;
  int16 excludedCount = 0;
  int16 totalScore = 0;
  double warmEstimate = 0.0;
  bool estimated = true;  // whether the Warm estimate is valid (model code 2)
  std::array<int16, maxCategories + 1> observed{};  // [1..ncat]
  Disposition disposition = Disposition::InAnalyses;
  AbilityPoint abilitySource = AbilityPoint::none;
  double abilityPoint = 0.0;
  // In the analyses, from the table store: the key of the item set as the record is read, then
  // the item set and the row of the record's score.
  TableStore::Lookup lookup;
  TableStore::Entry* entry = nullptr;
  const double* row = nullptr;
  int16 variant = 0;            // of the record's tables (model code 2), as variantOf gives it
  std::vector<int16> excluded;  // for an observer: the excluded items (the record's own)
  // For an observer, in the analyses: the exact p-value of the profile.
  PersonProfileP profileP;
  // With the items' deviations: the record's item scores [1..n] and, in the analyses, its
  // items' deviations.
  std::vector<int16> itemScores;
  std::vector<ItemDeviation> itemDeviations;
};

// A block of records with the plan of the tables they need.
struct RecordBlock {
  std::vector<BlockRecord> records;
  int32 count = 0;
  std::vector<int16> keyItems;  // the excluded items of the keys of its records' item sets
  TableStore::Plan plan;
  bool planned = false;  // the plan holds entries of the store, not yet released
  // The failure to read the record after the block's last, to be rethrown once they are planned.
  std::exception_ptr readError;
};

// The records of the first blocks of a categorization: few, so that the tables every block
// needs at first are spread over the threads; then doubling up to the largest block, which
// also leaves some blocksPerThread blocks to each thread, so that few records of costly item
// sets still spread over them all.
constexpr int32 firstBlockRecords = 64;
constexpr int32 largestBlockRecords = 1024;
constexpr int32 blocksPerThread = 8;
// How many records ahead of its planning a record's item set is asked for from memory.
constexpr size_t lookAhead = 12;

// One run of the analysis over all categorizations, with the storage that lives from record to
// record and from one categorization to the next.
class Analysis : private BlockStages {
 public:
  Analysis(const JobSettings& settings, const LabelTable& labels, const ItemTable& items,
           const BookletTable& booklets, ScratchFile& scratch, LineWriter& report,
           AnalysisObserver* observer, const AnalysisOptions& options)
      : settings_(settings),
        labels_(labels),
        items_(items),
        booklets_(booklets),
        scratch_(scratch),
        report_(report),
        observer_(observer),
        method_(settings.modelCode == 2 ? options.model2Expectations
                                        : Model2Expectations::abilityZero),
        threads_(std::max(options.threads, 1)),
        blockRecords_(options.blockRecords),
        store_(options.storeLimits.value_or(TableStoreLimits{})),
        abilityForm_(options.abilityDistribution),
        abilities_(static_cast<size_t>(std::max<int>(settings.groupCount, 0)) + 1),
        withoutEstimate_(recordsWithoutEstimate(options.dataPass)),
        tallies_(static_cast<size_t>(std::max<int>(settings.groupCount, 0)) + 1),
        personFit_(tallies_.size()),
        itemDeviations_(options.itemDeviations && observer != nullptr),
        deviationSums_(tallies_.size()) {
    if (options.itemCovariance != nullptr && observer != nullptr && settings.modelCode == 1) {
      parameterError_.emplace(*options.itemCovariance, booklets);
    }
    record_.resize(settings.totalCategoryCount, booklets.maxBookletLength);
  }

  AnalysisCounts run(int32 validRecordCount, ProgressObserver* progress) {
    progress_ = progress;
    counts_.dispositions.assign(
        static_cast<size_t>(std::max<int>(settings_.categorizationCount, 0)) + 1, {});
    for (int j = 1; j <= settings_.categorizationCount; ++j) {
      analyse(categorization(j), validRecordCount);
    }
    counts_.itemSetComputations = store_.itemSetComputations();
    counts_.scoreComputations = store_.scoreComputations();
    return counts_;
  }

 private:
  Categorization categorization(int j) const {
    Categorization c;
    c.j = j;
    c.ncat = settings_.categoryCount[j];
    c.pairCount = c.ncat * (c.ncat + 1) / 2;
    c.profileTypeCount = profileTypeCount(c.ncat);
    c.scoreOffset = settings_.categoryOffset[j];
    c.minsc = effectiveMinsc(settings_);
    c.maxExcluded = settings_.MAXEXCL;
    c.categoryLabels =
        std::span<const std::string>(labels_.categoryLabels).subspan(c.scoreOffset, c.ncat + 1);
    return c;
  }

  void analyse(const Categorization& c, int32 validRecordCount) {
    written(writeCategorizationHeader(report_, c.j, labels_.categorizationLabels[c.j], c.ncat,
                                      c.categoryLabels));
    lacksCategory_ = incompleteBooklets(booklets_, c.j, c.ncat);
    std::fill(tallies_.begin(), tallies_.end(), GroupTally{});
    std::fill(personFit_.begin(), personFit_.end(), PersonFitTally{});
    nextWithoutEstimate_ = withoutEstimate_.begin();
    current_ = &c;
    validRecordCount_ = validRecordCount;
    recordsRead_ = 0;
    blocksRead_ = 0;
    if (parameterError_) {
      parameterItems_ = categorizationItems(items_, c.j, c.ncat, settings_.modelCode);
      parameterError_->startCategorization(parameterItems_, items_, settings_.groupCount);
    }
    if (method_ == Model2Expectations::mixture) {
      fitAbilities(c, validRecordCount);
      scratch_.rewind();
      nextWithoutEstimate_ = withoutEstimate_.begin();
    }
    if (observer_ != nullptr) {
      personP_.startCategorization(items_, booklets_, c.j, c.ncat, settings_.modelCode, method_,
                                   abilities_);
    }
    startItemDeviations(c);
    store_.startCategorization(items_, booklets_, c.j, c.ncat, settings_.modelCode, method_,
                               abilities_);
    if (method_ == Model2Expectations::mixture) store_.useMixtureRows(&mixtureRows_);
    // Enough blocks in flight to keep every thread busy while the reading thread adds up the
    // oldest one.
    const int slots = threads_ == 1 ? 1 : 2 * threads_ + 2;
    blocks_.resize(static_cast<size_t>(slots));
    const int32 spread =
        (validRecordCount + blocksPerThread * threads_ - 1) / (blocksPerThread * threads_);
    largestBlock_ = std::clamp(spread, 1, largestBlockRecords);
    const size_t most = static_cast<size_t>(
        std::min(blockRecords_ > 0 ? blockRecords_ : largestBlock_, validRecordCount));
    for (RecordBlock& block : blocks_) {
      if (block.records.size() < most) block.records.resize(most);
      block.plan.reserve(most);
    }
    planned_.reserve(most);
    // The planning thread keeps to planning, a thread of its own reads the blocks ahead of it
    // and another adds them up: a block's tables take long to compute, and the blocks behind it
    // wait for it to be added up. The planning thread lets go of a block's tables when it plans
    // the next block of its slot, and of the last ones here.
    for (RecordBlock& block : blocks_) block.planned = false;
    readFailed_ = false;
    runBlockPipeline(PipelineShape{threads_, slots, false, threads_ > 1, threads_ > 1}, *this);
    for (RecordBlock& block : blocks_) {
      if (block.planned) store_.release(block.plan);
      block.planned = false;
    }
    scratch_.rewind();
    mixtureRows_.clear();
    writeSections(c);
  }

  // Fits every group's ability distribution to the (item set, total score) patterns of its
  // records that have an item set of the categorization (those in the analyses and those of an
  // extreme score, whose scores tell of the distribution's tails as well), into abilities_. A
  // group without such records takes the fit of all groups together. Reads the scratch file
  // once, from its first record.
  void fitAbilities(const Categorization& c, int32 validRecordCount) {
    // The records' patterns with their counts, in the order (item set, score, group) with the
    // item sets in the order of their keys: each item set's likelihoods are computed once, and
    // every group's patterns join its set in an order of their own, whatever the order of the
    // records, so that the fit depends on the patterns' counts alone. Counted by a hash of the
    // pattern (item set in the order met, score, group packed in one number), then sorted.
    const CategorizationItems kernelItems =
        categorizationItems(items_, c.j, c.ncat, settings_.modelCode);
    const auto packed = [](uint64_t itemSet, int score, int group) {
      return itemSet << 32 | static_cast<uint64_t>(static_cast<uint16_t>(score)) << 16 |
             static_cast<uint16_t>(group);
    };
    std::unordered_map<ItemSetKey, int32, ItemSetKeyHash> itemSetIndex;
    std::vector<ItemSetKey> itemSets;
    std::unordered_map<uint64_t, int64> counts;
    ItemSetKey key;
    BlockRecord person;
    for (int32 r = 1; r <= validRecordCount; ++r) {
      readRecord(c, r, person);
      if (person.disposition != Disposition::InAnalyses) continue;
      key.assign(kernelItems, person.booklet, excludedItems(), 0);
      const auto [at, added] = itemSetIndex.try_emplace(key, static_cast<int32>(itemSets.size()));
      if (added) itemSets.push_back(key);
      ++counts[packed(static_cast<uint64_t>(at->second), person.totalScore, person.group)];
    }
    std::vector<int32> byKey(itemSets.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int32 a, int32 b) {
      const ItemSetKey& x = itemSets[static_cast<size_t>(a)];
      const ItemSetKey& y = itemSets[static_cast<size_t>(b)];
      return std::tie(x.booklet, x.excluded) < std::tie(y.booklet, y.excluded);
    });
    std::vector<int32> rank(itemSets.size());
    for (size_t i = 0; i < byKey.size(); ++i)
      rank[static_cast<size_t>(byKey[i])] = static_cast<int32>(i);
    // Keyed by item set in key order; the score's sign bit flipped, so that the packed numbers
    // sort as (item set, score, group) do.
    std::vector<std::pair<uint64_t, int64>> ordered;
    ordered.reserve(counts.size());
    for (const auto& [pattern, count] : counts) {
      const auto itemSet = static_cast<uint64_t>(rank[static_cast<size_t>(pattern >> 32)]);
      const auto score = static_cast<int16>(static_cast<uint16_t>(pattern >> 16));
      const auto group = static_cast<int16>(static_cast<uint16_t>(pattern));
      ordered.emplace_back(packed(itemSet, score ^ int16{-32768}, group), count);
    }
    counts = {};
    std::sort(ordered.begin(), ordered.end());
    std::vector<AbilityPatternCount> patterns;
    patterns.reserve(ordered.size());
    std::vector<ItemSetKey> keys;
    std::vector<int> most;  // each item set's largest score
    for (const int32 i : byKey) {
      const ItemSetKey& set = itemSets[static_cast<size_t>(i)];
      keys.push_back(set);
      most.push_back(
          itemSetMaxima(kernelItems, set.booklet, booklets_.itemsOf(set.booklet), set.excluded)
              .itemSetMaxScore);
    }
    for (const auto& [pattern, count] : ordered) {
      AbilityPatternCount p;
      p.itemSet = static_cast<int32>(pattern >> 32);
      p.score = static_cast<int16>(static_cast<uint16_t>(pattern >> 16) ^ uint16_t{0x8000});
      p.group = static_cast<int16>(static_cast<uint16_t>(pattern));
      p.count = count;
      // Extreme scores tell of the distribution's tails; the others take its expected scores.
      p.extreme = extremeScore(c, p.score, most[static_cast<size_t>(p.itemSet)]);
      patterns.push_back(p);
    }
    const std::vector<GroupAbility> fitted = abilityFits_.fit(
        kernelItems, booklets_, keys, patterns, settings_.groupCount, abilityForm_, threads_);
    for (size_t g = 1; g < abilities_.size(); ++g) abilities_[g] = fitted[g];
    // The tables of the planned pass, item set by item set, once the distributions are known.
    mixtureRows_.clear();
    mixtureRows_.compute(kernelItems, booklets_, keys, patterns, abilities_, ScoreRowShape(c.ncat),
                         threads_);
  }

  // The block pipeline's stages: one thread reads a block's records with the keys of their item
  // sets, another plans its tables from the store, any thread computes them, and one adds the
  // block up in record order. The reading touches nothing of the store but its items.
  bool read(int slot) override {
    RecordBlock& block = blocks_[static_cast<size_t>(slot)];
    const int32 left = validRecordCount_ - recordsRead_;
    if (left <= 0 || readFailed_) return false;
    // Blocks of firstBlockRecords, doubling up to the largest block.
    const int32 growing = firstBlockRecords << std::min<int64>(blocksRead_, 6);
    const int32 size =
        std::min(blockRecords_ > 0 ? blockRecords_ : std::min(largestBlock_, growing), left);
    ++blocksRead_;
    block.count = 0;
    block.keyItems.clear();
    block.readError = nullptr;
    // The block's records are read first, each with the key of its item set, and planned
    // after, so that the store can look for their item sets a few records ahead. A record that
    // cannot be read ends the block and the reading; its failure comes after those of the
    // records before it.
    try {
      for (int32 q = 0; q < size; ++q) {
        BlockRecord& person = block.records[static_cast<size_t>(q)];
        readRecord(*current_, ++recordsRead_, person);
        if (person.disposition == Disposition::InAnalyses) {
          const int variant = variantOf(store_.items(), person);
          person.variant = static_cast<int16>(variant);
          store_.lookUp(person.booklet, excludedItems(), variant, block.keyItems, person.lookup);
        }
        ++block.count;
      }
    } catch (...) {
      block.readError = std::current_exception();
      readFailed_ = true;
    }
    return true;
  }

  void prepare(int slot) override {
    RecordBlock& block = blocks_[static_cast<size_t>(slot)];
    if (block.planned) store_.release(block.plan);
    store_.startPlan(block.plan);
    block.planned = true;
    planTables(*current_, block);
    if (block.readError != nullptr) std::rethrow_exception(block.readError);
  }

  void work(int slot) override {
    RecordBlock& block = blocks_[static_cast<size_t>(slot)];
    store_.compute(block.plan);
    takeProfileP(std::span<BlockRecord>(block.records).first(static_cast<size_t>(block.count)));
    takeItemDeviations(
        std::span<BlockRecord>(block.records).first(static_cast<size_t>(block.count)));
  }

  void take(int slot) override {
    RecordBlock& block = blocks_[static_cast<size_t>(slot)];
    const Categorization& c = *current_;
    for (int32 q = 0; q < block.count; ++q) {
      const BlockRecord& person = block.records[static_cast<size_t>(q)];
      ScoreTables tables;
      if (person.disposition == Disposition::InAnalyses) {
        tables = store_.tables(person.row);
        categoryMaxScores_ = store_.categoryMaxScores(*person.entry);
      }
      addUp(c, person, tables);
    }
  }

  // Reads record r into `person`, checks it and decides what is decided before any table is
  // needed: its observed scores and total, and its disposition but for an extreme score.
  // (Filled in place: a record built apart and copied in costs more than its reading.)
  void readRecord(const Categorization& c, int32 r, BlockRecord& person) {
    scratch_.readPersonRecord(record_, settings_.modelCode, settings_.totalCategoryCount);
    checkRecord(r);
    person.index = r;
    person.booklet = record_.booklet;
    person.group = record_.group;
    person.excludedCount = record_.excludedCount;
    person.warmEstimate = record_.warmEstimate;
    int tot = 0;
    for (int k = 1; k <= c.ncat; ++k) {
      person.observed[k] = record_.categoryScores[c.scoreOffset + k];
      tot += person.observed[k];
    }
    person.totalScore = static_cast<int16>(tot);
    // Whether the record is one without a valid Warm estimate (they come in record order).
    person.estimated = true;
    if (nextWithoutEstimate_ != withoutEstimate_.end() && *nextWithoutEstimate_ == r) {
      person.estimated = false;
      ++nextWithoutEstimate_;
    }
    person.disposition = screen(c);
    person.abilitySource = AbilityPoint::none;
    person.abilityPoint = 0.0;
    person.entry = nullptr;
    person.row = nullptr;
    person.variant = 0;
    person.profileP = PersonProfileP{};
    if (observer_ != nullptr) {
      const std::span<const int16> excluded = excludedItems();
      person.excluded.assign(excluded.begin(), excluded.end());
    }
    if (itemDeviations_) readItemScores(r, person);
  }

  // The items' deviations, for an observer that shows them: their sums start at zero, the
  // engines serve the categorization's items.
  void startItemDeviations(const Categorization& c) {
    if (!itemDeviations_) return;
    itemItems_ = categorizationItems(items_, c.j, c.ncat, settings_.modelCode);
    itemPool_.startCategorization(itemItems_, booklets_, settings_.modelCode, method_, abilities_);
    itemTallies_.start(settings_.groupCount, static_cast<int>(itemItems_.category.size()) - 1);
  }

  // The record's item scores, one for every item of its booklet.
  void readItemScores(int32 r, BlockRecord& person) const {
    if (record_.itemCount != booklets_.declaredItemCount[record_.booklet]) {
      throw JobError(" ***Error: the scratch file is damaged: its record " + std::to_string(r) +
                     " holds " + std::to_string(record_.itemCount) + " item scores");
    }
    const auto scores = std::span<const int16>(record_.itemScores)
                            .first(static_cast<size_t>(record_.itemCount) + 1);
    person.itemScores.assign(scores.begin(), scores.end());
  }

  // The items' deviations of the records in the analyses: on any thread, with an engine of its
  // own for the block.
  void takeItemDeviations(std::span<BlockRecord> records) {
    if (!itemDeviations_) return;
    ItemDeviationPool::Lease engine = itemPool_.lease();
    for (BlockRecord& person : records) {
      person.itemDeviations.clear();
      if (person.disposition != Disposition::InAnalyses) continue;
      engine->deviations(person.booklet, person.excluded, person.variant, person.totalScore,
                         person.itemScores, person.itemDeviations);
    }
  }

  // Counts the pattern of a record planned, when it is in the analyses, for the item
  // parameters' error; `keyItems` holds the excluded items of its item set's key.
  void countPattern(const BlockRecord& person, std::span<const int16> keyItems) {
    if (!parameterError_ || person.disposition != Disposition::InAnalyses) return;
    parameterError_->addPerson(person.group, person.booklet,
                               keyItems.subspan(static_cast<size_t>(person.lookup.itemsAt),
                                                static_cast<size_t>(person.lookup.itemCount)),
                               person.totalScore);
  }

  // The scratch file only holds records the data pass checked; anything else means damage.
  void checkRecord(int32 r) const {
    if (record_.booklet < 1 || record_.booklet > settings_.bookletCount || record_.group < 1 ||
        record_.group > settings_.groupCount) {
      throw JobError(" ***Error: the scratch file is damaged: its record " + std::to_string(r) +
                     " has booklet " + std::to_string(record_.booklet) + " and group " +
                     std::to_string(record_.group));
    }
  }

  std::span<const int16> excludedItems() const {
    return std::span<const int16>(record_.excludedItems).subspan(1, record_.excludedCount);
  }

  // The first disposition that applies, of those decided before any table is needed; InAnalyses
  // when none does.
  Disposition screen(const Categorization& c) const {
    const int booklet = record_.booklet;
    if (lacksCategory_[booklet]) return Disposition::NotApplicable;
    if (record_.excludedCount > 0 &&
        categoryLeftEmpty(booklets_, items_, c.j, c.ncat, booklet, excludedItems())) {
      return Disposition::NotApplicable;
    }
    if (record_.excludedCount > c.maxExcluded) return Disposition::TooManyMissings;
    return Disposition::InAnalyses;
  }

  static bool extremeScore(const Categorization& c, int tot, int itemSetMaxScore) {
    return tot < c.minsc || tot > itemSetMaxScore - c.minsc;
  }

  // Finds the item set of every record of the block in the analyses in the store and, unless
  // its total score is extreme for it, the row of that score's tables, planned in the block's
  // plan when not held; in record order, each record's item set asked for a few records ahead
  // (lookAhead records for the index's slot, two thirds of that for the entry, a third for
  // its row), so that the loads from memory of several records overlap.
  void planTables(const Categorization& c, RecordBlock& block) {
    planned_.clear();
    for (int32 q = 0; q < block.count; ++q) {
      if (block.records[static_cast<size_t>(q)].disposition == Disposition::InAnalyses) {
        planned_.push_back(q);
      }
    }
    const auto at = [&](size_t n) -> BlockRecord& {
      return block.records[static_cast<size_t>(planned_[n])];
    };
    const std::span<const int16> keyItems(block.keyItems);
    constexpr size_t step = lookAhead / 3;
    const size_t count = planned_.size();
    for (size_t n = 0; n < std::min(count, lookAhead); ++n) store_.prefetch(at(n).lookup);
    for (size_t n = 0; n < std::min(count, 2 * step); ++n) store_.probe(at(n).lookup);
    for (size_t n = 0; n < std::min(count, step); ++n) {
      store_.prefetchRow(at(n).lookup, at(n).totalScore);
    }
    for (size_t n = 0; n < count; ++n) {
      if (n + lookAhead < count) store_.prefetch(at(n + lookAhead).lookup);
      if (n + 2 * step < count) store_.probe(at(n + 2 * step).lookup);
      if (n + step < count) store_.prefetchRow(at(n + step).lookup, at(n + step).totalScore);
      BlockRecord& person = at(n);
      TableStore::Entry& entry = store_.entry(person.lookup, keyItems, block.plan);
      if (extremeScore(c, person.totalScore, TableStore::itemSetMaxScore(entry))) {
        person.disposition = Disposition::ExtremeScore;
        person.abilitySource = AbilityPoint::none;
        continue;
      }
      person.entry = &entry;
      person.row = store_.row(entry, person.totalScore, block.plan);
    }
    for (size_t n = 0; n < count; ++n) countPattern(at(n), keyItems);
  }

  // The exact p-values of the profiles of the records in the analyses, for an observer: on any
  // thread, with an engine of its own for the block.
  void takeProfileP(std::span<BlockRecord> records) {
    if (observer_ == nullptr || !personP_.serves()) return;
    PersonProfilePool::Lease engine = personP_.lease();
    for (BlockRecord& person : records) {
      if (person.disposition != Disposition::InAnalyses) continue;
      person.profileP = engine->pValue(person.booklet, person.excluded, person.variant,
                                       person.totalScore, person.observed);
    }
  }

  // The variant of the record's tables under model code 2 (0 otherwise), and where they are
  // taken: warm-grid the grid point of the record's Warm estimate or, without a valid one, of
  // the ability whose expected total score is the record's total score; mixture the group.
  int variantOf(const CategorizationItems& kernelItems, BlockRecord& person) const {
    person.abilitySource = AbilityPoint::none;
    person.abilityPoint = 0.0;
    if (settings_.modelCode != 2) return 0;
    switch (method_) {
      case Model2Expectations::abilityZero:
        person.abilitySource = AbilityPoint::abilityZero;
        return 0;
      case Model2Expectations::mixture: person.abilitySource = AbilityPoint::groupMixture; break;
      case Model2Expectations::warmGrid: {
        int16 index = 0;
        if (person.estimated && std::isfinite(person.warmEstimate)) {
          person.abilitySource = AbilityPoint::warmEstimate;
          index = abilityGridIndex(person.warmEstimate);
        } else {
          const ScoreAbility found = abilityAtExpectedScore(kernelItems, bookletItems(),
                                                            excludedItems(), person.totalScore);
          person.abilitySource =
              found.bounded ? AbilityPoint::expectedScoreBound : AbilityPoint::expectedScore;
          index = abilityGridIndex(found.theta);
        }
        person.abilityPoint = abilityOfIndex(index);
        return index;
      }
    }
    return record_.group;
  }

  std::span<const int16> bookletItems() const { return booklets_.itemsOf(record_.booklet); }

  // Adds the record to its group's tally (with `score`, its score's tables, when it is in the
  // analyses; categoryMaxScores_ then holds its item set's largest category scores), tells the
  // observer and the progress.
  void addUp(const Categorization& c, const BlockRecord& person, const ScoreTables& score) {
    if (progress_ != nullptr && (person.index - 1) % progressInterval == 0) {
      progress_->analysisAt(c.j, settings_.categorizationCount, person.index - 1,
                            validRecordCount_);
    }
    GroupTally& tally = tallies_[person.group];
    switch (person.disposition) {
      case Disposition::NotApplicable: ++tally.notApplicable; break;
      case Disposition::TooManyMissings: ++tally.tooManyMissings; break;
      case Disposition::ExtremeScore: ++tally.extremeScore; break;
      case Disposition::InAnalyses: addToTally(c, person, score, tally); break;
    }
    if (person.profileP.computed) personFit_[person.group].add(person.profileP);
    if (itemDeviations_ && person.disposition == Disposition::InAnalyses) {
      itemTallies_.add(person.group, person.itemDeviations);
    }
    if (observer_ != nullptr) tellPerson(c, person, score);
  }

  // Adds the profile of a record in the analyses to its group's tally.
  void addToTally(const Categorization& c, const BlockRecord& person, const ScoreTables& score,
                  GroupTally& tally) {
    ++tally.inAnalyses;
    for (int k = 1; k <= c.ncat; ++k) {
      const double d = person.observed[k] - score.expected[k];
      deviation_[k] = d;
      if (d > 0) {
        tally.positiveDeviationSum[k] += d;
      } else {
        tally.negativeDeviationSum[k] += -d;
      }
    }
    for (int m = 1; m <= c.pairCount; ++m) tally.covarianceSum[m] += score.covariance[m];
    if (c.profileTypeCount == 0) return;
    for (int t = 1; t <= c.profileTypeCount; ++t) {
      tally.expectedTypeCount[t] += score.typeProbability[t];
    }
    if (observer_ != nullptr) addTypeProbabilityProducts(c, score, tally);
    profile_ =
        classifyProfile(c.ncat, person.observed, score.expected, categoryMaxScores_, score.median);
    ++tally.typeCount[profile_.type];
  }

  static void addTypeProbabilityProducts(const Categorization& c, const ScoreTables& score,
                                         GroupTally& tally) {
    const std::span<const double> p = score.typeProbability;
    for (int t = 1; t <= c.profileTypeCount; ++t) {
      for (int u = 1; u <= t; ++u) tally.typeProbabilityProducts[pairIndex(t, u)] += p[t] * p[u];
    }
  }

  void tellPerson(const Categorization& c, const BlockRecord& record, const ScoreTables& score) {
    PersonOutcome person;
    person.categorization = static_cast<int16>(c.j);
    person.recordIndex = record.index;
    person.booklet = record.booklet;
    person.group = record.group;
    person.disposition = record.disposition;
    person.excludedCount = record.excludedCount;
    person.ncat = static_cast<int16>(c.ncat);
    person.totalScore = record.totalScore;
    person.observed = std::span<const int16>(record.observed).first(c.ncat + 1);
    if (record.disposition == Disposition::InAnalyses) {
      person.expected = score.expected;
      person.deviations = std::span<const double>(deviation_).first(c.ncat + 1);
      person.covariance = score.covariance.first(c.pairCount + 1);
      if (c.profileTypeCount > 0) {
        person.typeProbability = score.typeProbability.first(c.profileTypeCount + 1);
      }
      if (c.profileTypeCount > 0) {
        person.classified = true;
        person.profileStatistic = profile_.statistic;
        person.medianStatistic = score.median;
        person.finalType = profile_.type;
        person.trivial = profile_.type > c.profileTypeCount / 2;
      }
      person.hasProfileP = record.profileP.computed;
      person.profileP = record.profileP.p;
      person.profilePStatistic = record.profileP.statistic;
    }
    person.hasWarmEstimate = settings_.modelCode != 1;
    person.warmEstimate = person.hasWarmEstimate ? record.warmEstimate : 0.0;
    if (record.disposition == Disposition::InAnalyses) {
      person.abilitySource = record.abilitySource;
      person.abilityPoint = record.abilityPoint;
    }
    observer_->onPerson(person);
  }

  // The report sections after the pass, in their order.
  void writeSections(const Categorization& c) {
    const std::span<const std::string> groupLabels(labels_.groupLabels);
    const ReportTables tables = tabulateReportTables(booklets_, c.j, c.ncat, c.categoryLabels,
                                                     lacksCategory_, groupLabels, tallies_);
    if (method_ == Model2Expectations::mixture) warnOfFits(c);
    counts_.dispositions[static_cast<size_t>(c.j)] = tables.dispositions.total;
    written(writeDispositionTable(report_, tables.dispositions));
    written(writeItemsPerCategoryTable(report_, tables.itemsPerCategory));
    if (c.profileTypeCount > 0) written(writeContingencyTables(report_, tables.contingency));
    for (size_t g = 0; g < tallies_.size(); ++g) deviationSums_[g] = tallies_[g];
    written(
        writeMeanDeviationProfiles(report_, c.ncat, c.categoryLabels, groupLabels, deviationSums_));
    if (observer_ != nullptr) {
      CategorizationOutcome outcome;
      outcome.categorization = static_cast<int16>(c.j);
      outcome.ncat = static_cast<int16>(c.ncat);
      outcome.pairCount = static_cast<int16>(c.pairCount);
      outcome.profileTypeCount = static_cast<int16>(c.profileTypeCount);
      outcome.tallies = tallies_;
      outcome.lacksCategory = &lacksCategory_;
      outcome.categoryLabels = c.categoryLabels;
      outcome.tables = &tables;
      if (method_ == Model2Expectations::mixture) outcome.abilities = abilities_;
      if (personP_.serves()) outcome.personFit = personFit_;
      if (itemDeviations_) {
        outcome.itemDeviations = &itemTallies_;
        outcome.itemCategories = itemItems_.category;
      }
      if (parameterError_) {
        parameterTerms_ = parameterError_->terms();
        outcome.parameterError = &parameterTerms_;
      }
      observer_->onCategorization(outcome);
    }
  }

  // A warning for every group whose ability distribution did not converge.
  void warnOfFits(const Categorization& c) {
    for (size_t g = 1; g < abilities_.size(); ++g) {
      if (abilities_[g].converged) continue;
      counts_.fitWarnings.push_back(
          fitWarning(labels_, c.j, static_cast<int>(g), abilities_[g].iterations));
    }
  }

  void written(bool ok) const {
    if (!ok) {
      throw JobError(" ***Error while writing the report file " + settings_.reportFileName);
    }
  }

  const JobSettings& settings_;
  const LabelTable& labels_;
  const ItemTable& items_;
  const BookletTable& booklets_;
  std::vector<bool> lacksCategory_;  // [1..bookletCount], of the categorization at hand
  ScratchFile& scratch_;
  LineWriter& report_;
  AnalysisObserver* observer_;
  ProgressObserver* progress_ = nullptr;  // told how far each categorization has got

  Model2Expectations method_;  // ability-zero under model code 1
  int threads_;
  int32 blockRecords_;  // records to a block; 0: growing from firstBlockRecords
  int32 largestBlock_ = largestBlockRecords;  // of the categorization at hand
  PersonRecord record_;
  TableStore store_;
  AbilityDistributionForm abilityForm_;
  std::vector<GroupAbility> abilities_;  // [1..groupCount]: fitted per categorization
  AbilityFits abilityFits_;              // of every categorization so far, for those alike
  MixtureRows mixtureRows_;              // of the categorization's patterns, for the store
  std::vector<int32> withoutEstimate_;   // records without a valid Warm estimate, in order
  std::vector<int32>::const_iterator nextWithoutEstimate_;

  // The pass over the categorization at hand: its blocks, and how far the reading has got
  // (whether a record could not be read, after which nothing more is).
  const Categorization* current_ = nullptr;
  std::vector<RecordBlock> blocks_;
  std::vector<int32> planned_;  // the records of the block being planned that are in the analyses
  int32 validRecordCount_ = 0;
  int32 recordsRead_ = 0;
  int64 blocksRead_ = 0;
  bool readFailed_ = false;

  // With the covariance of the item parameters: the patterns of the persons, the items of the
  // categorization at hand as the derivatives read them, and the terms of the parameters' error.
  std::optional<ItemParameterError> parameterError_;
  CategorizationItems parameterItems_;
  ParameterErrorTerms parameterTerms_;

  std::vector<GroupTally> tallies_;        // [1..groupCount]
  std::vector<PersonFitTally> personFit_;  // [1..groupCount], for an observer
  PersonProfilePool personP_;              // for an observer
  // For an observer that shows the items' deviations: the categorization's items, the engines
  // and the groups' sums.
  bool itemDeviations_ = false;
  CategorizationItems itemItems_;
  ItemDeviationPool itemPool_;
  ItemDeviationTallies itemTallies_;
  std::vector<DeviationSums> deviationSums_;           // the same, as the mean profiles take them
  std::array<double, maxCategories + 1> deviation_{};  // deviations [1..ncat]
  // Of the record added up last, when in the analyses: its item set's largest category scores
  // [1..ncat] and its profile class.
  std::span<const int16> categoryMaxScores_;
  ProfileClass profile_;
  AnalysisCounts counts_;
};

}  // namespace

AnalysisCounts analyseCategorizations(const JobSettings& settings, const LabelTable& labels,
                                      const ItemTable& items, const BookletTable& booklets,
                                      int32 validRecordCount, ScratchFile& scratch,
                                      LineWriter& report, AnalysisObserver* observer,
                                      const AnalysisOptions& options, ProgressObserver* progress) {
  Analysis analysis(settings, labels, items, booklets, scratch, report, observer, options);
  try {
    return analysis.run(validRecordCount, progress);
  } catch (const KernelFailure& failure) {
    // On whichever thread a kernel failed, the run ends with its message.
    throw JobError(kernelMessage(failure));
  }
}

bool writeCategorizationHeader(LineWriter& report, int j, const std::string& categorizationLabel,
                               int ncat, std::span<const std::string> categoryLabels) {
  OutputValue rule[60];
  std::fill(std::begin(rule), std::end(rule), OutputValue(std::string_view("=")));
  if (!report.write(ruleLayout(), rule)) return false;
  const std::string title = trimmed(categorizationLabel);
  const OutputValue heading[] = {std::int64_t{j}, std::string_view(title), std::int64_t{ncat}};
  if (!report.write(titleLayout(), heading)) return false;
  OutputValue labels[maxCategories];
  for (int k = 1; k <= ncat; ++k) labels[k - 1] = std::string_view(categoryLabels[k]);
  const int counts[] = {ncat};
  return report.write(categoryLabelLayout(), std::span<const OutputValue>(labels, ncat), counts);
}

std::vector<bool> incompleteBooklets(const BookletTable& booklets, int j, int ncat) {
  std::vector<bool> lacks(static_cast<size_t>(std::max<int>(booklets.bookletCount, 0)) + 1, false);
  for (int b = 1; b <= booklets.bookletCount; ++b) {
    for (int k = 1; k <= ncat; ++k) lacks[b] = lacks[b] || booklets.itemsPerCategory(b, k, j) == 0;
  }
  return lacks;
}

bool categoryLeftEmpty(const BookletTable& booklets, const ItemTable& items, int j, int ncat,
                       int booklet, std::span<const int16> excluded) {
  std::array<int, maxCategories + 1> left{};
  for (int k = 1; k <= ncat; ++k) left[k] = booklets.itemsPerCategory(booklet, k, j);
  for (const int16 item : excluded) {
    const int k = items.category(item, j);
    if (k >= 1 && k <= ncat) --left[k];
  }
  // A count below 0 cannot come from a record of this booklet; it counts as empty all the same.
  for (int k = 1; k <= ncat; ++k) {
    if (left[k] <= 0) return true;
  }
  return false;
}
