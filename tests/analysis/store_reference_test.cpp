// The table store against the serial reference that recomputes every record's tables from
// nothing: under every method, with room to keep and retain item sets and without, on one
// thread and on several, every record hears the reference's numbers and every tally adds them
// up; long item sets keep their exponents; item sets are told apart by the items that matter.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/categorization_driver.h"
#include "analysis/reference_analysis.h"

namespace {

using analysis_job::analyse;
using analysis_job::expectTheReferenceTables;
using analysis_job::item;
using analysis_job::Job;
using analysis_job::JobSpec;
using analysis_job::makeJob;
using analysis_job::Outcome;
using analysis_job::Person;

// Ten items of one to three response categories (three of one with a guessing parameter),
// weights 1 to 3 under model code 1, in three
// categorizations of two, three (items 5 and 10 outside it) and four categories; booklet 1
// holds them all, booklet 2 the same items in another order, booklet 3 seven of them.
JobSpec sharedItemSetsJob(int model) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> param(0.3, 3.0);
  JobSpec design;
  for (int i = 1; i <= 10; ++i) {
    FixtureItem it;
    it.weight = model == 1 ? 1 + i % 3 : 1;
    for (int x = 0; x < 1 + i % 3; ++x) it.params.push_back(param(rng));
    it.categories = {1 + i % 2, i % 5 == 0 ? 0 : 1 + i % 3, 1 + i % 4};
    // Guessing makes the tables of model code 2 depend on the ability they are taken at.
    if (i % 3 == 0) it.guessing = 0.15;
    design.items.push_back(it);
  }
  design.booklets = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {2, 4, 5, 6, 7, 9, 10}};
  design.categoryCounts = {2, 3, 4};
  design.groups = 2;
  design.modelCode = model;
  design.maxExcluded = 2;
  return design;
}

// Persons with random responses, a few Warm estimates over the grid, one response in thirty
// excluded.
std::vector<Person> sharingPersons(const JobSpec& design, int count) {
  std::mt19937 rng(29);
  std::vector<Person> persons;
  for (int n = 0; n < count; ++n) {
    Person p;
    p.booklet = 1 + static_cast<int>(rng() % 3);
    p.group = 1 + static_cast<int>(rng() % 2);
    p.warm = -1.0 + 0.05 * (n % 40);
    for (const int i : design.booklets[static_cast<size_t>(p.booklet - 1)]) {
      const int levels = static_cast<int>(design.items[static_cast<size_t>(i - 1)].params.size());
      p.responses.push_back(static_cast<int>(rng() % (levels + 1)));
      if (rng() % 30 == 0) p.excluded.push_back(i);
    }
    persons.push_back(p);
  }
  return persons;
}

TEST(TableStore, GivesEveryRecordTheTablesOfTheReference) {
  struct Case {
    const char* name;
    int model;
    Model2Expectations method;
    int threads;
    int32 blockRecords;
    bool room;    // the store's own room; else none to keep or retain item sets
    bool shares;  // most records share an item set and a score with a record before
  };
  const Case cases[] = {
      {"model 1", 1, Model2Expectations::abilityZero, 1, 0, true, true},
      {"model 1 without room, on three threads", 1, Model2Expectations::abilityZero, 3, 7, false,
       true},
      {"ability-zero", 2, Model2Expectations::abilityZero, 1, 0, true, true},
      {"warm-grid", 2, Model2Expectations::warmGrid, 1, 0, true, false},
      {"warm-grid without room, on four threads", 2, Model2Expectations::warmGrid, 4, 5, false,
       false},
      {"mixture", 2, Model2Expectations::mixture, 1, 0, true, true},
      {"mixture without room, on four threads", 2, Model2Expectations::mixture, 4, 11, false, true},
  };
  constexpr int count = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobSpec design = sharedItemSetsJob(c.model);
    const std::vector<Person> persons = sharingPersons(design, count);
    AnalysisOptions options;
    options.model2Expectations = c.method;
    options.threads = c.threads;
    options.blockRecords = c.blockRecords;
    if (!c.room) options.storeLimits = TableStoreLimits{0, 0};
    Job job = makeJob(design);
    const Outcome outcome = analyse(job, persons, options);
    const int checked = expectTheReferenceTables(job, persons, outcome, c.method);
    EXPECT_GT(checked, count);
    // The store is worth having: it computes a score's tables once for the records that share
    // them, which the reference computes for each of them.
    if (c.shares) {
      EXPECT_LT(outcome.counts.scoreComputations * 2, checked);
    }
  }
}

TEST(TableStore, KeepsTheTablesOfLongItemSetsWithTheirExponents) {
  // 300 easy items: tables beyond the range of doubles, held as mantissas and exponents; the
  // booklet's item set, kept while another is computed and used again after it, gives the
  // reference's bits.
  JobSpec design;
  std::vector<int> all;
  for (int i = 1; i <= 300; ++i) {
    design.items.push_back(item(std::exp(4.0 + 0.01 * i), {1 + i % 2}));
    all.push_back(i);
  }
  design.booklets = {all};
  design.categoryCounts = {2};
  design.groups = 1;
  design.maxExcluded = 1;
  const auto answering = [](int right, std::vector<int> excluded) {
    Person p;
    p.responses.assign(300, 0);
    for (int n = 0; n < right; ++n) p.responses[static_cast<size_t>(n)] = 1;
    p.excluded = std::move(excluded);
    return p;
  };
  const std::vector<Person> persons = {answering(1, {}), answering(150, {}), answering(20, {7}),
                                       answering(299, {}), answering(150, {})};
  Job job = makeJob(design);
  const Outcome outcome = analyse(job, persons);
  EXPECT_EQ(expectTheReferenceTables(job, persons, outcome), 5);
  EXPECT_EQ(outcome.counts.itemSetComputations, 2);
}

TEST(TableStore, TellsItemSetsApartByTheItemsThatMatter) {
  // One categorization of three categories; items 5 and 10 lie outside it. Two records of the
  // same responses share their tables when their item sets are the same.
  JobSpec design = sharedItemSetsJob(1);
  design.categoryCounts = {3};
  for (FixtureItem& it : design.items) it.categories = {it.categories[1]};
  struct Case {
    const char* name;
    int firstBooklet;
    std::vector<int> first;
    int secondBooklet;
    std::vector<int> second;
    bool shared;
  };
  const Case cases[] = {
      {"the same excluded items in another order", 1, {3, 7}, 1, {7, 3}, true},
      {"an excluded item listed twice", 1, {3}, 1, {3, 3}, true},
      {"excluded items outside the categorization", 1, {}, 1, {5, 10}, true},
      {"another excluded item", 1, {3}, 1, {4}, false},
      {"one excluded item more", 1, {3}, 1, {3, 4}, false},
      {"the same items in another booklet", 1, {}, 2, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> ones(10, 1);
    const std::vector<Person> persons = {{c.firstBooklet, 1, ones, c.first},
                                         {c.secondBooklet, 1, ones, c.second}};
    Job job = makeJob(design);
    const Outcome outcome = analyse(job, persons);
    EXPECT_EQ(expectTheReferenceTables(job, persons, outcome), 2);
    EXPECT_EQ(outcome.counts.itemSetComputations, c.shared ? 1 : 2);
    EXPECT_EQ(outcome.counts.scoreComputations, c.shared ? 1 : 2);
  }
}

}  // namespace
