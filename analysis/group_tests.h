// The group-level results of one categorization as rows of one long table: per group and
// category the mean deviation with its standard error and z; per group the test of its mean
// profile; per pair of groups the test of their difference; with three or more groups the test
// that all are equal; and, for two and three categories, per group the test of its observed
// against its expected type counts. The --groups file and the web page show these rows.
//
// Everything comes from the tallies the analysis handed to the report, through the same mean
// profiles that the report prints.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/p_values.h"

enum class GroupTestKind { Mean, Profile, Difference, Equality, Types, Ability, PersonFit, Item };

// Returns the kind's name as the --groups file writes it: "mean", "profile", "difference",
// "equality", "types", "ability", "person_fit" or "item".
const char* groupTestName(GroupTestKind kind);

// Why a row's numbers are empty.
inline constexpr const char* noPersonsNote = "no persons in the analyses";
inline constexpr const char* notPositiveDefiniteNote = "covariance matrix not positive definite";
inline constexpr const char* tooFewTypesNote =
    "fewer than two types with a positive expected count";
inline constexpr const char* pooledAbilityNote =
    "no persons of the group: the distribution of all groups together";

// Why a row's numbers are there but doubtful. A row's notes are joined by "; ".
inline constexpr int fewPersons = 30;  // a group with fewer persons in the analyses
inline constexpr const char* fewPersonsNote =
    "few persons: the large-sample distribution of the test is doubtful";
inline constexpr double smallExpectedCount = 5.0;  // a type count test with a smaller one
inline constexpr const char* smallExpectedCountNote =
    "smallest expected count below 5: the chi-square approximation is doubtful";
inline constexpr const char* zeroStandardErrorNote =
    "standard error 0: no variation given the total score";
// A type count test under --item-covariance: the types are told apart by the profile statistic
// and its median, both made of the item parameters, so the counts move by steps as the
// parameters move and the delta method has no derivative to take.
inline constexpr const char* typesWithoutParameterErrorNote =
    "the item parameters' error is not in this test";

struct GroupTestRow {
  int categorization = 0;
  GroupTestKind test = GroupTestKind::Mean;
  int group = 0;       // 1..G; 0 for the equality test
  int otherGroup = 0;  // the second group of a difference (group minus otherGroup), else 0
  int category = 0;    // 1..ncat for a mean or item row, else 0
  int item = 0;        // the item of an item row, else 0
  int64 n = 0;         // persons in the analyses of the group (equality: of all groups)
  int64 otherN = 0;    // of otherGroup
  // A mean row's values, when the group has persons in the analyses.
  bool hasMean = false;
  double mean = 0.0;
  double standardError = 0.0;
  double z = 0.0;
  // A mean row's share of the item parameters' error (--item-covariance): the standard error
  // and z above take it in; parameterShare is its part of the squared standard error, and
  // personsStandardError the standard error of the persons' part alone.
  bool hasParameterShare = false;
  double parameterShare = 0.0;
  double personsStandardError = 0.0;
  // A test's values, when it could be computed.
  bool hasTest = false;
  int df = 0;
  double chiSquare = 0.0;
  double pValue = 0.0;
  double pHolm = 0.0;  // set by assignHolm (by assignAdjusted: of the method chosen)
  // An ability row's values (the mixture of model code 2): the group's fitted ability
  // distribution, its mean and standard deviation; n the persons it was fitted to.
  bool hasAbility = false;
  double abilityMean = 0.0;
  double abilitySd = 0.0;
  // A person-fit row's expectation (the share of persons with a p-value of the profile below
  // personFitAlpha, under the model); mean, standard error and z are then the observed share,
  // the standard error of the share under the model and (share - expected) / standard error.
  bool hasExpected = false;
  double expected = 0.0;
  // An item row's two-sided normal p-value of z, and (in pHolm) its adjustment over the item
  // rows of its group and categorization; the row takes no part in the adjustment of the tests.
  bool hasItemP = false;
  std::string leftOut;  // types: the names of the types left out, joined by ";"
  std::string note;     // why the numbers are empty or doubtful, else empty
};

// Returns the rows of one categorization in their order: the mean rows (groups, and within a
// group its categories, in order), the profile tests (groups in order), the differences (pairs
// g < h in order, g minus h), the equality test (three or more groups), and for two and three
// categories the type count tests, and under the mixture of model code 2 the groups' ability
// distributions (groups in order), and where the persons have p-values of their profiles the
// groups' person-fit rows (groups in order, person_fit_rows.h), and where the outcome carries the
// items' deviations the item rows (item_deviation_rows.h). The p-values are set; pHolm is not.
// The notes say why a row is empty, and why a number is doubtful: a group (of a difference, either
// group; of the equality test, any group) with persons but fewer than fewPersons, a type count test
// whose smallest positive expected count is below smallExpectedCount, a mean row whose standard
// error is 0. With the terms of the item parameters' error in `outcome`, the mean rows, the
// profile, difference and equality tests take them in (analysis/item_parameter_tests.h) and
// the type count tests say that they do not.
std::vector<GroupTestRow> groupTestRows(const CategorizationOutcome& outcome);

// Sets pHolm of every row with a test to the Holm adjustment over all such rows of `rows`, and
// of every item row to the adjustment over the item rows of its group and categorization.
void assignHolm(std::span<GroupTestRow> rows);
// The same with the adjustment `method` (--adjust): pHolm then holds the adjusted p-value of
// that method.
void assignAdjusted(std::span<GroupTestRow> rows, PAdjustment method);

// Returns a label without the blanks before and after it, as the --groups file and the page
// name groups and types.
std::string trimmedLabel(const std::string& label);

// Returns the name of final profile type t (1..profileTypeCount(ncat)): the label of its column
// in the contingency tables, trimmed at both ends, and " non-trivial" or " trivial".
std::string profileTypeName(int ncat, std::span<const std::string> categoryLabels, int t);
