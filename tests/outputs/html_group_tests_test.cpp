// The group tests on the web page: which tables a categorization gets, the numbers and
// p-values as shown, escaped labels, and the notes of groups without persons or with few.
#include "outputs/html_group_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conditional/mean_deviation.h"

namespace {

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One person of two categories with deviations (d, -d) and conditional variance w: the profile
// test's statistic is d² / w.
GroupTally onePerson(double d, double w) {
  GroupTally t;
  t.inAnalyses = 1;
  t.positiveDeviationSum = {0, d, 0};
  t.negativeDeviationSum = {0, 0, d};
  // Entry 0 is unused. The variances of the two categories are w and their covariance is -w, since
  // the second deviation is the first with its sign turned.
  t.covarianceSum = {0, w, -w, w};
  t.typeCount = {0, 1, 0, 0, 0};
  // Types 1 and 2 are expected with 0.5 each, which gives the products of 0.5 * 0.5 = 0.25 below.
  t.expectedTypeCount = {0, 0.5, 0.5, 0, 0};
  t.typeProbabilityProducts[pairIndex(1, 1)] = 0.25;
  t.typeProbabilityProducts[pairIndex(2, 2)] = 0.25;
  t.typeProbabilityProducts[pairIndex(2, 1)] = 0.25;
  return t;
}

struct Fixture {
  LabelTable labels;
  std::vector<GroupTally> tallies;
  std::vector<std::string> categoryLabels = {"", "one", "two", "three", "four"};
  std::vector<bool> lacks = {false, false};

  GroupTestsHtml html(int ncat) const {
    CategorizationOutcome o;
    o.categorization = 1;
    o.ncat = static_cast<int16>(ncat);
    o.profileTypeCount = ncat == 2 ? 4 : ncat == 3 ? 12 : 0;
    o.tallies = tallies;
    o.lacksCategory = &lacks;
    o.categoryLabels = categoryLabels;
    std::vector<GroupTestRow> rows = groupTestRows(o);
    assignHolm(rows);
    int tests = 0;
    for (const GroupTestRow& row : rows) tests += row.hasTest ? 1 : 0;
    return groupTestsHtml(rows, tests, labels);
  }
};

TEST(GroupTestsHtml, ShowsEveryTestWithItsNumbers) {
  Fixture f;
  f.labels.groupLabels = {"", "a<b & c         ", "  second        ", "nobody          "};
  f.tallies = {GroupTally{}, onePerson(0.2, 0.01), onePerson(1.0, 0.01), GroupTally{}};
  const GroupTestsHtml html = f.html(2);

  // chi-square 4 (p 0.0455) and 100 (p 1.52e-23); the empty group without numbers, and why.
  EXPECT_NE(html.profiles.find("<th scope=\"row\">a&lt;b &amp; c</th><td class=\"num\">1</td>"
                               "<td class=\"num\">4.00</td><td class=\"num\">1</td>"
                               "<td class=\"num\">0.0455</td>"),
            std::string::npos)
      << html.profiles;
  EXPECT_NE(html.profiles.find("<th scope=\"row\">second</th><td class=\"num\">1</td>"
                               "<td class=\"num\">100.00</td><td class=\"num\">1</td>"
                               "<td class=\"num\">1.52e-23</td>"),
            std::string::npos)
      << html.profiles;
  EXPECT_NE(html.profiles.find("<th scope=\"row\">nobody</th><td class=\"num\">0</td>"
                               "<td class=\"num\"></td><td class=\"num\"></td><td class=\"num\">"
                               "</td><td class=\"num\"></td><td>no persons in the analyses</td>"),
            std::string::npos);
  EXPECT_NE(html.profiles.find("<th scope=\"row\">a&lt;b &amp; c &#8722; second</th>"
                               "<td class=\"num\">1 / 1</td>"),
            std::string::npos);
  EXPECT_EQ(occurrences(html.profiles, "all groups equal"), 1u);
  // A group of one person: its tests are doubtful, and its type counts expect less than 5.
  // Its two profile tests and their difference; the equality test has an empty group.
  EXPECT_EQ(occurrences(html.profiles,
                        "<td>few persons: the large-sample distribution of the test is "
                        "doubtful</td></tr>"),
            3u)
      << html.profiles;
  EXPECT_EQ(occurrences(html.typeCounts,
                        "<td>smallest expected count below 5: the chi-square approximation is "
                        "doubtful; few persons: the large-sample distribution of the test is "
                        "doubtful</td>"),
            2u)
      << html.typeCounts;
  // Tests with numbers: 2 profiles, 1 difference, 2 type counts.
  EXPECT_EQ(occurrences(html.profiles, "for the 5 tests of all categorizations"), 1u);
  EXPECT_EQ(occurrences(html.typeCounts, "for the 5 tests of all categorizations"), 1u);
  EXPECT_EQ(occurrences(html.typeCounts, "<tr><th scope=\"row\">"), 3u);
  for (const std::string* part : {&html.profiles, &html.typeCounts}) {
    EXPECT_EQ(occurrences(*part, "<tr>"), occurrences(*part, "</tr>"));
    EXPECT_EQ(occurrences(*part, "<table"), occurrences(*part, "</table>"));
  }
}

TEST(GroupTestsHtml, FourCategoriesHaveNoTypeCountsAndTwoGroupsNoEqualityTest) {
  Fixture f;
  f.labels.groupLabels = {"", "first", "second"};
  f.tallies.resize(3);
  for (int g = 1; g <= 2; ++g) {
    GroupTally& t = f.tallies[g];
    t.inAnalyses = 30;  // not few: no note
    t.positiveDeviationSum = {0, 1, 0, 0.5 * g, 0};
    t.negativeDeviationSum = {0, 0, 1, 0, 0.5 * g};
    for (int a = 1; a <= 4; ++a) {
      for (int b = 1; b <= a; ++b) t.covarianceSum[pairIndex(a, b)] = a == b ? 3 : -1;
    }
  }
  const GroupTestsHtml html = f.html(4);
  EXPECT_EQ(html.typeCounts, "");
  EXPECT_EQ(occurrences(html.profiles, "all groups equal"), 0u);
  EXPECT_EQ(occurrences(html.profiles, "<td class=\"num\">3</td>"), 3u);  // df of every test
  EXPECT_EQ(occurrences(html.profiles, "Note"), 0u);                      // nothing to note
}

}  // namespace
