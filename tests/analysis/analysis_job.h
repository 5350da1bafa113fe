// Small jobs built in memory for the tests of the analysis: the tables the setup stage would
// have filled, persons as their scratch records, an observer that copies out what it hears,
// and one run of the analysis over the persons.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/categorization_driver.h"
#include "datapass/person_record.h"
#include "recordio/layout.h"
#include "setup/booklet_tables.h"
#include "support/allocation_counter.h"
#include "support/item_fixture.h"

namespace analysis_job {

using recordio::LineWriter;
using recordio::RecordingSink;

inline std::string label(const std::string& text) {
  std::string padded = text;
  padded.resize(labelLength, ' ');
  return padded;
}

// A job held in memory: the tables the setup stage would have filled.
struct Job {
  JobSettings settings;
  LabelTable labels;
  ItemTable items;
  BookletTable booklets;
};

struct JobSpec {
  std::vector<FixtureItem> items;          // item i at [i - 1]; categories per categorization
  std::vector<std::vector<int>> booklets;  // booklet b at [b - 1]
  std::vector<int> categoryCounts;         // categorization k at [k - 1]
  int groups = 2;
  int modelCode = 1;
  int maxExcluded = 0;
  int minsc = 1;
};

inline Job makeJob(const JobSpec& spec) {
  Fixture f = makeFixture(spec.items, spec.booklets);
  Job job;
  job.items = std::move(f.items);
  job.booklets = std::move(f.booklets);
  JobSettings& s = job.settings;
  s.bookletCount = static_cast<int16>(spec.booklets.size());
  s.itemCount = static_cast<int16>(spec.items.size());
  s.categorizationCount = static_cast<int16>(spec.categoryCounts.size());
  s.modelCode = static_cast<int16>(spec.modelCode);
  s.categoryCount = {0};
  s.categoryOffset = {0, 0};
  for (int count : spec.categoryCounts) {
    s.categoryCount.push_back(static_cast<int16>(count));
    s.categoryOffset.push_back(static_cast<int16>(s.categoryOffset.back() + count));
    s.maxCategoryCount = std::max<int16>(s.maxCategoryCount, static_cast<int16>(count));
  }
  s.totalCategoryCount = s.categoryOffset.back();
  s.MAXEXCL = static_cast<int16>(spec.maxExcluded);
  s.MINSC = static_cast<int16>(spec.minsc);
  s.groupCount = static_cast<int16>(spec.groups);
  s.reportFileName = "report.txt";
  for (const std::vector<int>& list : spec.booklets) {
    job.booklets.maxBookletLength =
        std::max<int16>(job.booklets.maxBookletLength, static_cast<int16>(list.size()));
  }
  deriveBookletTables(s, job.items, job.booklets);

  job.labels.groupLabels = {""};
  for (int g = 1; g <= spec.groups; ++g)
    job.labels.groupLabels.push_back(label("group " + std::to_string(g)));
  job.labels.categorizationLabels = {""};
  job.labels.categoryLabels = {""};
  for (int k = 1; k <= s.categorizationCount; ++k) {
    job.labels.categorizationLabels.push_back(label("split " + std::to_string(k)));
    for (int j = 1; j <= s.categoryCount[k]; ++j) {
      job.labels.categoryLabels.push_back(
          label("part " + std::to_string(k) + "." + std::to_string(j)));
    }
  }
  return job;
}

// One person: booklet, group, the response to each position of the booklet, the excluded
// items (their responses do not count) and the Warm estimate (model code 2).
struct Person {
  int booklet = 1;
  int group = 1;
  std::vector<int> responses;
  std::vector<int> excluded;
  double warm = 0.0;
};

// The scratch record of a person: its category scores in every categorization, as the data
// pass sums them (response times weight over the items that were not excluded).
inline PersonRecord scratchRecord(const Job& job, const Person& p) {
  PersonRecord r;
  r.resize(job.settings.totalCategoryCount, job.booklets.maxBookletLength);
  r.booklet = static_cast<int16>(p.booklet);
  r.group = static_cast<int16>(p.group);
  r.warmEstimate = p.warm;
  const std::vector<int16>& items = job.booklets.bookletItems[p.booklet];
  for (size_t pos = 1; pos < items.size(); ++pos) {
    const int item = items[pos];
    if (std::find(p.excluded.begin(), p.excluded.end(), item) != p.excluded.end()) continue;
    const int response = pos - 1 < p.responses.size() ? p.responses[pos - 1] : 0;
    for (int k = 1; k <= job.settings.categorizationCount; ++k) {
      const int j = job.items.category(item, k);
      if (j == 0) continue;
      r.categoryScores[job.settings.categoryOffset[k] + j] +=
          static_cast<int16>(response * job.items.discriminationIndex[item]);
    }
  }
  r.excludedCount = static_cast<int16>(p.excluded.size());
  for (size_t e = 0; e < p.excluded.size(); ++e)
    r.excludedItems[e + 1] = static_cast<int16>(p.excluded[e]);
  // The items' scores, which a scratch file that keeps them writes: 0 where excluded.
  r.itemCount = static_cast<int16>(items.size() - 1);
  for (size_t pos = 1; pos < items.size(); ++pos) {
    const bool excluded =
        std::find(p.excluded.begin(), p.excluded.end(), items[pos]) != p.excluded.end();
    const int response = pos - 1 < p.responses.size() ? p.responses[pos - 1] : 0;
    r.itemScores[pos] = static_cast<int16>(excluded ? 0 : response);
  }
  return r;
}

// What the observer heard of one person, copied out of the spans.
struct SeenPerson {
  int categorization = 0;
  int record = 0;
  int group = 0;
  Disposition disposition = Disposition::NotApplicable;
  int total = 0;
  std::vector<double> expected;    // [0..ncat-1]
  std::vector<double> deviations;  // [0..ncat-1]
  bool classified = false;
  double statistic = 0.0;
  double median = 0.0;
  int type = 0;
  bool trivial = false;
  bool hasWarm = false;
  double warm = 0.0;
  AbilityPoint abilitySource = AbilityPoint::none;
  double abilityPoint = 0.0;
  int booklet = 0;
  std::vector<int16> observed;  // [0..ncat-1]
  bool hasProfileP = false;
  double profileP = 0.0;
  double profilePStatistic = 0.0;
};

struct SeenCategorization {
  int ncat = 0;
  int profileTypeCount = 0;
  std::vector<GroupTally> tallies;  // [1..G]
  std::vector<bool> lacksCategory;
  std::vector<GroupAbility> abilities;    // [1..G] under the mixture
  std::vector<PersonFitTally> personFit;  // [1..G] where the persons have p-values
  // Where the items' deviations were asked for: every group's sums of every item, and the
  // items' categories [1..I].
  bool hasItemDeviations = false;
  std::vector<std::vector<ItemDeviationSums>> itemSums;  // [g][i], from 1
  std::vector<int16> itemCategories;
};

class Recorder : public AnalysisObserver {
 public:
  std::vector<SeenPerson> persons;
  std::vector<SeenCategorization> categorizations;

  void onPerson(const PersonOutcome& p) override {
    SeenPerson s;
    s.categorization = p.categorization;
    s.record = p.recordIndex;
    s.group = p.group;
    s.disposition = p.disposition;
    s.total = p.totalScore;
    if (!p.expected.empty()) s.expected.assign(p.expected.begin() + 1, p.expected.end());
    if (!p.deviations.empty()) s.deviations.assign(p.deviations.begin() + 1, p.deviations.end());
    s.classified = p.classified;
    s.statistic = p.profileStatistic;
    s.median = p.medianStatistic;
    s.type = p.finalType;
    s.trivial = p.trivial;
    s.hasWarm = p.hasWarmEstimate;
    s.warm = p.warmEstimate;
    s.abilitySource = p.abilitySource;
    s.abilityPoint = p.abilityPoint;
    s.booklet = p.booklet;
    s.observed.assign(p.observed.begin() + 1, p.observed.end());
    s.hasProfileP = p.hasProfileP;
    s.profileP = p.profileP;
    s.profilePStatistic = p.profilePStatistic;
    persons.push_back(s);
  }
  void onCategorization(const CategorizationOutcome& c) override {
    SeenCategorization s;
    s.ncat = c.ncat;
    s.profileTypeCount = c.profileTypeCount;
    s.tallies.assign(c.tallies.begin(), c.tallies.end());
    s.lacksCategory = *c.lacksCategory;
    s.abilities.assign(c.abilities.begin(), c.abilities.end());
    s.personFit.assign(c.personFit.begin(), c.personFit.end());
    if (c.itemDeviations != nullptr) {
      const ItemDeviationTallies& t = *c.itemDeviations;
      s.hasItemDeviations = true;
      s.itemSums.assign(static_cast<size_t>(t.groupCount()) + 1,
                        std::vector<ItemDeviationSums>(static_cast<size_t>(t.itemCount()) + 1));
      for (int g = 1; g <= t.groupCount(); ++g) {
        for (int i = 1; i <= t.itemCount(); ++i) s.itemSums[g][i] = t.at(g, i);
      }
      s.itemCategories.assign(c.itemCategories.begin(), c.itemCategories.end());
    }
    categorizations.push_back(s);
  }

  std::vector<Disposition> dispositions(int k) const {
    std::vector<Disposition> result;
    for (const SeenPerson& p : persons) {
      if (p.categorization == k) result.push_back(p.disposition);
    }
    return result;
  }
};

struct Outcome {
  std::vector<std::string> report;
  AnalysisCounts counts;
  Recorder seen;
  long allocations = 0;  // made by the analysis itself
};

inline Outcome analyse(Job& job, const std::vector<Person>& persons, AnalysisOptions options = {},
                       bool observe = true) {
  ScratchFile scratch;
  if (options.itemDeviations) {
    scratch.keepItemScores(*std::max_element(job.items.maxScore.begin(), job.items.maxScore.end()));
  }
  for (const Person& p : persons)
    scratch.writePersonRecord(scratchRecord(job, p), job.settings.modelCode);
  scratch.rewind();
  Outcome outcome;
  RecordingSink sink;
  LineWriter writer(sink);
  const long before = support::allocationCount();
  outcome.counts = analyseCategorizations(job.settings, job.labels, job.items, job.booklets,
                                          static_cast<int32>(persons.size()), scratch, writer,
                                          observe ? &outcome.seen : nullptr, options);
  outcome.allocations = support::allocationCount() - before;
  outcome.report = sink.lines();
  // The scratch file is rewound after the last categorization, ready for another pass.
  EXPECT_EQ(scratch.bytePosition(), 0);
  return outcome;
}

inline FixtureItem item(double param, std::vector<int> categories, int weight = 1) {
  FixtureItem i;
  i.weight = weight;
  i.params = {param};
  i.categories = std::move(categories);
  return i;
}

// Persons with random responses and random excluded items, on the booklets of `spec`.
inline std::vector<Person> randomPersons(const JobSpec& spec, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Person> persons;
  for (int n = 0; n < count; ++n) {
    Person p;
    p.booklet = 1 + static_cast<int>(rng() % spec.booklets.size());
    p.group = 1 + static_cast<int>(rng() % spec.groups);
    p.warm = static_cast<double>(n) / 8.0 - 2.0;
    for (int i : spec.booklets[p.booklet - 1]) {
      const int levels = static_cast<int>(spec.items[i - 1].params.size());
      p.responses.push_back(static_cast<int>(rng() % (levels + 1)));
      if (rng() % 10 == 0) p.excluded.push_back(i);
    }
    persons.push_back(p);
  }
  return persons;
}

// Twelve items of one to three response categories and weights 1 to 2 (model 1; all weights 1
// under model 2), three categorizations with two, three and four categories, three booklets
// and three groups.
inline JobSpec mixedJob(int modelCode) {
  JobSpec spec;
  std::mt19937 rng(97);
  std::uniform_real_distribution<double> param(0.3, 3.0);
  for (int i = 1; i <= 12; ++i) {
    FixtureItem it;
    it.weight = modelCode == 1 ? 1 + i % 2 : 1;
    const int levels = modelCode == 1 ? 1 + i % 3 : 1 + i % 2;
    for (int x = 0; x < levels; ++x) it.params.push_back(param(rng));
    it.categories = {1 + i % 2, 1 + i % 3, 1 + i % 4};
    if (modelCode == 2 && levels == 1 && i % 4 == 1) it.guessing = 0.2;
    spec.items.push_back(it);
  }
  spec.booklets = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                   {1, 3, 5, 7, 9, 11, 2, 4, 6, 8},
                   {12, 11, 10, 9, 8, 7, 6, 5}};
  spec.categoryCounts = {2, 3, 4};
  spec.groups = 3;
  spec.modelCode = modelCode;
  spec.maxExcluded = 2;
  return spec;
}

}  // namespace analysis_job
