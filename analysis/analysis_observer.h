// What the analysis decided for each person record and each categorization, handed to an
// observer as it happens, for outputs beyond the report (a per-person file, another report
// form). The values are those the analysis itself used: nothing is computed again for them.
//
// Spans point into the analysis's own storage and are valid only during the call; arrays are
// indexed from 1 (categories, types, groups, booklets) with entry 0 unused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/categorization_driver.h"
#include "analysis/item_deviations.h"
#include "analysis/item_parameter_error.h"
#include "analysis/model2_expectations.h"
#include "analysis/person_profile_p.h"
#include "analysis/report_sections.h"
#include "recordio/fixed_width.h"

enum class Disposition : std::uint8_t {
  InAnalyses,
  ExtremeScore,
  TooManyMissings,
  NotApplicable,
};

// Returns the disposition's name: "in analyses", "extreme score", "too many missings" or
// "not applicable".
constexpr const char* dispositionName(Disposition disposition) {
  switch (disposition) {
    case Disposition::InAnalyses: return "in analyses";
    case Disposition::ExtremeScore: return "extreme score";
    case Disposition::TooManyMissings: return "too many missings";
    case Disposition::NotApplicable: return "not applicable";
  }
  return "";
}

// Where the expected scores of a record in the analyses were taken (model code 2).
enum class AbilityPoint : std::uint8_t {
  none,                // model code 1, or a record outside the analyses
  abilityZero,         // at ability 0 (ability-zero)
  warmEstimate,        // at the Warm estimate on the grid (warm-grid)
  expectedScore,       // no valid estimate: at the ability of the expected total score
  expectedScoreBound,  // no valid estimate, and no ability within the bounds has that expected
                       // total score: at the bound nearer to it
  groupMixture,        // the mixture over the group's ability distribution (mixture)
};

// Returns the name of the ability point's source, as the per-person results write it: "" for
// none, "ability zero", "warm estimate", "expected total score", "bound of the expected total
// score", "group mixture".
constexpr const char* abilityPointName(AbilityPoint point) {
  switch (point) {
    case AbilityPoint::none: return "";
    case AbilityPoint::abilityZero: return "ability zero";
    case AbilityPoint::warmEstimate: return "warm estimate";
    case AbilityPoint::expectedScore: return "expected total score";
    case AbilityPoint::expectedScoreBound: return "bound of the expected total score";
    case AbilityPoint::groupMixture: return "group mixture";
  }
  return "";
}

// One person record in one categorization.
struct PersonOutcome {
  int16 categorization = 0;  // j
  int32 recordIndex = 0;     // 1 for the first record of the scratch file, in file order
  int16 booklet = 0;
  int16 group = 0;
  Disposition disposition = Disposition::NotApplicable;
  int16 excludedCount = 0;
  int16 ncat = 0;
  int16 totalScore = 0;             // sum of the observed category scores
  std::span<const int16> observed;  // x(1..ncat)
  // Only for a record in the analyses (empty otherwise): E(tot, 1..ncat) and the deviations
  // d(k) = x(k) - E(tot, k).
  std::span<const double> expected;
  std::span<const double> deviations;
  // Only for a record in the analyses: its conditional covariances W(1..pairCount) given the
  // total score, and with two or three categories its type probabilities π(1..types).
  std::span<const double> covariance;
  std::span<const double> typeProbability;
  // Only for a record in the analyses of a categorization with two or three categories:
  bool classified = false;
  double profileStatistic = 0.0;
  double medianStatistic = 0.0;  // C(tot); NaN when the total score has none
  int16 finalType = 0;           // 1..profileTypeCount, shifted when trivial
  bool trivial = false;
  // When an output asks for it (two or three categories, not under the mixture): the exact
  // p-value of the profile, P(Q >= q | item set, total score); NaN when the total score's
  // statistic is not a number.
  bool hasProfileP = false;
  double profileP = 0.0;
  double profilePStatistic = 0.0;  // the statistic it was taken at: profileStatistic itself
  // The record's Warm estimate (model code 2 only).
  bool hasWarmEstimate = false;
  double warmEstimate = 0.0;
  // Model code 2, a record in the analyses: where its expected scores were taken, and at a
  // single ability that ability (a grid point; 0 under ability zero, none for the mixture).
  AbilityPoint abilitySource = AbilityPoint::none;
  double abilityPoint = 0.0;
};

// One categorization, once its pass is complete and its report sections are written.
struct CategorizationOutcome {
  int16 categorization = 0;  // j
  int16 ncat = 0;
  int16 pairCount = 0;
  int16 profileTypeCount = 0;                        // 0 for four categories
  std::span<const GroupTally> tallies;               // [1..groupCount]
  const std::vector<bool>* lacksCategory = nullptr;  // [1..bookletCount]
  std::span<const std::string> categoryLabels;       // [1..ncat], 16 characters each
  const ReportTables* tables = nullptr;  // the report's tables, as the report shows them
  // Under the mixture of model code 2: every group's ability distribution as the
  // categorization's expected scores took it, fitted to its records [1..groupCount]; empty
  // otherwise.
  std::span<const GroupAbility> abilities;
  // Where the persons have p-values of their profiles: every group's persons with one
  // [1..groupCount]; empty otherwise.
  std::span<const PersonFitTally> personFit;
  // With the covariance of the item parameters (--item-covariance): the terms of their error
  // in the groups' statistics; null otherwise.
  const ParameterErrorTerms* parameterError = nullptr;
  // Where the outputs show the items' deviations inside the categories: every group's sums of
  // every item, and every item's category [1..I] (0: outside the categorization); null and
  // empty otherwise.
  const ItemDeviationTallies* itemDeviations = nullptr;
  std::span<const int16> itemCategories;
};

class AnalysisObserver {
 public:
  virtual ~AnalysisObserver() = default;
  // Called once per scratch record and categorization, in file order, after its disposition
  // and, for a record in the analyses, after it has been added to its group's tally.
  virtual void onPerson(const PersonOutcome& person) = 0;
  // Called once per categorization, after its last onPerson.
  virtual void onCategorization(const CategorizationOutcome& categorization) = 0;
};
