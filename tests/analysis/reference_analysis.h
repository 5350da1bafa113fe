// An analysis's outcome held against the serial reference (support/reference_tables.h): every
// record in the analyses has its key's tables recomputed from nothing, and must have heard the
// same expected scores, median statistic, profile statistic and final type, bit for bit; every
// record of an extreme score lies outside its item set's range; and every group's covariance
// sums, expected and observed type counts are the reference's tables added up in record order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/categorization_driver.h"
#include "conditional/category_counts.h"
#include "conditional/profile_statistic.h"
#include "support/item_fixture.h"
#include "support/reference_tables.h"

namespace analysis_job {

// The sums of one group that the reference adds up.
struct ReferenceSums {
  std::array<double, maxPairCount + 1> covariance{};
  std::array<double, maxProfileTypes + 1> expectedTypes{};
  std::array<int32, maxProfileTypes + 1> types{};
};

// Checks `outcome` of analysing `persons` of `job` under `method` (model code 2) against the
// reference; returns the records checked against it.
inline int expectTheReferenceTables(const Job& job, const std::vector<Person>& persons,
                                    const Outcome& outcome,
                                    Model2Expectations method = Model2Expectations::abilityZero) {
  int checked = 0;
  const int groups = job.settings.groupCount;
  for (int j = 1; j <= job.settings.categorizationCount; ++j) {
    const SeenCategorization& seen = outcome.seen.categorizations.at(static_cast<size_t>(j - 1));
    reference::Categorization c{
        &job.items, &job.booklets, j, job.settings.categoryCount[j], job.settings.modelCode,
        method,     seen.abilities};
    std::vector<ReferenceSums> sums(static_cast<size_t>(groups) + 1);
    for (const SeenPerson& p : outcome.seen.persons) {
      if (p.categorization != j) continue;
      if (p.disposition != Disposition::InAnalyses && p.disposition != Disposition::ExtremeScore) {
        continue;
      }
      SCOPED_TRACE("categorization " + std::to_string(j) + ", record " + std::to_string(p.record));
      const Person& person = persons.at(static_cast<size_t>(p.record - 1));
      reference::Key key;
      key.booklet = person.booklet;
      key.excluded.assign(person.excluded.begin(), person.excluded.end());
      key.score = p.total;
      key.ability = p.abilityPoint;
      key.group = p.group;
      if (p.disposition == Disposition::ExtremeScore) {
        // Only the item set's largest score matters; any score in its range will do.
        key.score = 0;
        const int most = reference::recompute(c, key).itemSetMaxScore;
        const int minsc = effectiveMinsc(job.settings);
        EXPECT_TRUE(p.total < minsc || p.total > most - minsc) << p.total << " of " << most;
        continue;
      }
      const reference::Tables want = reference::recompute(c, key);
      const ScoreTables tables = want.tables();
      const int ncat = c.ncat;
      bool same = p.expected.size() == static_cast<size_t>(ncat);
      for (int k = 1; same && k <= ncat; ++k)
        same = sameBits(p.expected[k - 1], tables.expected[k]);
      EXPECT_TRUE(same) << "expected scores";
      ReferenceSums& group = sums.at(static_cast<size_t>(p.group));
      for (int m = 1; m <= want.shape.pairCount; ++m) group.covariance[m] += tables.covariance[m];
      ++checked;
      if (want.shape.typeCount == 0) continue;
      EXPECT_TRUE(sameBits(p.median, tables.median)) << "median";
      std::vector<int16> observed{0};
      observed.insert(observed.end(), p.observed.begin(), p.observed.end());
      const ProfileClass profile =
          classifyProfile(ncat, observed, tables.expected, want.categoryMaxScores, tables.median);
      EXPECT_TRUE(sameBits(p.statistic, profile.statistic)) << "profile statistic";
      EXPECT_EQ(p.type, profile.type);
      for (int t = 1; t <= want.shape.typeCount; ++t) {
        group.expectedTypes[t] += tables.typeProbability[t];
      }
      ++group.types[profile.type];
    }
    for (int g = 1; g <= groups; ++g) {
      SCOPED_TRACE("categorization " + std::to_string(j) + ", group " + std::to_string(g));
      const GroupTally& tally = seen.tallies.at(static_cast<size_t>(g));
      const ReferenceSums& group = sums[static_cast<size_t>(g)];
      for (int m = 1; m <= pairCount(c.ncat); ++m) {
        EXPECT_TRUE(sameBits(tally.covarianceSum[m], group.covariance[m])) << "covariance " << m;
      }
      for (int t = 1; t <= profileTypeCount(c.ncat); ++t) {
        EXPECT_TRUE(sameBits(tally.expectedTypeCount[t], group.expectedTypes[t])) << "type " << t;
        EXPECT_EQ(tally.typeCount[t], group.types[t]) << "type " << t;
      }
    }
  }
  return checked;
}

}  // namespace analysis_job
