// The rows of a categorization's group tests from tallies made by hand: their order, the
// numbers they take from the mean profiles, the notes of empty groups, singular matrices and
// doubtful tests, Holm's adjustment over the rows, and the names of the profile types.
#include "analysis/group_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/p_values.h"
#include "analysis/wald_tests.h"

namespace {

// The text may have at most 16 characters: the subtraction is unsigned and would wrap to a huge
// count for a longer one.
std::string label(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

// A group of n persons of two categories, each with the deviations (d, -d) and the conditional
// variance w, whose observed type counts are `types` [1..4] and who each have type 1 with
// probability 0.25, 2 with 0.25 and 3 with 0.5.
GroupTally twoCategoryTally(int n, double d, double w, std::array<int32, 5> types) {
  // Deviations are summed by sign, the negative ones as magnitudes. With n = 40 and d = -0.3,
  // category 1 gets 12 in the negative sum and category 2 gets 12 in the positive sum.
  GroupTally t;
  t.inAnalyses = n;
  (d > 0 ? t.positiveDeviationSum[1] : t.negativeDeviationSum[1]) = n * std::abs(d);
  (d > 0 ? t.negativeDeviationSum[2] : t.positiveDeviationSum[2]) = n * std::abs(d);
  // The matrix is held as its lower triangle from index 1: (1,1), (2,1), (2,2). Its rows add up to
  // zero, as the two deviations of a person do, which leaves one degree of freedom.
  t.covarianceSum = {0, n * w, -n * w, n * w};
  const double p[] = {0, 0.25, 0.25, 0.5, 0};
  for (int type = 1; type <= 4; ++type) {
    t.typeCount[type] = types[type];
    t.expectedTypeCount[type] = n * p[type];
    // Each pair of types is stored once, with u up to type. As the persons share the same
    // probabilities, the sum over them is n times the product: for n = 40, types 3 and 1 give 40 *
    // 0.5 * 0.25 = 5.
    for (int u = 1; u <= type; ++u)
      t.typeProbabilityProducts[pairIndex(type, u)] = n * p[type] * p[u];
  }
  return t;
}

struct Fixture {
  std::vector<GroupTally> tallies;
  std::vector<std::string> categoryLabels;
  std::vector<bool> lacks = {false, false};
  CategorizationOutcome outcome(int k, int ncat) const {
    CategorizationOutcome o;
    o.categorization = static_cast<int16>(k);
    o.ncat = static_cast<int16>(ncat);
    o.pairCount = static_cast<int16>(ncat * (ncat + 1) / 2);
    // Two categories have 4 profile types and three have 12; any other number gets 0, and the rows
    // then hold no type count tests.
    o.profileTypeCount = ncat == 2 ? 4 : ncat == 3 ? 12 : 0;
    o.tallies = tallies;
    // The outcome points into this fixture, which must outlive it.
    o.lacksCategory = &lacks;
    o.categoryLabels = categoryLabels;
    return o;
  }
};

TEST(GroupTestRows, FollowTheirOrderAndTakeTheReportsMeans) {
  Fixture f;
  // Index 0 is a filler, and group 2 is left without persons to bring out the notes.
  f.tallies = {GroupTally{}, twoCategoryTally(40, -0.3, 0.2, {0, 14, 6, 20, 0}), GroupTally{},
               twoCategoryTally(60, 0.1, 0.25, {0, 15, 15, 30, 0})};
  f.categoryLabels = {"", label("Reading"), label("Writing")};
  const std::vector<GroupTestRow> rows = groupTestRows(f.outcome(2, 2));

  struct Expected {
    GroupTestKind test;
    int group, otherGroup, category;
    int64 n, otherN;
    const char* note;
  };
  using K = GroupTestKind;
  // Rows go by kind of test first, then by group, and within the means by category. Pairs of
  // groups come as (1,2), (1,3), (2,3). One empty group is enough to stop the equality test,
  // though its n still counts everyone: 40 + 0 + 60 = 100.
  const Expected expected[] = {
      {K::Mean, 1, 0, 1, 40, 0, ""},
      {K::Mean, 1, 0, 2, 40, 0, ""},
      {K::Mean, 2, 0, 1, 0, 0, noPersonsNote},
      {K::Mean, 2, 0, 2, 0, 0, noPersonsNote},
      {K::Mean, 3, 0, 1, 60, 0, ""},
      {K::Mean, 3, 0, 2, 60, 0, ""},
      {K::Profile, 1, 0, 0, 40, 0, ""},
      {K::Profile, 2, 0, 0, 0, 0, noPersonsNote},
      {K::Profile, 3, 0, 0, 60, 0, ""},
      {K::Difference, 1, 2, 0, 40, 0, noPersonsNote},
      {K::Difference, 1, 3, 0, 40, 60, ""},
      {K::Difference, 2, 3, 0, 0, 60, noPersonsNote},
      {K::Equality, 0, 0, 0, 100, 0, noPersonsNote},
      {K::Types, 1, 0, 0, 40, 0, ""},
      {K::Types, 2, 0, 0, 0, 0, noPersonsNote},
      {K::Types, 3, 0, 0, 60, 0, ""},
  };
  // Asserted, since the loop below indexes the expected rows by the position of the actual ones.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const GroupTestRow& r = rows[i];
    const Expected& e = expected[i];
    EXPECT_EQ(r.categorization, 2);
    EXPECT_EQ(r.test, e.test);
    EXPECT_EQ(r.group, e.group);
    EXPECT_EQ(r.otherGroup, e.otherGroup);
    EXPECT_EQ(r.category, e.category);
    EXPECT_EQ(r.n, e.n);
    EXPECT_EQ(r.otherN, e.otherN);
    EXPECT_EQ(r.note, e.note);
    // A row has a mean or a test or, with a note, neither.
    EXPECT_EQ(r.hasMean, r.test == K::Mean && r.note.empty());
    EXPECT_EQ(r.hasTest, r.test != K::Mean && r.note.empty());
    if (r.hasTest) {
      EXPECT_EQ(r.pValue, chiSquareSurvival(r.chiSquare, r.df));
      // The type test has four types, less the one without a chance, less one because the counts
      // add up to n: 2. The others have one free deviation out of two.
      EXPECT_EQ(r.df, r.test == K::Types ? 2 : 1);
    }
  }
  // Group 1: mean -0.3 with variance 0.2 / 40, as the report's mean deviation profile gives.
  const MeanDeviationProfile p = meanDeviationProfile(f.tallies[1], 2);
  // Exact equality on purpose: the rows must carry the very numbers of the mean deviation profile,
  // not a second computation that rounds differently.
  EXPECT_EQ(rows[0].mean, p.meanDeviation[1]);
  EXPECT_EQ(rows[0].standardError, p.standardError);
  EXPECT_EQ(rows[0].z, p.z);
  EXPECT_EQ(rows[1].mean, p.meanDeviation[2]);
  EXPECT_EQ(rows[1].standardError, p.standardError);
  EXPECT_EQ(rows[1].z, -p.z);
  // With one degree of freedom the chi-square is the square of z, here 0.09 / 0.005 = 18. It may
  // be reached by another route than z, hence the relative tolerance.
  EXPECT_NEAR(rows[6].chiSquare, p.z * p.z, 1e-12 * p.z * p.z);
  // The variances of the two group means add up: 0.16 / (0.005 + 0.25 / 60) is about 17.45. Row 10
  // is the pair of groups 1 and 3.
  const double z = (-0.3 - 0.1) / std::sqrt(0.2 / 40 + 0.25 / 60);
  EXPECT_NEAR(rows[10].chiSquare, z * z, 1e-12 * z * z);
  // Type 4 has no chance: left out and named.
  EXPECT_EQ(rows[13].leftOut, "Writing+ trivial");
  EXPECT_EQ(groupTestName(rows[13].test), std::string("types"));
}

TEST(GroupTestRows, OnlyWhatTheCategorizationHas) {
  Fixture f;
  f.tallies = {GroupTally{}, twoCategoryTally(40, -0.3, 0.2, {}),
               twoCategoryTally(60, 0.1, 0.25, {})};
  f.categoryLabels = {"", label("A"), label("B")};
  // Two groups: no equality test.
  for (const GroupTestRow& r : groupTestRows(f.outcome(1, 2))) {
    EXPECT_NE(r.test, GroupTestKind::Equality);
  }
  // Four categories: no type count tests. A singular matrix is said so.
  Fixture four;
  four.categoryLabels = {"", label("A"), label("B"), label("C"), label("D")};
  four.tallies.resize(4);
  for (int g = 1; g <= 3; ++g) {
    GroupTally& t = four.tallies[g];
    t.inAnalyses = 10;
    t.positiveDeviationSum = {0, 1, 0, 1, 0};
    t.negativeDeviationSum = {0, 0, 1, 0, 1};
    for (int a = 1; a <= 4; ++a) {
      for (int b = 1; b <= a; ++b) t.covarianceSum[pairIndex(a, b)] = a == b ? 3 : -1;
    }
  }
  four.tallies[2].covarianceSum = {};
  const std::vector<GroupTestRow> rows = groupTestRows(four.outcome(3, 4));
  int profiles = 0, equalities = 0;
  for (const GroupTestRow& r : rows) {
    EXPECT_NE(r.test, GroupTestKind::Types);
    if (r.test == GroupTestKind::Profile) {
      ++profiles;
      EXPECT_EQ(r.hasTest, r.group != 2);
      // Ten persons a group: every test is doubtful, and the singular matrix comes first.
      EXPECT_EQ(r.note, r.group == 2 ? std::string(notPositiveDefiniteNote) + "; " + fewPersonsNote
                                     : fewPersonsNote);
      if (r.hasTest) {
        EXPECT_EQ(r.df, 3);
      }
    }
    if (r.test == GroupTestKind::Equality) {
      ++equalities;
      EXPECT_EQ(r.note, std::string(notPositiveDefiniteNote) + "; " + fewPersonsNote);
      EXPECT_EQ(r.n, 30);
    }
    if (r.test == GroupTestKind::Difference) {
      EXPECT_TRUE(r.hasTest);  // the sum with the other group's matrix is regular
    }
  }
  EXPECT_EQ(profiles, 3);
  EXPECT_EQ(equalities, 1);
}

// The cautions on rows with numbers: a group of fewer than 30 persons (29 is few, 30 is not),
// a type count test expecting fewer than 5 of a type, a mean row with a standard error of 0.
TEST(GroupTestRows, NoteWhereTheLargeSampleTestIsDoubtful) {
  Fixture f;
  f.categoryLabels = {"", label("A"), label("B")};
  GroupTally small = twoCategoryTally(40, 0.1, 0.25, {0, 5, 10, 25, 0});
  small.expectedTypeCount[1] = 4.99;  // 10 before; the covariances stay regular
  GroupTally constant = twoCategoryTally(35, 0.0, 0.0, {0, 9, 9, 17, 0});
  f.tallies = {GroupTally{}, twoCategoryTally(29, -0.3, 0.2, {0, 7, 7, 15, 0}),
               twoCategoryTally(30, 0.1, 0.25, {0, 8, 7, 15, 0}), small, constant};
  const std::vector<GroupTestRow> rows = groupTestRows(f.outcome(1, 2));

  const std::string few = fewPersonsNote;
  using K = GroupTestKind;
  struct Case {
    GroupTestKind test;
    int group, otherGroup, category;
    std::string note;
    bool numbers;  // the row keeps its numbers
  };
  const Case cases[] = {
      {K::Mean, 1, 0, 1, few, true},
      {K::Mean, 2, 0, 2, "", true},
      {K::Mean, 4, 0, 1, zeroStandardErrorNote, true},
      {K::Mean, 4, 0, 2, zeroStandardErrorNote, true},
      {K::Profile, 1, 0, 0, few, true},
      {K::Profile, 2, 0, 0, "", true},
      {K::Profile, 4, 0, 0, notPositiveDefiniteNote, false},
      {K::Difference, 1, 2, 0, few, true},
      {K::Difference, 2, 3, 0, "", true},
      {K::Difference, 2, 4, 0, "", true},
      {K::Types, 1, 0, 0, few, true},
      {K::Types, 2, 0, 0, "", true},
      {K::Types, 3, 0, 0, smallExpectedCountNote, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(groupTestName(c.test)) + " " + std::to_string(c.group) + " " +
                 std::to_string(c.otherGroup) + " " + std::to_string(c.category));
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const GroupTestRow& r) {
      return r.test == c.test && r.group == c.group && r.otherGroup == c.otherGroup &&
             r.category == c.category;
    });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->note, c.note);
    EXPECT_EQ(row->hasMean || row->hasTest, c.numbers);
  }
  // One group of 29 makes the equality of all doubtful.
  const auto equality = std::find_if(rows.begin(), rows.end(), [](const GroupTestRow& r) {
    return r.test == GroupTestKind::Equality;
  });
  ASSERT_NE(equality, rows.end());
  EXPECT_TRUE(equality->note.ends_with(few)) << equality->note;
}

// Three rows count. In order of p: 0.01 * 3 = 0.03, 0.04 * 2 = 0.08 and 0.5 * 1 = 0.5. Counting
// the row without a test would give 0.04 for the smallest. The rows keep their places, and the one
// without a test keeps its zero.
TEST(AssignHolm, AdjustsOverEveryRowWithATest) {
  std::vector<GroupTestRow> rows(4);
  rows[0].hasTest = true;
  rows[0].pValue = 0.04;
  rows[1].note = noPersonsNote;  // no test, not counted
  rows[2].hasTest = true;
  rows[2].pValue = 0.01;
  rows[3].hasTest = true;
  rows[3].pValue = 0.5;
  assignHolm(rows);
  EXPECT_DOUBLE_EQ(rows[0].pHolm, 0.08);
  EXPECT_DOUBLE_EQ(rows[2].pHolm, 0.03);
  EXPECT_DOUBLE_EQ(rows[3].pHolm, 0.5);
  EXPECT_EQ(rows[1].pHolm, 0.0);
}

// The non-trivial half comes first, then the trivial one. With two categories a half has two
// columns, so type 4 is column 2 of the second half; with three it has six, so type 9 is column 9
// - 6 = 3. An empty label leaves the sign alone.
TEST(ProfileTypeName, NamesTheContingencyColumnAndItsHalf) {
  const std::vector<std::string> labels = {"", label("Pol+Econ"), label(" Hist+Cult"), label("")};
  EXPECT_EQ(profileTypeName(2, labels, 1), "Pol+Econ+ non-trivial");
  EXPECT_EQ(profileTypeName(2, labels, 4), "Hist+Cult+ trivial");
  EXPECT_EQ(profileTypeName(3, labels, 5), "Hist+Cult- non-trivial");
  EXPECT_EQ(profileTypeName(3, labels, 9), "+ trivial");
  // Blanks go from both ends, while those inside the text stay.
  EXPECT_EQ(trimmedLabel("  a b  "), "a b");
  EXPECT_EQ(trimmedLabel("   "), "");
}

}  // namespace
