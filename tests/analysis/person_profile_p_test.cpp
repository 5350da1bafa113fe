// Tests of the persons' exact p-values of the profile as the analysis hands them to an
// observer: calibrated on null data as their discreteness implies, small for a person whose
// responses were altered in one category, the same on any threads and blocks and whatever the
// engines hold or share, and absent where the method has no distribution per person.
#include "analysis/person_profile_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_job.h"

namespace {

using namespace analysis_job;

// Twelve Rasch items (difficulties from -1.5 to 1.5) in one booklet, split into two halves and
// into three thirds; two groups.
JobSpec raschJob() {
  JobSpec spec;
  for (int i = 0; i < 12; ++i) {
    const double difficulty = -1.5 + 3.0 * i / 11.0;
    spec.items.push_back(item(std::exp(-difficulty), {i % 2 + 1, i % 3 + 1}));
  }
  spec.booklets = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  spec.categoryCounts = {2, 3};
  return spec;
}

// Persons whose responses follow the Rasch model at abilities drawn from N(0, 1).
std::vector<Person> nullPersons(const JobSpec& spec, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<Person> persons;
  for (int n = 0; n < count; ++n) {
    Person p;
    p.group = 1 + n % 2;
    const double theta = ability(rng);
    for (int i : spec.booklets[0]) {
      const double odds = spec.items[static_cast<size_t>(i - 1)].params[0] * std::exp(theta);
      p.responses.push_back(uniform(rng) < odds / (1.0 + odds) ? 1 : 0);
    }
    persons.push_back(p);
  }
  return persons;
}

// Under the model the number of persons with p < 0.05 is a sum of independent events whose
// probabilities the analysis computes: it lies within a few standard deviations of their sum.
// The share is well below 0.05 for these short categories, as the discreteness implies.
TEST(PersonProfileP, NullDataGiveTheExpectedShareOfSmallPValues) {
  const JobSpec spec = raschJob();
  Job job = makeJob(spec);
  const Outcome outcome = analyse(job, nullPersons(spec, 4000, 31));
  ASSERT_EQ(outcome.seen.categorizations.size(), 2u);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(::testing::Message() << "categorization " << k);
    const SeenCategorization& c = outcome.seen.categorizations[static_cast<size_t>(k - 1)];
    ASSERT_EQ(c.personFit.size(), 3u);
    std::vector<PersonFitTally> counted(3);
    for (const SeenPerson& p : outcome.seen.persons) {
      if (p.categorization != k) continue;
      EXPECT_EQ(p.hasProfileP, p.disposition == Disposition::InAnalyses);
      if (!p.hasProfileP) continue;
      ASSERT_GT(p.profileP, 0.0);
      ASSERT_LE(p.profileP, 1.0);
      ++counted[static_cast<size_t>(p.group)].persons;
      if (p.profileP < personFitAlpha) ++counted[static_cast<size_t>(p.group)].below;
    }
    for (int g = 1; g <= 2; ++g) {
      const PersonFitTally& t = c.personFit[static_cast<size_t>(g)];
      EXPECT_EQ(t.persons, counted[static_cast<size_t>(g)].persons);
      EXPECT_EQ(t.below, counted[static_cast<size_t>(g)].below);
      EXPECT_EQ(t.persons, c.tallies[static_cast<size_t>(g)].inAnalyses);
      const double share = t.expectedBelow / static_cast<double>(t.persons);
      EXPECT_GT(share, 0.0);
      EXPECT_LT(share, personFitAlpha);
      EXPECT_NEAR(static_cast<double>(t.below), t.expectedBelow, 5.0 * std::sqrt(t.varianceBelow));
    }
  }
}

// A person who answered every item of the first half right and every item of the second wrong
// (a total of six, which the halves share evenly on average) is far out in the tail.
TEST(PersonProfileP, AProfileAlteredInOneCategoryGetsASmallPValue) {
  const JobSpec spec = raschJob();
  Job job = makeJob(spec);
  std::vector<Person> persons = nullPersons(spec, 200, 7);
  Person altered;
  for (int i = 1; i <= 12; ++i) altered.responses.push_back(i % 2 == 1 ? 1 : 0);
  persons.push_back(altered);
  const Outcome outcome = analyse(job, persons);
  const SeenPerson& seen = outcome.seen.persons[persons.size() - 1];
  ASSERT_EQ(seen.categorization, 1);
  ASSERT_TRUE(seen.hasProfileP);
  EXPECT_LT(seen.profileP, 0.005);
}

// The p-values are functions of the item set and the scores: the same bits on many threads in
// blocks that divide no record count, and in blocks of one record each.
TEST(PersonProfileP, TheSameOnAnyThreadsAndBlocks) {
  const JobSpec spec = mixedJob(1);
  Job job = makeJob(spec);
  const std::vector<Person> persons = randomPersons(spec, 600, 5);
  const Outcome one = analyse(job, persons);
  AnalysisOptions many;
  many.threads = 4;
  many.blockRecords = 37;
  AnalysisOptions single;
  single.threads = 3;
  single.blockRecords = 1;
  for (const AnalysisOptions& options : {many, single}) {
    const Outcome other = analyse(job, persons, options);
    ASSERT_EQ(other.seen.persons.size(), one.seen.persons.size());
    for (size_t n = 0; n < one.seen.persons.size(); ++n) {
      const SeenPerson& a = one.seen.persons[n];
      const SeenPerson& b = other.seen.persons[n];
      ASSERT_EQ(a.hasProfileP, b.hasProfileP) << n;
      if (a.hasProfileP && !(std::isnan(a.profileP) && std::isnan(b.profileP))) {
        EXPECT_EQ(a.profileP, b.profileP) << n;
      }
    }
  }
}

// An engine that holds the booklets itself, engines that share them, and engines whose shared
// room is full (the first booklet's item set shared, its scores and every other booklet computed
// for the call alone) give the same bits, asked twice for every split of every score.
TEST(PersonProfileP, TheSameWhateverTheEnginesHoldOrShare) {
  const JobSpec spec = raschJob();
  Job job = makeJob(spec);
  PersonProfilePValues alone;
  alone.startCategorization(job.items, job.booklets, 1, 2, 1, Model2Expectations::abilityZero);
  PersonProfilePool shared;
  PersonProfilePool full(0);
  for (PersonProfilePool* pool : {&shared, &full}) {
    pool->startCategorization(job.items, job.booklets, 1, 2, 1, Model2Expectations::abilityZero);
  }
  const std::vector<int16> excludedNone;
  const std::vector<int16> excludedOne = {3};
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<int16>* excluded : {&excludedNone, &excludedOne}) {
      for (int s = 1; s <= 10; ++s) {
        for (int x = std::max(0, s - 6); x <= std::min(6, s); ++x) {
          if (!excluded->empty() && x > 5) continue;  // the item left out is in category 1
          const std::array<int16, 3> observed = {0, static_cast<int16>(x),
                                                 static_cast<int16>(s - x)};
          const PersonProfileP a = alone.pValue(1, *excluded, 0, s, observed);
          for (PersonProfilePool* pool : {&shared, &full}) {
            const PersonProfileP b = pool->lease()->pValue(1, *excluded, 0, s, observed);
            SCOPED_TRACE("score " + std::to_string(s) + ", category 1 " + std::to_string(x));
            EXPECT_EQ(a.statistic, b.statistic);
            EXPECT_TRUE(a.p == b.p || (std::isnan(a.p) && std::isnan(b.p)));
            EXPECT_EQ(a.shareBelow, b.shareBelow);
          }
        }
      }
    }
  }
}

// Two and three categories have p-values, four none, under every method; the p-value is taken
// at the person's own statistic, against the expectations the analysis used (under the mixture
// those of the person's group).
TEST(PersonProfileP, WhichCategorizationsAndMethodsHaveThem) {
  struct Case {
    int modelCode;
    Model2Expectations method;
    bool hasP;
  };
  const Case cases[] = {
      {1, Model2Expectations::abilityZero, true},
      {2, Model2Expectations::abilityZero, true},
      {2, Model2Expectations::warmGrid, true},
      {2, Model2Expectations::mixture, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "model " << c.modelCode << " " << model2ExpectationsName(c.method));
    const JobSpec spec = mixedJob(c.modelCode);
    Job job = makeJob(spec);
    AnalysisOptions options;
    options.model2Expectations = c.method;
    const Outcome outcome = analyse(job, randomPersons(spec, 300, 9), options);
    for (const SeenPerson& p : outcome.seen.persons) {
      const int ncat = job.settings.categoryCount[p.categorization];
      EXPECT_EQ(p.hasProfileP, c.hasP && ncat <= 3 && p.disposition == Disposition::InAnalyses);
      if (p.hasProfileP && !std::isnan(p.statistic)) {
        EXPECT_EQ(p.profilePStatistic, p.statistic) << p.record;
      }
    }
    for (const SeenCategorization& k : outcome.seen.categorizations) {
      EXPECT_EQ(k.personFit.empty(), !c.hasP || k.ncat == 4);
    }
  }
}

}  // namespace
