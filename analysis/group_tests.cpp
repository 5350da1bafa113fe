// The rows of the group tests of one categorization, from the tallies of its groups.
#include "analysis/group_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/contingency_tables.h"
#include "analysis/item_deviation_rows.h"
#include "analysis/item_parameter_tests.h"
#include "analysis/p_values.h"
#include "analysis/person_fit_rows.h"
#include "analysis/wald_tests.h"
#include "conditional/mean_deviation.h"
#include "conditional/profile_statistic.h"

namespace {

// Turns the tallies of one categorization into finished rows in two stages. A builder first
// computes a mean deviation profile per group, widened by the item parameters' covariance when the
// outcome carries such terms, and then writes the rows kind by kind from these profiles and the
// tallies. A row is appended before its numbers are known, so a test that cannot be computed still
// leaves a row with a note. Person-fit and item rows come from other functions and follow the
// builder's rows. Adjusting the p-values is a separate, later pass over rows whose p-values are
// already set.
const char* faultNote(WaldFault fault) {
  switch (fault) {
    case WaldFault::None: return "";
    case WaldFault::NotPositiveDefinite: return notPositiveDefiniteNote;
    case WaldFault::TooFewTypes: return tooFewTypesNote;
  }
  return "";
}

// Joins rather than replaces, because one row can have several reasons: a failed test of a small
// group ends with the fault's note, then "; ", then fewPersonsNote.
void addNote(GroupTestRow& row, const char* note) {
  if (!row.note.empty()) row.note += "; ";
  row.note += note;
}

// On a fault only the note is added and hasTest stays false, which also keeps the row out of the
// p-values that assignAdjusted collects.
void setTest(GroupTestRow& row, const WaldTest& test) {
  if (test.fault != WaldFault::None) {
    addNote(row, faultNote(test.fault));
    return;
  }
  row.hasTest = true;
  row.df = test.df;
  row.chiSquare = test.chiSquare;
  row.pValue = chiSquareSurvival(test.chiSquare, test.df);
}

// The rows of one categorization, built in their order.
class RowBuilder {
 public:
  // Element 0 of the tallies belongs to no group, so five tallies mean groups 1 to 4, and an empty
  // vector means none. The profiles keep the same indexing, with element 0 unused.
  explicit RowBuilder(const CategorizationOutcome& outcome)
      : outcome_(outcome),
        ncat_(outcome.ncat),
        groups_(outcome.tallies.empty() ? 0 : static_cast<int>(outcome.tallies.size()) - 1),
        profiles_(static_cast<size_t>(groups_) + 1),
        terms_(outcome.parameterError) {
    for (int g = 1; g <= groups_; ++g) profiles_[g] = meanDeviationProfile(tally(g), ncat_);
    // Without the terms withParameters_ stays empty, so read it through tested(), which falls back
    // to the plain profiles.
    if (terms_ != nullptr) {
      withParameters_.resize(profiles_.size());
      for (int g = 1; g <= groups_; ++g) {
        withParameters_[g] =
            withParameterCovariance(profiles_[g], groupParameterCovariance(*terms_, g), ncat_);
      }
    }
  }

  std::vector<GroupTestRow> build() {
    for (int g = 1; g <= groups_; ++g) addMeans(g);
    for (int g = 1; g <= groups_; ++g) addProfileTest(g);
    for (int g = 1; g <= groups_; ++g) {
      for (int h = g + 1; h <= groups_; ++h) addDifference(g, h);
    }
    // With two groups the single difference row already compares them.
    if (groups_ >= 3) addEquality();
    if (outcome_.profileTypeCount > 0) {
      for (int g = 1; g <= groups_; ++g) addTypes(g);
    }
    // The abilities are indexed by group from 1 like the tallies, so the vector must be longer
    // than the number of groups; a shorter or empty one gives no ability rows.
    if (static_cast<int>(outcome_.abilities.size()) > groups_) {
      for (int g = 1; g <= groups_; ++g) addAbility(g);
    }
    // Moves the rows out of the builder, so build() is meant to be called once.
    return std::move(rows_);
  }

 private:
  const GroupTally& tally(int g) const { return outcome_.tallies[static_cast<size_t>(g)]; }
  bool empty(int g) const { return tally(g).inAnalyses == 0; }
  bool few(int g) const { return !empty(g) && tally(g).inAnalyses < fewPersons; }

  // The returned reference holds only until the next add(), since appending may move the rows. For
  // group 0 n stays 0 and the caller sums it.
  GroupTestRow& add(GroupTestKind kind, int g) {
    GroupTestRow& row = rows_.emplace_back();
    row.categorization = outcome_.categorization;
    row.test = kind;
    row.group = g;
    if (g > 0) row.n = tally(g).inAnalyses;
    return row;
  }

  // The group's profile with the parameters' error when there is one.
  const MeanDeviationProfile& tested(int g) const {
    return terms_ != nullptr ? withParameters_[g] : profiles_[g];
  }

  void addMeans(int g) {
    const MeanDeviationProfile& p = tested(g);
    for (int j = 1; j <= ncat_; ++j) {
      GroupTestRow& row = add(GroupTestKind::Mean, g);
      row.category = j;
      if (empty(g)) {
        // The row is kept without numbers, so a group without persons still has its ncat mean
        // rows.
        row.note = noPersonsNote;
        continue;
      }
      row.hasMean = true;
      row.mean = p.meanDeviation[j];
      // Category 1 as the report computes it; the others from their diagonal entries alike.
      row.standardError = j == 1 ? p.standardError : std::sqrt(p.meanCovariance[pairIndex(j, j)]);
      row.z = j == 1 ? p.z : row.mean / row.standardError;
      if (terms_ != nullptr) {
        // The persons' part comes from the plain profile and the whole from the widened one. With
        // 0.03 and 0.04 the parameters' share is (0.04 - 0.03) / 0.04 = 0.25; a whole of 0 gives
        // share 0 instead of a division by zero.
        const double persons = profiles_[g].meanCovariance[pairIndex(j, j)];
        const double all = p.meanCovariance[pairIndex(j, j)];
        row.hasParameterShare = true;
        row.personsStandardError = j == 1 ? profiles_[g].standardError : std::sqrt(persons);
        row.parameterShare = all > 0.0 ? (all - persons) / all : 0.0;
      }
      if (row.standardError == 0.0) addNote(row, zeroStandardErrorNote);
      if (few(g)) addNote(row, fewPersonsNote);
    }
  }

  void addProfileTest(int g) {
    GroupTestRow& row = add(GroupTestKind::Profile, g);
    if (empty(g)) {
      row.note = noPersonsNote;
      return;
    }
    setTest(row, profileTest(tested(g), ncat_));
    if (few(g)) addNote(row, fewPersonsNote);
  }

  void addDifference(int g, int h) {
    GroupTestRow& row = add(GroupTestKind::Difference, g);
    row.otherGroup = h;
    row.otherN = tally(h).inAnalyses;
    if (empty(g) || empty(h)) {
      row.note = noPersonsNote;
      return;
    }
    // The plain profiles go in beside the terms, not those of tested(), whose covariance already
    // includes the parameters' error.
    setTest(row, terms_ != nullptr ? differenceTestWithParameters(profiles_[g], profiles_[h],
                                                                  *terms_, g, h, ncat_)
                                   : differenceTest(profiles_[g], profiles_[h], ncat_));
    if (few(g) || few(h)) addNote(row, fewPersonsNote);
  }

  void addEquality() {
    GroupTestRow& row = add(GroupTestKind::Equality, 0);
    bool anyEmpty = false;
    bool anyFew = false;
    // Runs through to the last group even after an empty one, so that n is the total also in a row
    // without a test.
    for (int g = 1; g <= groups_; ++g) {
      row.n += tally(g).inAnalyses;
      anyEmpty = anyEmpty || empty(g);
      anyFew = anyFew || few(g);
    }
    if (anyEmpty) {
      row.note = noPersonsNote;
      return;
    }
    // The variant with parameters gets the whole vector, unused element 0 included; the plain one
    // gets a span that starts at group 1.
    setTest(row,
            terms_ != nullptr
                ? equalityTestWithParameters(profiles_, *terms_, ncat_)
                : equalityTest(std::span<const MeanDeviationProfile>(profiles_).subspan(1), ncat_));
    if (anyFew) addNote(row, fewPersonsNote);
  }

  void addAbility(int g) {
    const GroupAbility& ability = outcome_.abilities[static_cast<size_t>(g)];
    GroupTestRow& row = add(GroupTestKind::Ability, g);
    // Replaces the n that add() took from the tally by the persons of the ability fit, cut to a
    // whole number.
    row.n = static_cast<int64>(ability.persons);
    row.hasAbility = true;
    row.abilityMean = ability.mean;
    // A variance below 0 counts as 0, since its square root would be NaN.
    row.abilitySd = std::sqrt(std::max(ability.variance, 0.0));
    if (!(ability.persons > 0.0)) row.note = pooledAbilityNote;
    if (!ability.converged) {
      if (!row.note.empty()) row.note += "; ";
      row.note += notConvergedNote(ability.iterations);
    }
  }

  void addTypes(int g) {
    GroupTestRow& row = add(GroupTestKind::Types, g);
    if (empty(g)) {
      row.note = noPersonsNote;
      return;
    }
    const GroupTally& t = tally(g);
    const TypeCountTest result = typeCountTest(
        t.typeCount, t.expectedTypeCount, t.typeProbabilityProducts, outcome_.profileTypeCount);
    for (const int type : result.leftOut) {
      if (!row.leftOut.empty()) row.leftOut += ';';
      row.leftOut += profileTypeName(ncat_, outcome_.categoryLabels, type);
    }
    setTest(row, result.test);
    // Asked only when the test exists. Expected counts 0, 3.2 and 12 give 3.2, which is below 5
    // and earns the note; the 0 does not count.
    if (row.hasTest && smallestExpectedCount(t) < smallExpectedCount)
      addNote(row, smallExpectedCountNote);
    if (few(g)) addNote(row, fewPersonsNote);
    if (terms_ != nullptr) addNote(row, typesWithoutParameterErrorNote);
  }

  // The smallest expected count of the types the test takes (those with a positive one).
  double smallestExpectedCount(const GroupTally& t) const {
    // Stays infinite when no type has a positive expected count, and so never falls below a limit.
    double smallest = std::numeric_limits<double>::infinity();
    for (int type = 1; type <= outcome_.profileTypeCount; ++type) {
      const double expected = t.expectedTypeCount[static_cast<size_t>(type)];
      if (expected > 0.0) smallest = std::min(smallest, expected);
    }
    return smallest;
  }

  const CategorizationOutcome& outcome_;
  int ncat_;
  int groups_;
  std::vector<MeanDeviationProfile> profiles_;        // [1..groups]
  const ParameterErrorTerms* terms_;                  // the item parameters' error, or null
  std::vector<MeanDeviationProfile> withParameters_;  // [1..groups] with it, when there is one
  std::vector<GroupTestRow> rows_;
};

}  // namespace

const char* groupTestName(GroupTestKind kind) {
  switch (kind) {
    case GroupTestKind::Mean: return "mean";
    case GroupTestKind::Profile: return "profile";
    case GroupTestKind::Difference: return "difference";
    case GroupTestKind::Equality: return "equality";
    case GroupTestKind::Types: return "types";
    case GroupTestKind::Ability: return "ability";
    case GroupTestKind::PersonFit: return "person_fit";
    case GroupTestKind::Item: return "item";
  }
  return "";
}

std::vector<GroupTestRow> groupTestRows(const CategorizationOutcome& outcome) {
  std::vector<GroupTestRow> rows = RowBuilder(outcome).build();
  appendPersonFitRows(outcome, rows);
  appendItemDeviationRows(outcome, rows);
  return rows;
}

void assignHolm(std::span<GroupTestRow> rows) { assignAdjusted(rows, PAdjustment::holm); }

// The two loops visit the rows in the same order, so the adjusted values return to their own rows:
// if rows 1 and 3 of three have tests, they take adjusted[0] and adjusted[1]. The rows passed are
// the family of the adjustment, so passing a part of them changes the result. Item rows leave
// hasTest false and are adjusted apart at the end.
void assignAdjusted(std::span<GroupTestRow> rows, PAdjustment method) {
  std::vector<double> p;
  for (const GroupTestRow& row : rows) {
    if (row.hasTest) p.push_back(row.pValue);
  }
  const std::vector<double> adjusted = adjustedPValues(p, method);
  size_t next = 0;
  for (GroupTestRow& row : rows) {
    if (row.hasTest) row.pHolm = adjusted[next++];
  }
  assignItemAdjusted(rows, method);
}

// The first half of the types are the non-trivial ones and the second half repeats the same labels
// as trivial. If there are 6 types, half is 3 and type 5 takes label 2 with " trivial".
std::string profileTypeName(int ncat, std::span<const std::string> categoryLabels, int t) {
  const int half = profileTypeCount(ncat) / 2;
  const std::array<std::string, 7> labels = buildTypeLabels(ncat, categoryLabels);
  const bool trivial = t > half;
  return trimmedLabel(labels[static_cast<size_t>(trivial ? t - half : t)]) +
         (trivial ? " trivial" : " non-trivial");
}

// Only spaces are cut, not tabs. For " ab " begin is 1 and the last other character is at 2, so
// two characters are kept; a label of spaces alone gives an empty string.
std::string trimmedLabel(const std::string& label) {
  const size_t begin = label.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return label.substr(begin, label.find_last_not_of(' ') - begin + 1);
}
