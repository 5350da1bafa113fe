// The cache of conditional tables: every score's tables equal, bit for bit, those of one
// computation over all scores of the item set, whatever the cache held or gave up on the way;
// item sets are told apart by the items that matter; the item sets many persons share outlast
// a stream of rare ones; and a whole analysis writes the same report with the cache, with a
// tiny one and without one.
#include "analysis/expectation_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/analysis_observer.h"
#include "analysis/categorization_driver.h"
#include "conditional/conditional_computation.h"
#include "datapass/person_record.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/booklet_tables.h"
#include "support/item_fixture.h"

namespace {

// Ten items of one to three response categories, weights 1 to 3 under model code 1, in three
// categorizations of two, three (items 5 and 10 outside it) and four categories; booklet 1
// holds them all, booklet 2 the same items in another order, booklet 3 seven of them.
Fixture cacheFixture(int model) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> param(0.3, 3.0);
  std::vector<FixtureItem> items;
  for (int i = 1; i <= 10; ++i) {
    FixtureItem item;
    item.weight = model == 1 ? 1 + i % 3 : 1;
    for (int x = 0; x < 1 + i % 3; ++x) item.params.push_back(param(rng));
    item.categories = {1 + i % 2, i % 5 == 0 ? 0 : 1 + i % 3, 1 + i % 4};
    if (i % 4 == 0 && item.params.size() == 1) item.guessing = 0.15;
    items.push_back(item);
  }
  return makeFixture(
      items,
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {2, 4, 5, 6, 7, 9, 10}});
}

// The tables of every score of an item set from one computation over all of them.
struct Reference {
  ConditionalComputation computation;
  int maxScore = 0;
};

void computeReference(const Fixture& f, int j, int ncat, int model, int booklet,
                      const std::vector<int16>& excluded, Reference& reference) {
  ConditionalComputation& c = reference.computation;
  c.computeSymmetricFunctions(kernelItems(f, j, ncat, model), booklet, bookletItems(f, booklet),
                              excluded);
  reference.maxScore = c.itemSetMaxScore();
  c.expectedCategoryScores(0, reference.maxScore);
  while (c.conditionalProfileDistribution(0, reference.maxScore)) {
    c.setWorkSpaceSize(c.workSpaceSize() * 2);
  }
}

void expectSameTables(const ScoreTables& got, const ConditionalTables& want, int s) {
  for (int k = 1; k <= want.ncat(); ++k) EXPECT_TRUE(sameBits(got.expected[k], want.E(s, k))) << s;
  for (int m = 1; m <= want.pairCount(); ++m) {
    EXPECT_TRUE(sameBits(got.covariance[m], want.W(m, s))) << s;
  }
  for (int t = 1; t <= want.profileTypeCount(); ++t) {
    EXPECT_TRUE(sameBits(got.typeProbability[t], want.P(s, t))) << s;
  }
  if (want.profileTypeCount() > 0) {
    EXPECT_TRUE(sameBits(got.median, want.C(s))) << s;
  }
}

struct Request {
  int booklet;
  std::vector<int16> excluded;
};

TEST(ExpectationCache, GivesEachScoreTheTablesOfAComputationOverAllScores) {
  struct Case {
    const char* name;
    ExpectationCacheLimits limits;
  };
  const Case cases[] = {
      {"room for everything", {}},
      {"one item set and the rows of two scores", {1, 2 * 25 * 8}},
      {"two item sets and the rows of a dozen scores", {2, 12 * 25 * 8}},
      {"no room for rows", {4, 0}},
  };
  const Request requests[] = {{1, {}},     {2, {}}, {1, {3}}, {3, {}},     {1, {}},
                              {1, {3, 7}}, {2, {}}, {3, {9}}, {1, {7, 3}}, {1, {}}};
  for (const Case& c : cases) {
    for (int model : {1, 2}) {
      const Fixture f = cacheFixture(model);
      for (int j : {1, 2, 3}) {
        SCOPED_TRACE(std::string(c.name) + ", model " + std::to_string(model) +
                     ", categorization " + std::to_string(j));
        const int ncat = j + 1;
        ExpectationCache cache(c.limits);
        cache.reserve(10);
        cache.startCategorization(f.items, f.booklets, j, ncat, model);
        std::mt19937 rng(17);
        for (const Request& r : requests) {
          Reference reference;
          computeReference(f, j, ncat, model, r.booklet, r.excluded, reference);
          const SymmetricFunctionTables& set = cache.select(r.booklet, r.excluded);
          ASSERT_EQ(set.itemSetMaxScore(), reference.maxScore);
          // Scores in a random order, some twice.
          std::uniform_int_distribution<int> score(0, reference.maxScore);
          for (int n = 0; n < 2 * reference.maxScore; ++n) {
            const int s = score(rng);
            expectSameTables(cache.scoreTables(s), reference.computation.tables(), s);
          }
        }
      }
    }
  }
}

TEST(ExpectationCache, KeepsTheTablesOfLongItemSetsWithTheirExponents) {
  // 300 easy items: tables beyond the range of doubles, held as mantissas and exponents; held
  // by the cache and used again after another item set, they give the same bits.
  const Fixture f = longFixture(longItemSets[0]);
  Reference reference;
  computeReference(f, 1, 2, 1, 1, {}, reference);
  ASSERT_TRUE(reference.computation.scaled());
  ExpectationCache cache;
  cache.startCategorization(f.items, f.booklets, 1, 2, 1);
  for (const std::vector<int16>& excluded :
       {std::vector<int16>{}, std::vector<int16>{7}, std::vector<int16>{}}) {
    cache.select(1, excluded);
    if (!excluded.empty()) continue;
    for (const int s : {1, 150, 299}) {
      expectSameTables(cache.scoreTables(s), reference.computation.tables(), s);
    }
  }
  EXPECT_EQ(cache.itemSetComputations(), 2);
}

TEST(ExpectationCache, TellsItemSetsApartByTheItemsThatMatter) {
  // Item 5 and item 10 lie outside categorization 2.
  struct Case {
    const char* name;
    Request first, second;
    bool shared;
  };
  const Case cases[] = {
      {"the same excluded items in another order", {1, {3, 7}}, {1, {7, 3}}, true},
      {"an excluded item listed twice", {1, {3}}, {1, {3, 3}}, true},
      {"an excluded item outside the categorization", {1, {}}, {1, {5, 10}}, true},
      {"another excluded item", {1, {3}}, {1, {4}}, false},
      {"one excluded item more", {1, {3}}, {1, {3, 4}}, false},
      {"the same items in another booklet", {1, {}}, {2, {}}, false},
  };
  const Fixture f = cacheFixture(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectationCache cache;
    cache.startCategorization(f.items, f.booklets, 2, 3, 1);
    cache.select(c.first.booklet, c.first.excluded);
    cache.scoreTables(4);
    cache.select(c.second.booklet, c.second.excluded);
    cache.scoreTables(4);
    EXPECT_EQ(cache.itemSetComputations(), c.shared ? 1 : 2);
    EXPECT_EQ(cache.scoreComputations(), c.shared ? 1 : 2);
  }
}

TEST(ExpectationCache, RejectsABookletThatDoesNotExist) {
  const Fixture f = cacheFixture(1);
  for (const int booklet : {0, 4}) {
    ExpectationCache cache;
    cache.startCategorization(f.items, f.booklets, 1, 2, 1);
    try {
      cache.select(booklet, {});
      ADD_FAILURE() << "no error for booklet " << booklet;
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(),
                std::vector<std::string>{" ***Error: booklet " + std::to_string(booklet) +
                                         " does not exist"});
    }
  }
}

TEST(CategorizationItems, EnterEachItemByItsTermsOrItsOddsAtAbilityZero) {
  // Item 1 has a guessing parameter, item 3 two response categories and weight 2; item 2 lies
  // outside categorization 2.
  const Fixture f =
      makeFixture({{1, {1.0}, {1, 1}, 0.2}, {1, {2.0}, {2, 0}, 0.0}, {2, {0.5, 3.0}, {2, 2}, 0.0}},
                  {{1, 2, 3}});
  const CategorizationItems model1 = categorizationItems(f.items, 2, 2, 1);
  EXPECT_EQ(model1.categorization, 2);
  EXPECT_EQ(model1.ncat, 2);
  EXPECT_EQ(model1.category, (std::vector<int16>{0, 1, 0, 2}));
  EXPECT_EQ(model1.weight, (std::vector<int16>{0, 1, 1, 2}));
  EXPECT_EQ(model1.levels, (std::vector<int16>{0, 1, 1, 2}));
  // Guessing plays no part under model 1.
  EXPECT_EQ(model1.parameters, (std::vector<double>{1.0, 2.0, 0.5, 3.0}));
  EXPECT_EQ(model1.parametersOf(3)[1], 3.0);

  const CategorizationItems model2 = categorizationItems(f.items, 1, 2, 2);
  EXPECT_EQ(model2.category, (std::vector<int16>{0, 1, 2, 2}));
  EXPECT_DOUBLE_EQ(model2.parametersOf(1)[0], 1.5);  // p = 0.5 * 0.8 + 0.2 = 0.6: odds 1.5
  EXPECT_EQ(model2.parametersOf(2)[0], 2.0);
  EXPECT_EQ(model2.parametersOf(3)[1], 3.0);
  SymmetricFunctionSet set;
  set.computeSymmetricFunctions(model2, 1, bookletItems(f, 1), {});
  EXPECT_DOUBLE_EQ(set.gammaIn(1)[1], 1.5);
  EXPECT_DOUBLE_EQ(set.gammaAll()[1], 3.5);
}

TEST(ExpectationCache, KeepsTheSharedItemSetsAgainstAStreamOfRareOnes) {
  // Booklet 1 without exclusions, asked for twice, then again after every ten item sets never
  // seen again: with eight places it stays, protected, while the rare ones pass through
  // probation (the least recently used of eight would have gone each time). A new
  // categorization forgets everything.
  const Fixture f = cacheFixture(1);
  ExpectationCache cache({8, int64{1} << 20});
  cache.startCategorization(f.items, f.booklets, 1, 2, 1);
  std::vector<std::vector<int16>> rare;
  for (int16 a = 1; a <= 10; ++a) {
    for (int16 b = static_cast<int16>(a + 1); b <= 10; ++b) rare.push_back({a, b});
  }
  cache.select(1, {});
  cache.select(2, {});
  cache.select(1, {});
  for (size_t n = 0; n < rare.size(); ++n) {
    if (n % 10 == 0) {
      cache.select(1, {});
      cache.scoreTables(5);
    }
    cache.select(1, rare[n]);
    cache.scoreTables(5);
  }
  EXPECT_EQ(cache.itemSetComputations(), 2 + static_cast<int64>(rare.size()));
  EXPECT_EQ(cache.scoreComputations(), 1 + static_cast<int64>(rare.size()));

  cache.startCategorization(f.items, f.booklets, 1, 2, 1);
  cache.select(1, {});
  EXPECT_EQ(cache.itemSetComputations(), 3 + static_cast<int64>(rare.size()));
}

TEST(ExpectationCache, ComputesEveryRequestWithoutPlaces) {
  const Fixture f = cacheFixture(2);
  ExpectationCache cache({0, 0});
  cache.startCategorization(f.items, f.booklets, 1, 2, 2);
  Reference reference;
  computeReference(f, 1, 2, 2, 1, {}, reference);
  for (int n = 0; n < 3; ++n) {
    cache.select(1, {});
    expectSameTables(cache.scoreTables(3), reference.computation.tables(), 3);
  }
  EXPECT_EQ(cache.itemSetComputations(), 3);
  EXPECT_EQ(cache.scoreComputations(), 3);
}

// A whole analysis of many persons who share few item sets, in no order: the report and what
// the observer hears do not depend on the cache.

using analysis_job::Job;
using analysis_job::label;

Job makeJob(int model) {
  Fixture f = cacheFixture(model);
  Job job;
  job.items = std::move(f.items);
  job.booklets = std::move(f.booklets);
  JobSettings& s = job.settings;
  s.bookletCount = job.booklets.bookletCount;
  s.itemCount = 10;
  s.categorizationCount = 3;
  s.modelCode = static_cast<int16>(model);
  s.categoryCount = {0, 2, 3, 4};
  s.categoryOffset = {0, 0, 2, 5, 9};
  s.maxCategoryCount = 4;
  s.totalCategoryCount = 9;
  s.MAXEXCL = 2;
  s.MINSC = 1;
  s.groupCount = 2;
  s.reportFileName = "report.txt";
  job.booklets.maxBookletLength = 10;
  deriveBookletTables(s, job.items, job.booklets);
  job.labels.groupLabels = {"", label("group 1"), label("group 2")};
  job.labels.categorizationLabels = {"", label("halves"), label("thirds"), label("quarters")};
  job.labels.categoryLabels = {""};
  for (int n = 1; n <= 9; ++n) {
    job.labels.categoryLabels.push_back(label("part " + std::to_string(n)));
  }
  return job;
}

// Scratch records of persons with random responses; one in thirty responses excluded.
void writePersons(const Job& job, int count, ScratchFile& scratch) {
  std::mt19937 rng(29);
  PersonRecord r;
  r.resize(job.settings.totalCategoryCount, job.booklets.maxBookletLength);
  for (int n = 0; n < count; ++n) {
    r.booklet = static_cast<int16>(1 + rng() % 3);
    r.group = static_cast<int16>(1 + rng() % 2);
    r.warmEstimate = n * 0.01;
    std::fill(r.categoryScores.begin(), r.categoryScores.end(), int16{0});
    r.excludedCount = 0;
    const std::vector<int16>& list = job.booklets.bookletItems[r.booklet];
    for (int p = 1; p <= job.booklets.declaredItemCount[r.booklet]; ++p) {
      const int item = list[p];
      if (rng() % 30 == 0) {
        r.excludedItems[++r.excludedCount] = static_cast<int16>(item);
        continue;
      }
      const int response = static_cast<int>(rng() % (job.items.maxScore[item] + 1));
      for (int j = 1; j <= 3; ++j) {
        const int k = job.items.category(item, j);
        if (k > 0) {
          r.categoryScores[job.settings.categoryOffset[j] + k] +=
              static_cast<int16>(response * job.items.discriminationIndex[item]);
        }
      }
    }
    scratch.writePersonRecord(r, job.settings.modelCode);
  }
  scratch.rewind();
}

// Everything the observer hears of the persons, as text with the numbers' bits.
class Transcript : public AnalysisObserver {
 public:
  std::vector<std::string> lines;
  void onPerson(const PersonOutcome& p) override {
    std::ostringstream line;
    line << p.recordIndex << ' ' << dispositionName(p.disposition);
    for (const double e : p.expected) line << ' ' << std::bit_cast<std::uint64_t>(e);
    line << ' ' << std::bit_cast<std::uint64_t>(p.medianStatistic) << ' ' << p.finalType;
    lines.push_back(line.str());
  }
  void onCategorization(const CategorizationOutcome&) override {}
};

TEST(ExpectationCache, LeavesTheReportAsWithoutIt) {
  struct Case {
    const char* name;
    AnalysisOptions options;
  };
  AnalysisOptions tiny;
  tiny.cacheLimits = {2, 3 * 25 * 8};
  const Case cases[] = {{"a cache of two item sets and three rows", tiny},
                        {"no cache", AnalysisOptions(false)}};
  constexpr int persons = 3000;
  for (int model : {1, 2}) {
    SCOPED_TRACE(model);
    const auto analyse = [&](const AnalysisOptions& options, Transcript& transcript,
                             AnalysisCounts& counts) {
      Job job = makeJob(model);
      ScratchFile scratch;
      writePersons(job, persons, scratch);
      recordio::RecordingSink sink;
      recordio::LineWriter writer(sink);
      counts = analyseCategorizations(job.settings, job.labels, job.items, job.booklets, persons,
                                      scratch, writer, &transcript, options);
      return sink.lines();
    };
    Transcript cachedTranscript;
    AnalysisCounts cached;
    const std::vector<std::string> report = analyse({}, cachedTranscript, cached);
    AnalysisCounts counts;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Transcript transcript;
      EXPECT_EQ(analyse(c.options, transcript, counts), report);
      EXPECT_EQ(transcript.lines, cachedTranscript.lines);
      EXPECT_GT(counts.scoreComputations, cached.scoreComputations);
    }
    // The cache is worth having here: most persons share an item set and a score, which the run
    // without a cache (the last case) computes for each of them.
    EXPECT_LT(cached.scoreComputations * 3, counts.scoreComputations);
  }
}

}  // namespace
