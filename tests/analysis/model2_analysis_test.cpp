// The analysis under model code 2: the ability at which each record's tables are taken
// (warm-grid, with the records without a valid estimate), tables that depend on their key alone
// whatever the order of the records, the mixture against the distribution given
// the score integrated over the group's normal ability distribution, and the lines and group
// distributions the method needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/analysis_observer.h"
#include "analysis/categorization_driver.h"
#include "analysis/kernel_items.h"
#include "analysis/model2_expectations.h"
#include "analysis/reference_analysis.h"
#include "conditional/ability_terms.h"
#include "conditional/model2_oracle.h"
#include "setup/item_file.h"
#include "support/conditional_computation.h"

namespace {

using analysis_job::analyse;
using analysis_job::Job;
using analysis_job::JobSpec;
using analysis_job::makeJob;
using analysis_job::Outcome;
using analysis_job::Person;
using analysis_job::SeenCategorization;
using analysis_job::SeenPerson;

// A model-2 item of a job: discrimination, guessing, steps and its category in every
// categorization.
struct JobItem {
  double a;
  double c;
  std::vector<double> steps;
  std::vector<int> categories;
};

// A job of model-2 items with their discriminations and guessing parameters: the item table as
// the item file's reader leaves it (the terms at ability 0 from the scaled discrimination).
Job model2Job(const std::vector<JobItem>& items, const std::vector<std::vector<int>>& booklets,
              std::vector<int> categoryCounts, int groups) {
  JobSpec spec;
  for (const JobItem& item : items) {
    FixtureItem f;
    f.params.assign(item.steps.size(), 1.0);  // replaced below
    f.categories = item.categories;
    f.guessing = item.c;
    spec.items.push_back(f);
  }
  spec.booklets = booklets;
  spec.categoryCounts = std::move(categoryCounts);
  spec.groups = groups;
  spec.modelCode = 2;
  spec.maxExcluded = 2;
  Job job = makeJob(spec);
  for (size_t i = 1; i <= items.size(); ++i) {
    const JobItem& item = items[i - 1];
    job.items.discrimination[i] = item.a;
    for (size_t x = 0; x < item.steps.size(); ++x) {
      job.items.stepParams[static_cast<size_t>(job.items.paramOffset[i]) + x] = item.steps[x];
    }
    computeExpTerms(job.items, static_cast<int>(i), item.a);
  }
  return job;
}

// The oracle's view of the job's items in categorization k.
std::vector<Model2Item> oracleItems(const std::vector<JobItem>& items, int k,
                                    const std::vector<int>& booklet,
                                    const std::vector<int>& excluded = {}) {
  std::vector<Model2Item> list;
  for (const int i : booklet) {
    if (std::find(excluded.begin(), excluded.end(), i) != excluded.end()) continue;
    const JobItem& item = items[static_cast<size_t>(i - 1)];
    list.push_back({item.a, item.c, item.steps, item.categories[static_cast<size_t>(k - 1)]});
  }
  return list;
}

// Eight items in two categorizations of two and three categories: booklet 1 holds items 1 to 6,
// booklet 2 the two items 7 and 8, whose guessing parameters put the expected total score
// above 1 at every ability.
const std::vector<JobItem> jobItems = {
    {1.4, 0.2, {-0.3}, {1, 1}}, {0.7, 0.0, {0.5}, {2, 2}},  {1.1, 0.0, {-0.6, 0.4}, {1, 3}},
    {0.9, 0.15, {0.8}, {2, 1}}, {1.8, 0.0, {0.1}, {1, 2}},  {0.5, 0.0, {-1.0, 0.2, 0.9}, {2, 3}},
    {1.0, 0.6, {0.0}, {1, 0}},  {1.0, 0.65, {0.3}, {2, 0}},
};
const std::vector<std::vector<int>> jobBooklets = {{1, 2, 3, 4, 5, 6}, {7, 8}};

std::vector<int16> bookletOf(const Job& job, int b) {
  return std::vector<int16>(job.booklets.bookletItems[b].begin() + 1,
                            job.booklets.bookletItems[b].end());
}

std::string bits(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += std::to_string(std::bit_cast<std::uint64_t>(v)) + " ";
  return text;
}

TEST(Model2Analysis, TakesTheTablesAtTheGridPointOfTheWarmEstimateOrOfTheExpectedScore) {
  Job job = model2Job(jobItems, jobBooklets, {2, 3}, 2);
  const std::vector<Person> persons = {
      {1, 1, {1, 0, 1, 0, 1, 2}, {}, 0.51},
      {1, 2, {1, 0, 1, 0, 1, 2}, {}, 0.524},  // the same grid point and scores as the first
      {1, 1, {0, 1, 2, 1, 0, 1}, {}, -7.3},   // beyond the grid: its bound
      {1, 1, {1, 1, 0, 0, 0, 0}, {}, 0.0},    // no valid estimate
      {2, 2, {1, 0}, {}, 0.0},                // no valid estimate, and the score below the floor
      {1, 2, {0, 0, 1, 1, 1, 0}, {3}, 1.96},
  };
  DataPassCounts counts;
  counts.estimationFailures = {{9, 2, 4}, {11, 1, 5}};
  AnalysisOptions options;
  options.dataPass = &counts;
  const Outcome outcome = analyse(job, persons, options);

  struct Expected {
    AbilityPoint source;
    double point;
  };
  const Expected expected[] = {
      {AbilityPoint::warmEstimate, 0.5},        {AbilityPoint::warmEstimate, 0.5},
      {AbilityPoint::warmEstimate, -6.0},       {AbilityPoint::expectedScore, 0.0},
      {AbilityPoint::expectedScoreBound, -6.0}, {AbilityPoint::warmEstimate, 1.95},
  };
  int checked = 0;
  for (const SeenPerson& p : outcome.seen.persons) {
    SCOPED_TRACE("record " + std::to_string(p.record) + ", categorization " +
                 std::to_string(p.categorization));
    if (p.disposition != Disposition::InAnalyses) {
      EXPECT_EQ(p.abilitySource, AbilityPoint::none);
      continue;
    }
    const Person& person = persons[static_cast<size_t>(p.record - 1)];
    const int ncat = p.categorization == 1 ? 2 : 3;
    const CategorizationItems items = categorizationItems(job.items, p.categorization, ncat, 2);
    const std::vector<int16> booklet = bookletOf(job, person.booklet);
    std::vector<int16> excluded(person.excluded.begin(), person.excluded.end());
    Expected want = expected[p.record - 1];
    if (want.source == AbilityPoint::expectedScore) {
      // The grid point of the ability whose expected total score is the record's.
      const ScoreAbility found = abilityAtExpectedScore(items, booklet, excluded, p.total);
      EXPECT_FALSE(found.bounded);
      want.point = abilityOfIndex(abilityGridIndex(found.theta));
      EXPECT_NE(want.point, 0.0);
    }
    EXPECT_EQ(p.abilitySource, want.source);
    EXPECT_EQ(p.abilityPoint, want.point);
    // The expected scores are those of the item set at that ability, bit for bit.
    ConditionalComputation reference;
    reference.computeSymmetricFunctionsAt(items, person.booklet, booklet, excluded, want.point);
    reference.expectedCategoryScores(p.total, p.total);
    std::vector<double> scores;
    for (int k = 1; k <= ncat; ++k) scores.push_back(reference.tables().E(p.total, k));
    EXPECT_EQ(bits(p.expected), bits(scores));
    ++checked;
  }
  EXPECT_GE(checked, 9);
  // The first two records share their item set, grid point and score in both categorizations.
  const Outcome alone = analyse(job, {persons[0]}, options);
  Outcome twice = analyse(job, {persons[0], persons[1]}, options);
  EXPECT_EQ(twice.counts.scoreComputations, alone.counts.scoreComputations);
}

// Persons with random responses, groups, estimates and now and then an excluded item, on the
// booklets of the job.
std::vector<Person> randomPersons(const Job& job, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> ability(0.0, 1.3);
  std::vector<Person> persons;
  for (int n = 0; n < count; ++n) {
    Person p;
    p.booklet = 1 + static_cast<int>(rng() % 2);
    p.group = 1 + static_cast<int>(rng() % 3);
    p.warm = ability(rng);
    const std::vector<int16>& items = job.booklets.bookletItems[p.booklet];
    for (size_t pos = 1; pos < items.size(); ++pos) {
      p.responses.push_back(static_cast<int>(rng() % (job.items.maxScore[items[pos]] + 1)));
      if (rng() % 12 == 0) p.excluded.push_back(items[pos]);
    }
    persons.push_back(p);
  }
  return persons;
}

// What the observer heard of every record, keyed by the record's place in `order`, as bits.
std::vector<std::string> transcript(const Outcome& outcome, const std::vector<int>& order) {
  std::vector<std::string> lines(outcome.seen.persons.size());
  const size_t records = order.size();
  for (const SeenPerson& p : outcome.seen.persons) {
    const size_t original = static_cast<size_t>(order[static_cast<size_t>(p.record - 1)]);
    std::string line = std::to_string(p.categorization) + " " + bits(p.expected) +
                       std::to_string(std::bit_cast<std::uint64_t>(p.statistic)) + " " +
                       std::to_string(std::bit_cast<std::uint64_t>(p.median)) + " " +
                       std::to_string(p.type) + " " + abilityPointName(p.abilitySource);
    lines[static_cast<size_t>(p.categorization - 1) * records + original] = line;
  }
  return lines;
}

TEST(Model2Analysis, GivesEveryRecordTheTablesOfItsKeyWhateverTheOrder) {
  for (const Model2Expectations method :
       {Model2Expectations::warmGrid, Model2Expectations::mixture}) {
    SCOPED_TRACE(std::string(model2ExpectationsName(method)));
    Job job = model2Job(jobItems, jobBooklets, {2, 3}, 3);
    const std::vector<Person> persons = randomPersons(job, 600, 31);
    std::vector<int> order(persons.size());
    std::vector<int> reversed(persons.size());
    std::vector<Person> backwards(persons.rbegin(), persons.rend());
    for (size_t n = 0; n < persons.size(); ++n) {
      order[n] = static_cast<int>(n);
      reversed[n] = static_cast<int>(persons.size() - 1 - n);
    }
    AnalysisOptions options;
    options.model2Expectations = method;
    const Outcome forwards = analyse(job, persons, options);
    const std::vector<std::string> expected = transcript(forwards, order);
    EXPECT_EQ(transcript(analyse(job, backwards, options), reversed), expected);
    const int checked = analysis_job::expectTheReferenceTables(job, persons, forwards, method);
    EXPECT_LT(forwards.counts.itemSetComputations, checked);
    EXPECT_LT(forwards.counts.scoreComputations, checked);
  }
}

TEST(Model2Analysis, EqualDiscriminationsWithoutGuessingGiveTheReportOfAbilityZero) {
  std::vector<JobItem> items = jobItems;
  for (JobItem& item : items) {
    item.a = 1.3;
    item.c = 0.0;
  }
  Job job = model2Job(items, jobBooklets, {2, 3}, 3);
  const std::vector<Person> persons = randomPersons(job, 300, 7);
  AnalysisOptions zero;
  zero.model2Expectations = Model2Expectations::abilityZero;
  const Outcome atZero = analyse(job, persons, zero);
  const Outcome atGrid = analyse(job, persons, {});
  EXPECT_EQ(atGrid.report, atZero.report);
  for (size_t n = 0; n < atZero.seen.persons.size(); ++n) {
    const SeenPerson& p = atGrid.seen.persons[n];
    EXPECT_EQ(bits(p.expected), bits(atZero.seen.persons[n].expected)) << n;
    if (p.disposition != Disposition::InAnalyses) continue;
    EXPECT_EQ(atZero.seen.persons[n].abilitySource, AbilityPoint::abilityZero);
    EXPECT_EQ(p.abilitySource, AbilityPoint::warmEstimate);
  }
}

// Under the mixture every record's tables are those of Σ_q f(θ_q) P(v, s | θ_q) over the
// distribution fitted to its group's records, in either form; a group without records takes the
// fit of all records together.
TEST(Model2Analysis, MixesTheScoresDistributionsOverTheFittedAbilityDistribution) {
  Job job = model2Job(jobItems, jobBooklets, {2, 3}, 4);
  // Every total score of booklet 1 in groups 1 to 3, more often the higher the group; group 4
  // has no records.
  std::vector<Person> persons;
  for (int g = 1; g <= 3; ++g) {
    for (int score = 0; score <= 9; ++score) {
      for (int copy = 0; copy < 1 + (score * g) % 4; ++copy) {
        Person p{1, g, {0, 0, 0, 0, 0, 0}, {}, 0.0};
        int left = score;
        for (size_t i = 0; i < 6 && left > 0; ++i) {
          const int x = std::min<int>(left, static_cast<int>(jobItems[i].steps.size()));
          p.responses[i] = x;
          left -= x;
        }
        persons.push_back(p);
      }
    }
  }
  for (const AbilityDistributionForm form :
       {AbilityDistributionForm::histogram, AbilityDistributionForm::normal}) {
    SCOPED_TRACE(std::string(abilityFormName(form)));
    AnalysisOptions options;
    options.model2Expectations = Model2Expectations::mixture;
    options.abilityDistribution = form;
    const Outcome outcome = analyse(job, persons, options);
    ASSERT_EQ(outcome.seen.categorizations.size(), 2u);
    for (const SeenCategorization& c : outcome.seen.categorizations) {
      ASSERT_EQ(c.abilities.size(), 5u);
      for (int g = 1; g <= 4; ++g) {
        const GroupAbility& ability = c.abilities[static_cast<size_t>(g)];
        EXPECT_EQ(ability.form, form);
        EXPECT_TRUE(ability.converged) << g;
        EXPECT_EQ(ability.nodeWeights.size(), static_cast<size_t>(abilityNodeCount));
        EXPECT_EQ(ability.persons > 0.0, g < 4) << g;
      }
      // Higher scores in the higher groups.
      EXPECT_LT(c.abilities[1].mean, c.abilities[3].mean);
    }
    int checked = 0;
    for (const SeenPerson& p : outcome.seen.persons) {
      if (p.disposition != Disposition::InAnalyses) continue;
      SCOPED_TRACE("group " + std::to_string(p.group) + ", categorization " +
                   std::to_string(p.categorization) + ", score " + std::to_string(p.total));
      EXPECT_EQ(p.abilitySource, AbilityPoint::groupMixture);
      const int ncat = p.categorization == 1 ? 2 : 3;
      const std::vector<Model2Item> items = oracleItems(jobItems, p.categorization, jobBooklets[0]);
      const GroupAbility& group =
          outcome.seen.categorizations[static_cast<size_t>(p.categorization - 1)]
              .abilities[static_cast<size_t>(p.group)];
      std::vector<std::pair<long double, long double>> nodes;
      for (int q = 0; q < abilityNodeCount; ++q) {
        const double f = group.nodeWeights[static_cast<size_t>(q)];
        if (f > 0.0) nodes.emplace_back(abilityOfNode(q), f);
      }
      const OracleScore oracle =
          oracleScore(nodesOracle(oracleNodes(items, nodes), items, ncat, p.total, false), p.total);
      for (int k = 1; k <= ncat; ++k) {
        EXPECT_NEAR(p.expected[static_cast<size_t>(k - 1)], static_cast<double>(oracle.E[k]), 1e-7)
            << k;
      }
      if (oracle.classified) {
        EXPECT_NEAR(p.median, static_cast<double>(oracle.C), 1e-7 * (1 + p.median));
      }
      ++checked;
    }
    EXPECT_GE(checked, 40);
  }
}

TEST(Model2Expectations, NameTheMethodInTheOpeningBlockButForAbilityZero) {
  DataPassCounts counts;
  JobSettings settings;
  settings.modelCode = 2;
  const std::string gridLine =
      "   Expected scores under model 2: at each person's Warm estimate (grid 0.05)";
  struct Case {
    int modelCode;
    Model2Expectations method;
    size_t failures;
    std::vector<std::string> lines;
    AbilityDistributionForm form = AbilityDistributionForm::histogram;
  };
  const Case cases[] = {
      {1, Model2Expectations::warmGrid, 0, {}},
      {1, Model2Expectations::mixture, 0, {}},
      {2, Model2Expectations::abilityZero, 2, {}},
      {2, Model2Expectations::warmGrid, 0, {gridLine}},
      {2,
       Model2Expectations::warmGrid,
       1,
       {gridLine,
        "   1 record without a valid Warm estimate: at the ability where the expected total",
        "   score of the item set equals the total score"}},
      {2,
       Model2Expectations::warmGrid,
       3,
       {gridLine,
        "   3 records without a valid Warm estimate: at the ability where the expected total",
        "   score of the item set equals the total score"}},
      {2,
       Model2Expectations::mixture,
       3,
       {"   Expected scores under model 2: mixture over each group's ability distribution "
        "(histogram by marginal likelihood)"}},
      {2,
       Model2Expectations::mixture,
       0,
       {"   Expected scores under model 2: mixture over each group's ability distribution "
        "(normal by marginal likelihood)"},
       AbilityDistributionForm::normal},
  };
  for (const Case& c : cases) {
    settings.modelCode = static_cast<int16>(c.modelCode);
    counts.estimationFailures.assign(c.failures, EstimationFailure{});
    EXPECT_EQ(model2ExpectationLines(settings, c.method, c.form, counts), c.lines)
        << c.modelCode << " " << model2ExpectationsName(c.method) << " " << c.failures;
  }
  for (const Model2Expectations method :
       {Model2Expectations::warmGrid, Model2Expectations::abilityZero,
        Model2Expectations::mixture}) {
    EXPECT_EQ(parseModel2Expectations(model2ExpectationsName(method)), method);
  }
  EXPECT_EQ(parseModel2Expectations("warm grid"), std::nullopt);
  EXPECT_EQ(model2ExpectationsNames(), "warm-grid, ability-zero or mixture");
  for (const AbilityDistributionForm form :
       {AbilityDistributionForm::histogram, AbilityDistributionForm::normal}) {
    EXPECT_EQ(parseAbilityForm(abilityFormName(form)), form);
  }
  EXPECT_EQ(parseAbilityForm("Normal"), std::nullopt);
}

}  // namespace
