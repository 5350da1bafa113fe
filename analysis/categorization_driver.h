// The profile analysis proper: for every categorization in turn, one pass over the scratch
// person records that gives each record its disposition, forms the deviation profile of every
// person in the analyses, classifies it and adds it to the tallies of the person's group; then
// the report sections of the categorization.
//
// The dispositions, in the order they are decided: not applicable (the booklet, or the booklet
// without the person's excluded items, has no item in some category), too many missings (more
// excluded items than MAXEXCL), extreme score (a total score below MINSC or above the item
// set's maximum less MINSC), in the analyses. The conditional tables of the person's item set
// are the expensive step. Under model code 1 they depend only on the item set and the total
// score; under model code 2 also on the ability they are taken at (analysis/model2_expectations.h):
// the grid point of the person's Warm estimate, 0, or the person's group for the mixture. They
// come from the table store, which the records are planned against block by block, so that a
// pool of threads computes the tables while the calling thread adds the records up in their
// order (analysis/table_store.h).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/model2_expectations.h"
#include "analysis/table_store.h"
#include "conditional/category_counts.h"
#include "conditional/mean_deviation.h"
#include "datapass/person_record.h"
#include "recordio/fixed_width.h"
#include "recordio/job_warning.h"
#include "recordio/layout.h"
#include "setup/item_covariance.h"
#include "setup/job_tables.h"

class AnalysisObserver;
class ProgressObserver;

// Entries (t, u), u <= t, of a symmetric matrix over the final profile types, numbered by
// pairIndex.
inline constexpr int maxTypePairCount = maxProfileTypes * (maxProfileTypes + 1) / 2;

// The tallies of one group in one categorization, zeroed at its start. The deviation and
// covariance sums and inAnalyses come from DeviationSums.
struct GroupTally : DeviationSums {
  int32 extremeScore = 0;     // records with an extreme total score
  int32 tooManyMissings = 0;  // records with more than MAXEXCL excluded items
  int32 notApplicable = 0;    // records whose item set misses a category
  std::array<int32, maxProfileTypes + 1> typeCount{};           // [1..profileTypeCount]
  std::array<double, maxProfileTypes + 1> expectedTypeCount{};  // [1..profileTypeCount]
  // The sum of p pᵀ over the persons' type probability vectors p, which with expectedTypeCount
  // gives the covariance matrix of the type counts. Summed only for an observer (the report
  // does not show it). [1..profileTypeCount(profileTypeCount+1)/2, by pairIndex]
  std::array<double, maxTypePairCount + 1> typeProbabilityProducts{};

  // Returns the number of the group's records, whatever their disposition.
  int32 recordCount() const { return inAnalyses + extremeScore + tooManyMissings + notApplicable; }
};

// How the analysis runs: the model-2 method with what it needs from the data pass, and how the
// work is spread.
struct AnalysisOptions {
  // Under model code 2: where the expected scores are taken, and the counts of the data pass,
  // whose failed estimates (records without a valid estimate) and sums of the groups' estimates
  // warm-grid and mixture read. Without them every estimate counts as valid and every group's
  // ability distribution is the standard normal.
  // (The program's own default, the mixture, is the command line's.)
  Model2Expectations model2Expectations = Model2Expectations::warmGrid;
  const DataPassCounts* dataPass = nullptr;
  // Under the mixture: the form of the groups' ability distributions, fitted by marginal
  // likelihood to each categorization's records (the data pass's sums only give the start).
  AbilityDistributionForm abilityDistribution = AbilityDistributionForm::histogram;

  // On how many threads the tables are computed (the records are always added up in their
  // order on the calling thread), in blocks of how many records (0: the program's choice), and
  // how much the table store keeps (none: its default). None of it changes the report.
  int threads = 1;
  int32 blockRecords = 0;
  std::optional<TableStoreLimits> storeLimits;

  // Under model code 1, the covariance matrix of the step parameters (--item-covariance): the
  // observer's group statistics then take in the parameters' error. The report does not.
  const ItemCovariance* itemCovariance = nullptr;

  // Whether the observer's outputs show the items' deviations inside the categories
  // (analysis/item_deviations.h); the scratch file must then carry the items' scores
  // (ScratchFile::keepItemScores). The report does not show them.
  bool itemDeviations = false;
};

// The records of a group by disposition, or their sums over all groups: a line of the
// disposition table. Sums are wider than the groups' counts, so that they never wrap.
struct DispositionCounts {
  int64 inAnalyses = 0;
  int64 extremeScore = 0;
  int64 tooManyMissings = 0;
  int64 notApplicable = 0;

  int64 total() const { return inAnalyses + extremeScore + tooManyMissings + notApplicable; }
};

struct AnalysisCounts {
  // What the table store computed over all categorizations: the symmetric functions of item
  // sets, and the tables of single total scores.
  int64 itemSetComputations = 0;
  int64 scoreComputations = 0;
  // [1..C] the records of each categorization by disposition, over all groups (entry 0 unused).
  std::vector<DispositionCounts> dispositions;
  // Under the mixture: a warning for every group and categorization whose ability distribution
  // did not converge, in that order.
  std::vector<JobWarning> fitWarnings;
};

// Runs the analysis of every categorization and writes its sections to `report`: the heading,
// the disposition and items-per-category tables, for two or three categories the contingency
// tables, and the mean deviation profiles. Reads `validRecordCount` person records from
// `scratch` per categorization and rewinds it after each. `observer`, when given, hears of
// every record and every categorization; without it nothing is computed beyond the report.
// `progress`, when given, hears every progressInterval records how far each categorization
// has got.
// Requires: the tables complete after setup, settings.modelCode 1 or 2, every categorization
// with 2 to 4 categories, the scratch file at its first record. Throws JobError when the scratch
// file cannot be read or holds a booklet or group out of range, when the report refuses a line
// (naming settings.reportFileName), and when memory for the work arrays cannot be had.
AnalysisCounts analyseCategorizations(const JobSettings& settings, const LabelTable& labels,
                                      const ItemTable& items, const BookletTable& booklets,
                                      int32 validRecordCount, ScratchFile& scratch,
                                      recordio::LineWriter& report,
                                      AnalysisObserver* observer = nullptr,
                                      const AnalysisOptions& options = {},
                                      ProgressObserver* progress = nullptr);

// Writes the heading of categorization j: an empty line and a line of 60 "=", an empty line,
// "Categorization j: " with the categorization's label trimmed, an empty line, the number of
// categories, and the category labels (at [1..ncat] of `categoryLabels`). Returns false when
// the writer refused a line.
bool writeCategorizationHeader(recordio::LineWriter& report, int j,
                               const std::string& categorizationLabel, int ncat,
                               std::span<const std::string> categoryLabels);

// Returns, for booklets 1..bookletCount (entry 0 unused), whether the booklet has no item in at
// least one of the ncat categories of categorization j.
std::vector<bool> incompleteBooklets(const BookletTable& booklets, int j, int ncat);

// Returns whether booklet b without the items `excluded` leaves some category 1..ncat of
// categorization j without items: each excluded item of a category takes one from the
// booklet's count of that category; excluded items outside the categorization change nothing.
bool categoryLeftEmpty(const BookletTable& booklets, const ItemTable& items, int j, int ncat,
                       int booklet, std::span<const int16> excluded);
