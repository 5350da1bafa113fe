// The categorization driver on small jobs built in memory: the dispositions in their order, the
// sharing of the conditional tables, the tallies against oracles and against each other, the
// order of the report sections, and the failures it reports.
#include "analysis/categorization_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/analysis_observer.h"
#include "analysis/kernel_items.h"
#include "analysis/reference_analysis.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/booklet_tables.h"
#include "support/allocation_counter.h"
#include "support/conditional_computation.h"
#include "support/item_fixture.h"

namespace {

using analysis_job::analyse;
using analysis_job::item;
using analysis_job::Job;
using analysis_job::JobSpec;
using analysis_job::label;
using analysis_job::makeJob;
using analysis_job::mixedJob;
using analysis_job::Outcome;
using analysis_job::Person;
using analysis_job::randomPersons;
using analysis_job::scratchRecord;
using analysis_job::SeenCategorization;
using analysis_job::SeenPerson;
using recordio::LineWriter;
using recordio::RecordingSink;

using D = Disposition;

// Items 1 and 2 in category 1, 3 and 4 in category 2 of categorization 1, item 5 outside it.
// Categorization 2 has three categories: items 1 and 3, items 2 and 4, item 5.
// Booklet 1 holds all five; booklet 2 (items 1, 2, 5) has no item of category 2 in
// categorization 1 but every category of categorization 2; booklet 3 holds items 1 and 3.
JobSpec dispositionJob() {
  JobSpec spec;
  spec.items = {item(1.0, {1, 1}), item(2.0, {1, 2}), item(0.5, {2, 1}), item(1.5, {2, 2}),
                item(1.0, {0, 3})};
  spec.booklets = {{1, 2, 3, 4, 5}, {1, 2, 5}, {1, 3}};
  spec.categoryCounts = {2, 3};
  spec.maxExcluded = 1;
  return spec;
}

TEST(AnalyseCategorizations, GivesEachRecordTheFirstDispositionThatApplies) {
  struct Case {
    const char* name;
    Person person;
    Disposition first;   // in categorization 1
    Disposition second;  // in categorization 2
  };
  const Case cases[] = {
      {"booklet without a category", {2, 1, {1, 0, 0}, {}}, D::NotApplicable, D::InAnalyses},
      {"booklet without a category, too many missings and extreme",
       {2, 1, {0, 0, 0}, {1, 2, 5}},
       D::NotApplicable,
       D::NotApplicable},
      {"excluded items empty a category, also beyond MAXEXCL",
       {1, 1, {1, 0, 0, 0, 1}, {3, 4}},
       D::NotApplicable,
       D::TooManyMissings},
      {"excluded items empty a category within MAXEXCL",
       {3, 2, {1, 0}, {3}},
       D::NotApplicable,
       D::NotApplicable},
      {"more excluded items than MAXEXCL; in categorization 2 they empty a category",
       {1, 2, {0, 1, 0, 1, 0}, {1, 3}},
       D::TooManyMissings,
       D::NotApplicable},
      {"an excluded item outside the categorization leaves the categories alone",
       {1, 1, {1, 0, 1, 0, 0}, {5}},
       D::InAnalyses,
       D::NotApplicable},
      {"zero score", {1, 1, {0, 0, 0, 0, 0}, {}}, D::ExtremeScore, D::ExtremeScore},
      {"full score of the categorization's item set",
       {1, 2, {1, 1, 1, 1, 0}, {}},
       D::ExtremeScore,
       D::InAnalyses},
      {"full score without the excluded item",
       {1, 2, {1, 1, 0, 1, 1}, {3}},
       D::ExtremeScore,
       D::ExtremeScore},
      {"in the analyses", {1, 1, {1, 0, 0, 1, 1}, {}}, D::InAnalyses, D::InAnalyses},
  };
  std::vector<Person> persons;
  std::vector<Disposition> first, second;
  for (const Case& c : cases) {
    persons.push_back(c.person);
    first.push_back(c.first);
    second.push_back(c.second);
  }
  Job job = makeJob(dispositionJob());
  const Outcome outcome = analyse(job, persons);
  const std::vector<Disposition> seenFirst = outcome.seen.dispositions(1);
  const std::vector<Disposition> seenSecond = outcome.seen.dispositions(2);
  ASSERT_EQ(seenFirst.size(), persons.size());
  ASSERT_EQ(seenSecond.size(), persons.size());
  for (size_t r = 0; r < persons.size(); ++r) {
    SCOPED_TRACE(cases[r].name);
    EXPECT_EQ(dispositionName(seenFirst[r]), std::string(dispositionName(first[r])));
    EXPECT_EQ(dispositionName(seenSecond[r]), std::string(dispositionName(second[r])));
  }

  // The tallies count the same dispositions by group, and the booklet marks follow each
  // categorization.
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const SeenCategorization& seen = outcome.seen.categorizations.at(k - 1);
    for (int g = 1; g <= 2; ++g) {
      GroupTally expected;
      for (size_t r = 0; r < persons.size(); ++r) {
        if (persons[r].group != g) continue;
        switch (k == 1 ? first[r] : second[r]) {
          case D::InAnalyses: ++expected.inAnalyses; break;
          case D::ExtremeScore: ++expected.extremeScore; break;
          case D::TooManyMissings: ++expected.tooManyMissings; break;
          case D::NotApplicable: ++expected.notApplicable; break;
        }
      }
      EXPECT_EQ(seen.tallies[g].inAnalyses, expected.inAnalyses) << g;
      EXPECT_EQ(seen.tallies[g].extremeScore, expected.extremeScore) << g;
      EXPECT_EQ(seen.tallies[g].tooManyMissings, expected.tooManyMissings) << g;
      EXPECT_EQ(seen.tallies[g].notApplicable, expected.notApplicable) << g;
    }
  }
  EXPECT_EQ(outcome.seen.categorizations[0].lacksCategory,
            (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(outcome.seen.categorizations[1].lacksCategory,
            (std::vector<bool>{false, false, false, true}));
}

TEST(AnalyseCategorizations, FindsEveryScoreExtremeWhenMinscLeavesNoRoom) {
  // Three dichotomous items, item set maximum 3: with MINSC 2 no total score lies in 2..1.
  for (int model : {1, 2}) {
    SCOPED_TRACE(model);
    JobSpec spec;
    spec.items = {item(1.0, {1}), item(2.0, {2}), item(0.5, {2})};
    spec.booklets = {{1, 2, 3}};
    spec.categoryCounts = {2};
    spec.modelCode = model;
    spec.minsc = 2;
    Job job = makeJob(spec);
    std::vector<Person> persons;
    for (int pattern = 0; pattern < 8; ++pattern) {
      persons.push_back(
          {1, 1 + pattern % 2, {pattern & 1, (pattern >> 1) & 1, (pattern >> 2) & 1}, {}});
    }
    const Outcome outcome = analyse(job, persons);
    for (const SeenPerson& p : outcome.seen.persons) {
      EXPECT_EQ(p.disposition, D::ExtremeScore) << p.record;
      EXPECT_TRUE(p.expected.empty());
    }
    const GroupTally& g1 = outcome.seen.categorizations.at(0).tallies[1];
    EXPECT_EQ(g1.extremeScore, 4);
    EXPECT_EQ(g1.inAnalyses, 0);
    // The item set's largest score tells that each record's score is extreme: neither its
    // symmetric functions nor any score's tables are needed, under either model.
    EXPECT_EQ(outcome.counts.itemSetComputations, 0);
    EXPECT_EQ(outcome.counts.scoreComputations, 0);
  }
}

// Items 1 to 6 with different parameters; categorization 1 splits them 1-3 and 4-6,
// categorization 2 splits them {1, 4} and the rest. Booklet 2 holds the items of booklet 1 in
// another order; booklet 3 (items 2 and 3) misses a category in both categorizations.
JobSpec cacheJob() {
  JobSpec spec;
  const double params[] = {0.5, 1.0, 2.0, 0.8, 1.6, 3.0};
  const int second[] = {1, 2, 2, 1, 2, 2};
  for (int i = 0; i < 6; ++i) spec.items.push_back(item(params[i], {i < 3 ? 1 : 2, second[i]}));
  spec.booklets = {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, {2, 3}};
  spec.categoryCounts = {2, 2};
  spec.maxExcluded = 2;
  return spec;
}

TEST(AnalyseCategorizations, ComputesEachItemSetOnceForTheRecordsThatShareIt) {
  // The symmetric functions of an item set are computed once in a categorization, however its
  // records are interleaved with others.
  const std::vector<int> some{1, 0, 1, 0, 1, 0};
  const std::vector<int> none{0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<Person> persons;
    int perCategorization;  // item sets computed in each of the two categorizations
  };
  const Case cases[] = {
      {"the same excluded items in another order share one",
       {{1, 1, some, {1, 5}}, {1, 2, some, {5, 1}}},
       1},
      {"a record of another booklet in between is one more",
       {{1, 1, some, {1, 5}}, {2, 1, some, {}}, {1, 2, some, {5, 1}}},
       2},
      {"the same items in another booklet are another item set",
       {{1, 1, some, {}}, {2, 1, some, {}}},
       2},
      {"as many excluded items, but other ones", {{1, 1, some, {1}}, {1, 1, some, {2}}}, 2},
      {"more excluded items", {{1, 1, some, {1}}, {1, 1, some, {1, 2}}}, 2},
      {"records not applicable or with too many missings leave the keys alone",
       {{1, 1, some, {}}, {3, 1, {1, 0}, {}}, {1, 1, some, {1, 2, 3}}, {1, 2, some, {}}},
       1},
      {"a record with an extreme score computes nothing",
       {{1, 1, none, {2}}, {1, 1, some, {2}}, {1, 2, some, {}}},
       2},
      {"no record reaches the tables", {{3, 1, {1, 1}, {}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = makeJob(cacheJob());
    EXPECT_EQ(analyse(job, c.persons).counts.itemSetComputations, 2 * c.perCategorization);
  }
}

// The report lines of categorization k (from its rule of equals signs to the next).
std::vector<std::string> section(const std::vector<std::string>& report, int k) {
  const std::string rule(60, '=');
  std::vector<std::string> lines;
  int current = 0;
  for (const std::string& line : report) {
    if (line == rule) ++current;
    if (current == k) lines.push_back(line);
  }
  return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(AnalyseCategorizations, TalliesAgreeWithThemselvesAndTheSectionsFollowInOrder) {
  for (int model : {1, 2}) {
    SCOPED_TRACE(model);
    const JobSpec spec = mixedJob(model);
    Job job = makeJob(spec);
    const std::vector<Person> persons = randomPersons(spec, 400, 5 + model);
    const Outcome outcome = analyse(job, persons);
    ASSERT_EQ(outcome.seen.categorizations.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(k);
      const SeenCategorization& c = outcome.seen.categorizations[k - 1];
      int32 records = 0;
      int32 inAnalyses = 0;
      for (int g = 1; g <= spec.groups; ++g) {
        const GroupTally& t = c.tallies[g];
        records += t.recordCount();
        inAnalyses += t.inAnalyses;
        int32 observed = 0;
        double expected = 0.0;
        for (int type = 1; type <= maxProfileTypes; ++type) {
          observed += t.typeCount[type];
          expected += t.expectedTypeCount[type];
        }
        if (c.ncat == 4) {
          EXPECT_EQ(observed, 0) << g;
          EXPECT_EQ(expected, 0.0) << g;
        } else {
          EXPECT_EQ(observed, t.inAnalyses) << g;
          EXPECT_NEAR(expected, t.inAnalyses, 1e-9 * (1 + t.inAnalyses)) << g;
        }
        // A person's type probabilities sum to 1, so row t of the sums of p pᵀ sums to the
        // expected count of type t.
        for (int type = 1; type <= c.profileTypeCount; ++type) {
          double row = 0.0;
          for (int u = 1; u <= c.profileTypeCount; ++u) {
            row += t.typeProbabilityProducts[pairIndex(type, u)];
          }
          EXPECT_NEAR(row, t.expectedTypeCount[type], 1e-9 * (1 + t.inAnalyses)) << g;
        }
        if (c.ncat == 4) {
          for (const double product : t.typeProbabilityProducts) EXPECT_EQ(product, 0.0) << g;
        }
        // With two categories the two deviations of a person are opposite.
        if (c.ncat == 2) {
          const double mean1 = t.positiveDeviationSum[1] - t.negativeDeviationSum[1];
          const double mean2 = t.positiveDeviationSum[2] - t.negativeDeviationSum[2];
          EXPECT_NEAR(mean1, -mean2, 1e-9 * (1 + t.inAnalyses)) << g;
        }
      }
      // Every record once in every categorization: the tallies start from zero each time.
      EXPECT_EQ(records, static_cast<int32>(persons.size()));
      EXPECT_GT(inAnalyses, 100);

      // Sections in their order; contingency tables only below four categories; the
      // disposition grand total is the number of records.
      const std::vector<std::string> lines = section(outcome.report, k);
      std::vector<size_t> at;
      for (const char* title :
           {"Number of items per category", "Contingency tables", "Mean deviation profiles",
            "Variances and covariances of the means"}) {
        at.push_back(
            static_cast<size_t>(std::find(lines.begin(), lines.end(), title) - lines.begin()));
      }
      EXPECT_LT(at[0], at[2]);
      if (c.ncat == 4) {
        EXPECT_FALSE(holds(lines, "Contingency tables"));
      } else {
        EXPECT_LT(at[0], at[1]);
        EXPECT_LT(at[1], at[2]);
      }
      EXPECT_EQ(holds(lines, "Variances and covariances of the means"), c.ncat >= 3);
      const auto total = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("    Total", 0) == 0;
      });
      ASSERT_NE(total, lines.end());
      EXPECT_EQ(total->substr(total->size() - 7), "    400");
    }
    // The observer hears of every record in every categorization, with the Warm estimate of
    // model 2 records.
    ASSERT_EQ(outcome.seen.persons.size(), 3 * persons.size());
    for (const SeenPerson& p : outcome.seen.persons) {
      EXPECT_EQ(p.hasWarm, model == 2);
      if (model == 2) {
        EXPECT_EQ(p.warm, persons[p.record - 1].warm);
      }
      EXPECT_EQ(p.classified, p.disposition == D::InAnalyses && p.categorization != 3);
    }
  }
}

TEST(AnalyseCategorizations, GivesEveryRecordTheTablesOfTheReference) {
  const JobSpec spec = mixedJob(1);
  // Sorted by booklet and excluded items, so that records share their item sets often.
  std::vector<Person> persons = randomPersons(spec, 300, 11);
  std::stable_sort(persons.begin(), persons.end(), [](const Person& a, const Person& b) {
    return a.booklet != b.booklet ? a.booklet < b.booklet : a.excluded < b.excluded;
  });
  Job job = makeJob(spec);
  const Outcome outcome = analyse(job, persons);
  const int checked = analysis_job::expectTheReferenceTables(job, persons, outcome);
  EXPECT_LT(outcome.counts.itemSetComputations * 2, checked);
}

TEST(AnalyseCategorizations, WritesTheSameReportWithoutAnObserver) {
  const JobSpec spec = mixedJob(2);
  const std::vector<Person> persons = randomPersons(spec, 100, 3);
  Job observed = makeJob(spec);
  Job unobserved = makeJob(spec);
  EXPECT_EQ(analyse(observed, persons).report, analyse(unobserved, persons, {}, false).report);
}

TEST(AnalyseCategorizations, AllocatesNothingPerRecord) {
  if (!support::allocationsCounted())
    GTEST_SKIP() << "allocations are not counted under the sanitizer";
  // Once the records have all been met, meeting them again allocates nothing: the records
  // three times over need no allocation more than twice over. (The first time through, item
  // sets kept for the whole categorization pile up beside those of each block, so the second
  // time can hold more at once than the first.) The blocks divide the records, so that every
  // repetition meets the same blocks. The report layouts are parsed at their first use, which
  // is why the analysis is run once before it is counted.
  for (int model : {1, 2}) {
    SCOPED_TRACE(model);
    const JobSpec spec = mixedJob(model);
    const std::vector<Person> once = randomPersons(spec, 200, 23);
    std::vector<Person> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    std::vector<Person> thrice = twice;
    thrice.insert(thrice.end(), once.begin(), once.end());
    Job warmUp = makeJob(spec);
    analyse(warmUp, once, {}, false);
    Job second = makeJob(spec);
    Job third = makeJob(spec);
    AnalysisOptions blocks;
    blocks.blockRecords = 50;
    const long forTwice = analyse(second, twice, blocks, false).allocations;
    const long forThrice = analyse(third, thrice, blocks, false).allocations;
    EXPECT_EQ(forThrice, forTwice);
  }
}

TEST(AnalyseCategorizations, AddsUpOnePersonAsTheModelSays) {
  // One item of parameter a in category 1, one of parameter b in category 2. Total score 1:
  // E = (a, b) / (a + b); the vectors (1, 0) and (0, 1) have the probabilities a / (a + b) and
  // b / (a + b) and the statistics 2b/a and 2a/b, so with a > b the median is 2b/a.
  const double a = 3.0, bb = 1.0;
  for (int model : {1, 2}) {
    SCOPED_TRACE(model);
    JobSpec spec;
    spec.items = {item(a, {1}), item(bb, {2})};
    spec.booklets = {{1, 2}};
    spec.categoryCounts = {2};
    spec.groups = 1;
    spec.modelCode = model;
    Job job = makeJob(spec);
    const Outcome outcome = analyse(job, {{1, 1, {1, 0}, {}, 0.75}});
    ASSERT_EQ(outcome.seen.persons.size(), 1u);
    const SeenPerson& p = outcome.seen.persons[0];
    EXPECT_EQ(p.disposition, D::InAnalyses);
    EXPECT_EQ(p.total, 1);
    ASSERT_EQ(p.expected.size(), 2u);
    EXPECT_DOUBLE_EQ(p.expected[0], a / (a + bb));
    EXPECT_DOUBLE_EQ(p.expected[1], bb / (a + bb));
    EXPECT_DOUBLE_EQ(p.deviations[0], bb / (a + bb));
    EXPECT_DOUBLE_EQ(p.deviations[1], -bb / (a + bb));
    EXPECT_TRUE(p.classified);
    EXPECT_DOUBLE_EQ(p.statistic, 2 * bb / a);
    EXPECT_DOUBLE_EQ(p.median, 2 * bb / a);
    EXPECT_TRUE(p.trivial);
    EXPECT_EQ(p.type, 3);  // category 1 above its expectation, trivial

    const GroupTally& t = outcome.seen.categorizations.at(0).tallies[1];
    const double w = a * bb / ((a + bb) * (a + bb));
    EXPECT_EQ(t.inAnalyses, 1);
    EXPECT_DOUBLE_EQ(t.positiveDeviationSum[1], bb / (a + bb));
    EXPECT_DOUBLE_EQ(t.negativeDeviationSum[1], 0.0);
    EXPECT_DOUBLE_EQ(t.positiveDeviationSum[2], 0.0);
    EXPECT_DOUBLE_EQ(t.negativeDeviationSum[2], bb / (a + bb));
    EXPECT_DOUBLE_EQ(t.covarianceSum[1], w);
    EXPECT_DOUBLE_EQ(t.covarianceSum[2], -w);
    EXPECT_DOUBLE_EQ(t.covarianceSum[3], w);
    EXPECT_EQ(t.typeCount, (std::array<int32, 13>{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(t.expectedTypeCount[2], bb / (a + bb));
    EXPECT_DOUBLE_EQ(t.expectedTypeCount[3], a / (a + bb));
    EXPECT_EQ(t.expectedTypeCount[1] + t.expectedTypeCount[4], 0.0);
    EXPECT_DOUBLE_EQ(t.typeProbabilityProducts[pairIndex(2, 2)], bb * bb / ((a + bb) * (a + bb)));
    EXPECT_DOUBLE_EQ(t.typeProbabilityProducts[pairIndex(3, 3)], a * a / ((a + bb) * (a + bb)));
    EXPECT_DOUBLE_EQ(t.typeProbabilityProducts[pairIndex(3, 2)], w);
    EXPECT_EQ(t.typeProbabilityProducts[pairIndex(4, 1)], 0.0);
  }
}

TEST(AnalyseCategorizations, GrowsTheWorkSpaceUntilTheScoreVectorsFit) {
  // One item of 40 response categories in each of three categories: a total score of 60 has
  // more than 1024 score vectors.
  JobSpec spec;
  for (int j = 1; j <= 3; ++j) {
    FixtureItem it;
    for (int x = 1; x <= 40; ++x) it.params.push_back(std::pow(0.9 + 0.05 * j, x));
    it.categories = {j};
    spec.items.push_back(it);
  }
  spec.booklets = {{1, 2, 3}};
  spec.categoryCounts = {3};
  spec.groups = 1;
  Job job = makeJob(spec);
  const Outcome outcome = analyse(job, {{1, 1, {25, 15, 20}, {}}});
  const SeenPerson& p = outcome.seen.persons.at(0);
  ASSERT_EQ(p.disposition, D::InAnalyses);

  ConditionalComputation large;
  large.setWorkSpaceSize(1 << 14);
  large.computeSymmetricFunctions(categorizationItems(job.items, 1, 3, 1), 1,
                                  std::span<const int16>(job.booklets.bookletItems[1]).subspan(1),
                                  {});
  large.expectedCategoryScores(60, 60);
  ASSERT_FALSE(large.conditionalProfileDistribution(60, 60));
  EXPECT_TRUE(sameBits(p.median, large.tables().C(60)));
  const GroupTally& t = outcome.seen.categorizations.at(0).tallies[1];
  for (int type = 1; type <= 12; ++type) {
    EXPECT_TRUE(sameBits(t.expectedTypeCount[type], large.tables().P(60, type))) << type;
  }
}

TEST(AnalyseCategorizations, ShowsZeroCountsWithoutRecordsAndNaNForEmptyGroups) {
  Job job = makeJob(dispositionJob());
  const Outcome outcome = analyse(job, {});
  const std::vector<std::string> lines = section(outcome.report, 1);
  const auto b = [](int n) { return std::string(static_cast<size_t>(n), ' '); };
  const std::string zeros = b(11) + "0" + b(15) + "0" + b(15) + "0" + b(15) + "0" + b(13) + "0";
  EXPECT_TRUE(holds(lines, label("group 1") + zeros));
  EXPECT_TRUE(holds(lines, "    Total" + b(7) + zeros));
  const std::string counts = b(7) + "0" + b(19) + "0" + b(19) + "0" + b(19) + "0";
  EXPECT_TRUE(holds(lines, label("group 2") + counts));
  EXPECT_TRUE(holds(lines, b(16) + "       0.00" + b(9) + "       0.00" + b(9) + "       0.00" +
                               b(9) + "       0.00"));
  const std::string nans =
      "     NaN" + b(9) + "     NaN" + b(9) + b(5) + "     NaN" + b(6) + "       NaN";
  EXPECT_TRUE(holds(lines, label("group 2") + nans));
  EXPECT_TRUE(holds(lines, "Difference" + b(6) + nans));
}

TEST(WriteCategorizationHeader, WritesRuleTitleCountAndLabels) {
  const std::vector<std::string> labels{"", label("Reading"), "ABCDEFGHIJKLMNOP", label("x")};
  struct Case {
    const char* name;
    int k;
    std::string title;
    int ncat;
    std::vector<std::string> expected;
  };
  const std::string rule = std::string(60, '=') + "|";
  const Case cases[] = {
      {"trimmed title, labels as they stand",
       2,
       label("Domains"),
       3,
       {"|", rule, "|", "Categorization 2: Domains|", "|", "Number of categories = 3|",
        "Category labels: " + label("Reading") + " ABCDEFGHIJKLMNOP " + label("x") + "|"}},
      {"an all-blank title prints as nothing",
       12,
       label(""),
       2,
       {"|", rule, "|", "Categorization 12: |", "|", "Number of categories = 2|",
        "Category labels: " + label("Reading") + " ABCDEFGHIJKLMNOP|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    LineWriter writer(sink);
    EXPECT_TRUE(writeCategorizationHeader(writer, c.k, c.title, c.ncat, labels));
    std::vector<std::string> lines;
    for (const std::string& line : sink.lines()) lines.push_back(line + "|");
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(IncompleteBooklets, MarksTheBookletsThatMissACategory) {
  const Job job = makeJob(dispositionJob());
  EXPECT_EQ(incompleteBooklets(job.booklets, 1, 2), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(incompleteBooklets(job.booklets, 2, 3), (std::vector<bool>{false, false, false, true}));
}

TEST(CategoryLeftEmpty, TakesTheExcludedItemsFromTheirCategories) {
  const Job job = makeJob(dispositionJob());
  struct Case {
    int k;
    int ncat;
    int booklet;
    std::vector<int16> excluded;
    bool empty;
  };
  const Case cases[] = {
      {1, 2, 1, {}, false},    {1, 2, 1, {3}, false}, {1, 2, 1, {4, 3}, true},
      {1, 2, 1, {1, 2}, true}, {1, 2, 1, {5}, false}, {1, 2, 1, {5, 1, 3}, false},
      {2, 3, 1, {5}, true},    {2, 3, 2, {2}, true},  {2, 3, 2, {}, false},
      {1, 2, 2, {}, true},  // a booklet that misses a category is empty without exclusions
  };
  for (const Case& c : cases) {
    EXPECT_EQ(categoryLeftEmpty(job.booklets, job.items, c.k, c.ncat, c.booklet, c.excluded),
              c.empty)
        << "categorization " << c.k << ", booklet " << c.booklet << ", " << c.excluded.size()
        << " excluded";
  }
}

class RefusingSink : public recordio::LineSink {
 public:
  bool put(std::string_view) override { return false; }
  bool endLine() override { return false; }
};

// The message of the JobError that `run` throws, or "" when it throws none.
template <typename Run>
std::string errorOf(Run run) {
  try {
    run();
  } catch (const JobError& error) {
    return error.lines().empty() ? "(no lines)" : error.lines().front();
  }
  return "";
}

TEST(AnalyseCategorizations, EndsTheRunOnAFailedFileWithAMessage) {
  Job job = makeJob(dispositionJob());
  const Person person{1, 1, {1, 0, 0, 1, 1}, {}};

  // The scratch file ends before the number of records the data pass counted.
  EXPECT_NE(errorOf([&] {
              ScratchFile scratch;
              scratch.writePersonRecord(scratchRecord(job, person), 1);
              scratch.rewind();
              RecordingSink sink;
              LineWriter writer(sink);
              analyseCategorizations(job.settings, job.labels, job.items, job.booklets, 2, scratch,
                                     writer);
            }).find("***Error"),
            std::string::npos);

  // A record of a group the job does not have.
  EXPECT_EQ(errorOf([&] {
              ScratchFile scratch;
              PersonRecord record = scratchRecord(job, person);
              record.group = 3;
              scratch.writePersonRecord(record, 1);
              scratch.rewind();
              RecordingSink sink;
              LineWriter writer(sink);
              analyseCategorizations(job.settings, job.labels, job.items, job.booklets, 1, scratch,
                                     writer);
            }),
            " ***Error: the scratch file is damaged: its record 1 has booklet 1 and group 3");

  // The report refuses its lines.
  EXPECT_EQ(errorOf([&] {
              ScratchFile scratch;
              scratch.writePersonRecord(scratchRecord(job, person), 1);
              scratch.rewind();
              RefusingSink sink;
              LineWriter writer(sink);
              analyseCategorizations(job.settings, job.labels, job.items, job.booklets, 1, scratch,
                                     writer);
            }),
            " ***Error while writing the report file report.txt");
}

}  // namespace
