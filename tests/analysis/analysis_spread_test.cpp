// The analysis spread over threads and blocks: the report, every record's outcome and every
// tally are those of one thread, whose tables are the serial reference's, for any number of
// threads, any block size (sizes that divide no record count here) and any room for the item
// sets kept; a damaged or short scratch file fails with the same message on any spread.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/categorization_driver.h"
#include "analysis/reference_analysis.h"
#include "analysis_job.h"
#include "recordio/job_error.h"

namespace {

using analysis_job::analyse;
using analysis_job::item;
using analysis_job::Job;
using analysis_job::JobSpec;
using analysis_job::makeJob;
using analysis_job::mixedJob;
using analysis_job::Outcome;
using analysis_job::Person;
using analysis_job::randomPersons;
using analysis_job::scratchRecord;
using analysis_job::SeenPerson;

struct Spread {
  int threads;
  int32 blockRecords;
  int64 keptBytes;  // -1: the default room and the default rows retained
  int64 retainedRows;
};

const Spread spreads[] = {
    {1, 0, -1, 0},   {1, 7, -1, 0},       {2, 0, -1, 0},      {2, 1, -1, 0},
    {4, 13, -1, 0},  {4, 64, 0, 0},       {8, 0, -1, 0},      {3, 5, 20000, 3},
    {7, 100, 0, 50}, {16, 3, 1 << 16, 1}, {5, 11, 0, 100000},
};

std::string shown(const Spread& spread) {
  return std::to_string(spread.threads) + " threads, blocks of " +
         std::to_string(spread.blockRecords) + ", kept room " + std::to_string(spread.keptBytes) +
         ", rows retained " + std::to_string(spread.retainedRows);
}

AnalysisOptions spreadOptions(const Spread& spread, AnalysisOptions options) {
  options.threads = spread.threads;
  options.blockRecords = spread.blockRecords;
  if (spread.keptBytes >= 0) {
    options.storeLimits = TableStoreLimits{spread.keptBytes, spread.retainedRows};
  }
  return options;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t n = 0; n < a.size(); ++n) {
    if (!sameBits(a[n], b[n])) return false;
  }
  return true;
}

// Everything an outcome holds, compared to the bit.
void expectSameOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.report, want.report);
  ASSERT_EQ(got.seen.persons.size(), want.seen.persons.size());
  for (size_t n = 0; n < want.seen.persons.size(); ++n) {
    const SeenPerson& a = got.seen.persons[n];
    const SeenPerson& b = want.seen.persons[n];
    SCOPED_TRACE("person " + std::to_string(n));
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.categorization, b.categorization);
    EXPECT_EQ(a.disposition, b.disposition);
    EXPECT_TRUE(sameBits(a.expected, b.expected));
    EXPECT_TRUE(sameBits(a.deviations, b.deviations));
    EXPECT_TRUE(sameBits(a.statistic, b.statistic) && sameBits(a.median, b.median));
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.abilitySource, b.abilitySource);
    EXPECT_TRUE(sameBits(a.abilityPoint, b.abilityPoint));
  }
  ASSERT_EQ(got.seen.categorizations.size(), want.seen.categorizations.size());
  for (size_t k = 0; k < want.seen.categorizations.size(); ++k) {
    const auto& a = got.seen.categorizations[k].tallies;
    const auto& b = want.seen.categorizations[k].tallies;
    ASSERT_EQ(a.size(), b.size());
    for (size_t g = 0; g < a.size(); ++g) {
      // The tallies hold counts and sums without padding of their own; equal bytes are equal
      // counts and equal bits of every sum.
      EXPECT_EQ(std::memcmp(&a[g], &b[g], sizeof(GroupTally)), 0)
          << "categorization " << k + 1 << ", group " << g;
    }
  }
}

// A job whose item sets need scaled tables: 120 easy dichotomous items in two categorizations
// of two and three categories, on two booklets.
JobSpec scaledJob() {
  JobSpec spec;
  for (int i = 1; i <= 120; ++i) {
    spec.items.push_back(item(std::exp(4.5 + 0.01 * i), {1 + i % 2, 1 + i % 3}));
  }
  std::vector<int> all, odd;
  for (int i = 1; i <= 120; ++i) {
    all.push_back(i);
    if (i % 2 == 1 || i % 3 == 0) odd.push_back(i);
  }
  spec.booklets = {all, odd};
  spec.categoryCounts = {2, 3};
  spec.maxExcluded = 3;
  return spec;
}

struct SpreadCase {
  const char* name;
  JobSpec spec;
  int persons;
  unsigned seed;
  bool withFailedEstimates;  // model code 2: some records without a valid estimate
};

TEST(AnalysisSpread, GivesTheOutcomeOfOneThreadOnTheReferenceTables) {
  JobSpec extremes = mixedJob(1);
  extremes.minsc = 3;  // many extreme scores, and item sets that leave no score in range
  JobSpec lacking = mixedJob(1);
  lacking.booklets.push_back({1, 2, 3});  // items of one category only in two categorizations
  const SpreadCase cases[] = {
      {"model 1, excluded items", mixedJob(1), 500, 3, false},
      {"model 1, extreme scores", extremes, 300, 4, false},
      {"model 1, a booklet lacking a category", lacking, 300, 5, false},
      {"model 2 at the Warm estimates, some failed", mixedJob(2), 400, 6, true},
      {"scaled item sets", scaledJob(), 60, 7, false},
  };
  for (const SpreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Person> persons = randomPersons(c.spec, c.persons, c.seed);
    DataPassCounts counts;
    if (c.withFailedEstimates) {
      for (int32 r = 3; r <= c.persons; r += 37) counts.estimationFailures.push_back({r, 2, r});
    }
    AnalysisOptions base;
    base.dataPass = &counts;
    Job reference = makeJob(c.spec);
    const Outcome want = analyse(reference, persons, base);
    analysis_job::expectTheReferenceTables(reference, persons, want, base.model2Expectations);
    for (const Spread& spread : spreads) {
      SCOPED_TRACE(shown(spread));
      Job job = makeJob(c.spec);
      expectSameOutcome(analyse(job, persons, spreadOptions(spread, base)), want);
    }
  }
}

// The message of the JobError that `run` throws; empty when it throws none.
std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const JobError& error) {
    return error.what();
  }
  return "";
}

TEST(AnalysisSpread, FailsAtTheSameRecordOnAnySpread) {
  // The persons of three booklets; a fourth booklet holds an item of a negative weight, whose
  // item sets the kernels refuse.
  JobSpec spec = mixedJob(1);
  const std::vector<Person> persons = randomPersons(spec, 300, 9);
  FixtureItem refusedItem;
  refusedItem.weight = -1;
  refusedItem.params = {1.0};
  refusedItem.categories = {1, 1, 1};
  spec.items.push_back(refusedItem);
  spec.booklets.push_back({13, 1, 2, 3, 4, 5, 6, 7, 8});
  Job job = makeJob(spec);
  Person inRefusedBooklet;
  inRefusedBooklet.booklet = 4;
  inRefusedBooklet.group = 1;
  inRefusedBooklet.responses = {1, 1, 0, 1, 0, 1, 1, 0, 1};
  struct Case {
    const char* name;
    int refused;      // the record of the fourth booklet; 0: none
    int damaged;      // the record given group 99; 0: none
    int32 expecting;  // the records the analysis is told there are
    const char* message;
  };
  const Case cases[] = {
      {"a damaged record in the middle of a block", 0, 150, 300,
       " ***Error: the scratch file is damaged: its record 150 has booklet"},
      {"a scratch file shorter than it should be", 0, 0, 301, " ***Error"},
      // The records of a block are read before their item sets are looked for: the failure of
      // a record's tables still comes before the failure to read a record after it.
      {"an item set the kernels refuse, a damaged record after it", 149, 150, 300,
       " ***Error: item 13 has a negative discrimination index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = [&](const Spread& spread) {
      return errorOf([&] {
        ScratchFile scratch;
        for (size_t n = 0; n < persons.size(); ++n) {
          PersonRecord record = scratchRecord(
              job, static_cast<int>(n) + 1 == c.refused ? inRefusedBooklet : persons[n]);
          if (static_cast<int>(n) + 1 == c.damaged) record.group = 99;
          scratch.writePersonRecord(record, 1);
        }
        scratch.rewind();
        recordio::RecordingSink sink;
        recordio::LineWriter writer(sink);
        analyseCategorizations(job.settings, job.labels, job.items, job.booklets, c.expecting,
                               scratch, writer, nullptr, spreadOptions(spread, {}));
      });
    };
    const std::string serial = run(spreads[0]);
    EXPECT_EQ(serial.rfind(c.message, 0), 0u) << serial;
    for (const Spread& spread : spreads) EXPECT_EQ(run(spread), serial) << shown(spread);
  }
}

}  // namespace
