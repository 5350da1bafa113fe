// Tests of the score-vector distribution: covariances, median statistic, type probabilities,
// the exchange sort and the work-space overflow.
#include "conditional/score_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "conditional/covariance_check.h"
#include "conditional/profile_statistic.h"
#include "conditional/score_oracle.h"
#include "support/conditional_computation.h"
#include "support/item_fixture.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Runs one recomputation over lo..hi the way the driver does, doubling the work space after
// each overflow report; returns the number of overflow reports. The tables are scaled as set
// on `c`.
int distribute(ConditionalComputation& c, int lo, int hi);

int recompute(ConditionalComputation& c, const Fixture& f, int ncat, int lo, int hi) {
  c.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  return distribute(c, lo, hi);
}

// The part of a recomputation after the symmetric functions.
int distribute(ConditionalComputation& c, int lo, int hi) {
  c.expectedCategoryScores(lo, hi);
  int overflows = 0;
  while (c.conditionalProfileDistribution(lo, hi)) {
    ++overflows;
    c.setWorkSpaceSize(c.workSpaceSize() * 2);
  }
  return overflows;
}

// The vector numbers 1..n in the order the sort leaves them.
std::vector<int32> sorted(const std::vector<double>& statistics) {
  const int32 count = static_cast<int32>(statistics.size());
  std::vector<RankedVector> entries(count + 1);
  for (int32 q = 1; q <= count; ++q) entries[q] = {statistics[q - 1], q};
  std::vector<std::pair<int32, int32>> stack;
  sortByStatistic(entries, count, stack);
  std::vector<int32> order;
  for (int32 q = 1; q <= count; ++q) {
    const RankedVector& entry = entries[q];
    EXPECT_TRUE(sameBits(entry.statistic, statistics[entry.number - 1])) << q;
    order.push_back(entry.number);
  }
  return order;
}

TEST(SortByStatistic, PlacesTiesWhereTheExchangesLeaveThem) {
  struct Case {
    std::vector<double> statistics;
    std::vector<int32> order;
  };
  const Case cases[] = {
      {{}, {}},
      {{4.0}, {1}},
      {{2.0, 2.0}, {2, 1}},
      {{5.0, 5.0, 5.0}, {3, 2, 1}},
      {{2.0, 1.0}, {2, 1}},
      {{3.0, 1.0, 2.0}, {2, 3, 1}},
      {{1.0, 2.0, 2.0, 1.0}, {4, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorted(c.statistics), c.order) << ::testing::PrintToString(c.statistics);
  }
}

TEST(SortByStatistic, SortsAnyInputIntoAPermutation) {
  std::mt19937 rng(77);
  for (int count : {2, 3, 10, 100, 1000, 5000}) {
    for (int distinct : {1, 3, 1000000}) {
      std::uniform_int_distribution<int> value(1, distinct);
      std::vector<double> statistics;
      for (int q = 0; q < count; ++q) statistics.push_back(value(rng));
      const std::vector<int32> order = sorted(statistics);
      std::vector<int32> numbers(order);
      std::sort(numbers.begin(), numbers.end());
      std::vector<int32> expected(count);
      std::iota(expected.begin(), expected.end(), 1);
      ASSERT_EQ(numbers, expected) << count << " " << distinct;
      for (int q = 1; q < count; ++q) {
        ASSERT_LE(statistics[order[q - 1] - 1], statistics[order[q] - 1]) << count << " " << q;
      }
    }
  }
  // NaN statistics compare false either way; the result must still be a permutation.
  const std::vector<int32> order = sorted({nan, 1.0, nan, 0.5, 2.0, nan});
  std::vector<int32> numbers(order);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int32>{1, 2, 3, 4, 5, 6}));
}

// The median the whole sort gives: the cumulative probability over the sorted entries, which
// the whole sort leaves in `entries`; `reached` is the position where the sum passed one half.
double medianAfterWholeSort(std::vector<RankedVector>& entries,
                            const std::vector<double>& probability, int32& reached) {
  std::vector<std::pair<int32, int32>> stack;
  const int32 count = static_cast<int32>(entries.size()) - 1;
  sortByStatistic(entries, count, stack);
  double cumulative = 0.0;
  int32 previous = 0;  // entries of probability 0 are passed over
  for (reached = 1; reached <= count; ++reached) {
    const double p = probability[entries[reached].number];
    if (p == 0.0) continue;
    cumulative = cumulative + p;
    if (cumulative > 0.5) {
      return previous == 0 ? entries[reached].statistic
                           : (entries[previous].statistic + entries[reached].statistic) * 0.5;
    }
    previous = reached;
  }
  reached = count;
  return nan;
}

TEST(MedianOfSorted, EqualsTheMedianAfterTheWholeSort) {
  // Ties of few distinct statistics, NaN among them, sums that reach one half exactly, and
  // probabilities heaped on the first or the last entries; the sorted part must be where the
  // whole sort leaves it.
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 400; ++trial) {
    const int32 count = 1 + static_cast<int32>(rng() % (trial < 200 ? 12 : 3000));
    const int distinct = 1 + static_cast<int>(rng() % (trial % 4 == 0 ? 3 : 100000));
    std::vector<RankedVector> entries(count + 1);
    std::vector<double> probability(count + 1, 0.0);
    double total = 0.0;
    for (int32 q = 1; q <= count; ++q) {
      const double value = static_cast<double>(rng() % distinct);
      entries[q] = {trial % 7 == 0 && q % 5 == 0 ? nan : value, q};
      const int heap = q == count && trial % 2 == 0 ? 100000 : 0;
      probability[q] = trial % 3 == 0 ? 0.25 : static_cast<double>(rng() % 1000 + heap);
      if (trial % 5 == 1 && q % 3 == 0) probability[q] = 0.0;  // splits no pattern gives
      total += probability[q];
    }
    if (trial % 3 != 0) {
      for (double& p : probability) p /= total;
    }
    std::vector<RankedVector> lazy = entries;
    std::vector<std::pair<int32, int32>> stack;
    const double got = medianOfSorted(lazy, count, probability, stack);
    int32 reached = 0;
    EXPECT_TRUE(sameBits(got, medianAfterWholeSort(entries, probability, reached))) << trial;
    for (int32 q = 1; q <= reached; ++q) ASSERT_EQ(lazy[q].number, entries[q].number) << trial;
  }
}

TEST(MedianOfSorted, PassesOverEntriesOfProbabilityZero) {
  struct Case {
    std::vector<double> statistics, probabilities;  // [0..n-1]
    double median;
  };
  const Case cases[] = {
      {{1.0, 2.0, 3.0}, {0.0, 0.6, 0.4}, 2.0},            // not the mean with the impossible 1
      {{1.0, 2.0, 3.0, 4.0}, {0.3, 0.0, 0.4, 0.3}, 2.0},  // the mean of 1 and 3
      {{0.5, 7.0}, {0.0, 1.0}, 7.0},
      {{0.5, 7.0}, {0.0, 0.0}, nan},
  };
  for (const Case& c : cases) {
    const int32 count = static_cast<int32>(c.statistics.size());
    std::vector<RankedVector> entries(count + 1);
    std::vector<double> probability{0.0};
    for (int32 q = 1; q <= count; ++q) entries[q] = {c.statistics[q - 1], q};
    probability.insert(probability.end(), c.probabilities.begin(), c.probabilities.end());
    std::vector<std::pair<int32, int32>> stack;
    EXPECT_TRUE(sameBits(medianOfSorted(entries, count, probability, stack), c.median))
        << ::testing::PrintToString(c.probabilities);
  }
}

TEST(ConditionalProfileDistribution, GivesTheWorkedExamples) {
  const double a = 3.0;
  const double b = 0.5;
  const double ab = a * b / ((a + b) * (a + b));
  struct Case {
    const char* name;
    std::vector<FixtureItem> items;
    int s;
    std::vector<double> covariances;  // W(1..3, s)
    double median;
    std::vector<double> types;  // P(s, 1..4)
  };
  const Case cases[] = {
      // Two vectors of probability 1/2 with equal statistics 2: the sort swaps them, the
      // cumulative probability reaches exactly 1/2 after the first, so the median is the mean of
      // both, and both are trivial.
      {"equal parameters",
       {{1, {1.0}, {1}}, {1, {1.0}, {2}}},
       1,
       {0.25, -0.25, 0.25},
       2.0,
       {0.0, 0.0, 0.5, 0.5}},
      // (1, 0) has the smaller statistic 2b/a and alone more than half the probability.
      {"a > b",
       {{1, {a}, {1}}, {1, {b}, {2}}},
       1,
       {ab, -ab, ab},
       2 * b / a,
       {0.0, b / (a + b), a / (a + b), 0.0}},
      // Vectors (0, 2), (1, 1), (2, 0) with probabilities 1/4, 1/2, 1/4 and statistics 4, 0, 4:
      // the cumulative probability is exactly 1/2 after (1, 1), so the median lies between it and
      // the next vector, at 2.
      {"exactly one half at the first vector",
       {{1, {2.0, 1.0}, {1}}, {1, {1.0, 1.0}, {2}}},
       2,
       {0.5, -0.5, 0.5},
       2.0,
       {0.25, 0.25, 0.0, 0.5}},
  };
  for (const Case& c : cases) {
    const Fixture f = makeFixture(c.items, {{1, 2}});
    ConditionalComputation comp;
    ASSERT_EQ(recompute(comp, f, 2, c.s, c.s), 0);
    const ConditionalTables& t = comp.tables();
    for (int m = 1; m <= 3; ++m) {
      EXPECT_DOUBLE_EQ(t.W(m, c.s), c.covariances[m - 1]) << c.name << ", m = " << m;
    }
    EXPECT_DOUBLE_EQ(t.C(c.s), c.median) << c.name;
    for (int type = 1; type <= 4; ++type) {
      EXPECT_DOUBLE_EQ(t.P(c.s, type), c.types[type - 1]) << c.name << ", type " << type;
    }
  }
}

TEST(ConditionalProfileDistribution, AScoreWithOneVectorIsCertainAndWithoutDeviation) {
  // At the largest score every item is at its top category; at 0 at its lowest.
  const Fixture f =
      makeFixture({{1, {0.4, 1.2}, {1}}, {2, {2.0}, {2}}, {1, {0.8}, {3}}}, {{1, 2, 3}});
  ConditionalComputation c;
  const int max = 5;
  ASSERT_EQ(recompute(c, f, 3, 0, max), 0);
  ASSERT_EQ(c.itemSetMaxScore(), max);
  const ConditionalTables& t = c.tables();
  for (int s : {0, max}) {
    for (int m = 1; m <= 6; ++m) EXPECT_NEAR(t.W(m, s), 0.0, 1e-20) << s << " " << m;
    const std::span<const double> e = t.expectedRow(s);
    const std::vector<int16> v =
        s == 0 ? std::vector<int16>{0, 0, 0, 0} : std::vector<int16>{0, 2, 2, 1};
    const double statistic = profileStatistic(3, v, e, c.categoryMaxScores());
    EXPECT_TRUE(sameBits(t.C(s), statistic)) << s;
    const int type = finalProfileType(3, profileType(3, v, e), statistic, t.C(s));
    EXPECT_NEAR(t.P(s, type), 1.0, 1e-15) << s;
    if (s == 0) {
      // Every expectation is 0, so the statistic is 0/0 and the profile non-trivial.
      EXPECT_TRUE(std::isnan(statistic));
      EXPECT_EQ(type, 3);
    }
  }
}

TEST(ConditionalProfileDistribution, UnattainableScoresKeepZerosAndNoMedian) {
  const Fixture f = makeFixture({{2, {0.7, 1.9}, {1}}, {2, {1.3}, {2}}}, {{1, 2}});
  ConditionalComputation c;
  ASSERT_EQ(recompute(c, f, 2, 1, 5), 0);
  const ConditionalTables& t = c.tables();
  for (int s : {1, 3, 5}) {
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(t.W(m, s), 0.0) << s;
    for (int type = 1; type <= 4; ++type) EXPECT_EQ(t.P(s, type), 0.0) << s;
    EXPECT_TRUE(std::isnan(t.C(s))) << s;
  }
  EXPECT_FALSE(std::isnan(t.C(2)));
}

TEST(ConditionalProfileDistribution, EmptyRangeDoesNothing) {
  const Fixture f = makeFixture({{1, {1.0}, {1}}, {1, {1.0}, {2}}}, {{1, 2}});
  ConditionalComputation c;
  c.computeSymmetricFunctions(kernelItems(f, 1, 2), 1, bookletItems(f, 1), {});
  c.expectedCategoryScores(2, 1);
  EXPECT_FALSE(c.conditionalProfileDistribution(2, 1));
}

// Compares W and, where the reference can classify, C and P of the tables with the reference at
// the scores lo..hi; checks that P adds up to 1 and, with two categories, that W(1) = W(3) =
// -W(2).
void expectRangeMatches(const ConditionalTables& t, int ncat, const OracleItemSet& oracle, int lo,
                        int hi, const std::string& name) {
  const auto close = [](long double expected, double actual) {
    const long double scale = std::max<long double>(1.0L, std::fabs(expected));
    return std::fabs(actual - expected) <= 1e-10L * scale;
  };
  for (int s = lo; s <= hi; ++s) {
    const OracleScore expected = oracleScore(oracle, s);
    const std::string where = name + ", s = " + std::to_string(s);
    for (int m = 1; m <= t.pairCount(); ++m) {
      EXPECT_PRED2(close, expected.W[m], t.W(m, s)) << where << ", m = " << m;
    }
    if (ncat == 2 && expected.gammaAll > 0.0L) {
      EXPECT_NEAR(t.W(1, s), -t.W(2, s), 1e-10) << where;
      EXPECT_NEAR(t.W(3, s), -t.W(2, s), 1e-10) << where;
    }
    if (ncat == 4) continue;
    double total = 0.0;
    for (int type = 1; type <= t.profileTypeCount(); ++type) total += t.P(s, type);
    EXPECT_NEAR(total, expected.gammaAll > 0.0L ? 1.0 : 0.0, 1e-12) << where;
    if (!expected.classified) continue;
    EXPECT_PRED2(close, expected.C, t.C(s)) << where;
    for (int type = 1; type <= t.profileTypeCount(); ++type) {
      EXPECT_PRED2(close, expected.P[type], t.P(s, type)) << where << ", type " << type;
    }
  }
}

// Computes the symmetric functions of the fixture once and compares the distribution of each
// range of scores with the reference (expectRangeMatches).
void expectDistributionMatches(const Fixture& f, int ncat, const OracleItemSet& oracle,
                               const std::vector<std::pair<int, int>>& ranges,
                               const std::string& name) {
  ConditionalComputation c;
  c.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  for (const auto& [lo, hi] : ranges) {
    distribute(c, lo, hi);
    expectRangeMatches(c.tables(), ncat, oracle, lo, hi, name);
  }
}

TEST(ConditionalProfileDistribution, MatchesBruteForceOverAllResponsePatterns) {
  std::mt19937 rng(8128);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(1, 10);
  for (int trial = 0; trial < 40; ++trial) {
    const int ncat = categories(rng);
    const int n = std::max(ncat, count(rng));
    const Fixture f = randomFixture(rng, n, ncat, 4, n > 7 ? 2 : 4, true);
    const OracleItemSet oracle = bruteForceItemSet(f.description, ncat);
    expectDistributionMatches(f, ncat, oracle, {{0, oracle.maxScore}},
                              "trial " + std::to_string(trial));
  }
}

TEST(ConditionalProfileDistribution, MatchesLongDoublePolynomialsForLongItemSets) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(11, 60);
  for (int trial = 0; trial < 12; ++trial) {
    const int ncat = categories(rng);
    const Fixture f = randomFixture(rng, count(rng), ncat, 4, 4, true);
    const OracleItemSet oracle = polynomialItemSet(f.description, ncat);
    const int top = oracle.maxScore;
    const std::string name = "trial " + std::to_string(trial);
    expectDistributionMatches(f, ncat, oracle, {{0, 3}, {top / 2, top / 2}, {top - 3, top}}, name);
  }
}

TEST(ConditionalProfileDistribution, MatchesLongDoubleForItemSetsBeyondTheRangeOfDoubles) {
  if (!longDoubleHoldsLongItemSets()) {
    GTEST_SKIP() << "the reference needs the exponent range of extended long doubles";
  }
  for (const LongItemSet& set : longItemSets) {
    const Fixture f = longFixture(set);
    const OracleItemSet oracle = polynomialItemSet(f.description, set.ncat);
    const int top = oracle.maxScore;
    std::vector<std::pair<int, int>> ranges{{1, 2}, {top - 2, top - 1}};
    // The middle scores of three categories of partial credit items have millions of vectors.
    if (set.ncat == 2 || set.maxLevels == 1) ranges.emplace_back(top / 2, top / 2);
    expectDistributionMatches(f, set.ncat, oracle, ranges, set.name);
  }
  const Fixture f = largestFixture();
  const OracleItemSet oracle = polynomialItemSet(f.description, 2);
  expectDistributionMatches(f, 2, oracle, {{4, 4}, {8190, 8190}, {16379, 16379}}, "16383 points");
}

// Whether every table of two computations over lo..hi is the same bit for bit.
bool sameTables(const ConditionalTables& a, const ConditionalTables& b, int lo, int hi) {
  bool same = true;
  for (int s = lo; s <= hi; ++s) {
    for (int k = 1; k <= a.ncat(); ++k) same = same && sameBits(a.E(s, k), b.E(s, k));
    for (int m = 1; m <= a.pairCount(); ++m) same = same && sameBits(a.W(m, s), b.W(m, s));
    for (int t = 1; t <= a.profileTypeCount(); ++t) same = same && sameBits(a.P(s, t), b.P(s, t));
    if (a.profileTypeCount() > 0) same = same && sameBits(a.C(s), b.C(s));
  }
  return same;
}

TEST(ConditionalProfileDistribution, RepeatsAfterOverflowGiveTheResultOfLargeEnoughArrays) {
  std::mt19937 rng(5);
  // Three categories of 40 dichotomous items: about 1600 vectors at the middle scores.
  std::uniform_real_distribution<double> logParam(-1.0, 1.0);
  std::vector<FixtureItem> three;
  for (int i = 0; i < 120; ++i) three.push_back({1, {std::exp(logParam(rng))}, {i % 3 + 1}});
  // Two categories need a category maximum above 1024 for more than 1024 vectors.
  std::vector<FixtureItem> two;
  for (int i = 0; i < 600; ++i) two.push_back({1, {0.5, 0.1, 0.02, 0.01}, {i % 2 + 1}});
  struct Case {
    const char* name;
    std::vector<FixtureItem> items;
    int ncat, lo, hi;
  };
  const Case cases[] = {
      {"three categories", three, 3, 30, 90},
      {"two categories", two, 2, 1199, 1201},
  };
  for (const Case& c : cases) {
    std::vector<int> booklet(c.items.size());
    std::iota(booklet.begin(), booklet.end(), 1);
    const Fixture f = makeFixture(c.items, {booklet});
    ConditionalComputation grown;
    EXPECT_EQ(grown.workSpaceSize(), initialWorkSpaceSize);
    EXPECT_EQ(recompute(grown, f, c.ncat, c.lo, c.hi), 1) << c.name;
    EXPECT_EQ(grown.workSpaceSize(), 2048) << c.name;
    ConditionalComputation large;
    large.setWorkSpaceSize(1 << 16);
    EXPECT_EQ(recompute(large, f, c.ncat, c.lo, c.hi), 0) << c.name;
    EXPECT_TRUE(sameTables(grown.tables(), large.tables(), c.lo, c.hi)) << c.name;
  }
}

TEST(ConditionalProfileDistribution, ScaledTablesGiveThePlainBitsWherePlainStaysNormal) {
  // Ordinary item sets, computed plain and forced through the scaled tables.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(1, 30);
  for (int trial = 0; trial < 24; ++trial) {
    const int ncat = categories(rng);
    const Fixture f = randomFixture(rng, std::max(ncat, count(rng)), ncat, 3, 2, true);
    ConditionalComputation plain;
    ConditionalComputation scaled;
    scaled.setScaling(Scaling::always);
    const int max = polynomialItemSet(f.description, ncat).maxScore;
    recompute(plain, f, ncat, 0, max);
    recompute(scaled, f, ncat, 0, max);
    ASSERT_FALSE(plain.scaled());
    ASSERT_TRUE(scaled.scaled());
    EXPECT_TRUE(sameTables(plain.tables(), scaled.tables(), 0, max)) << "trial " << trial;
  }
  // A long item set at the low scores, where the plain tables are still normal.
  const Fixture f = longFixture(longItemSets[0]);
  ConditionalComputation plain;
  ConditionalComputation scaled;
  plain.setScaling(Scaling::never);
  recompute(plain, f, 2, 1, 40);
  recompute(scaled, f, 2, 1, 40);
  ASSERT_TRUE(scaled.scaled());
  EXPECT_TRUE(sameTables(plain.tables(), scaled.tables(), 1, 40));
}

TEST(ConditionalProfileDistribution, FourCategoriesStoreNoVectors) {
  std::mt19937 rng(11);
  const Fixture f = randomFixture(rng, 24, 4, 2, 2);
  const int max = polynomialItemSet(f.description, 4).maxScore;
  ConditionalComputation tiny;
  tiny.setWorkSpaceSize(1);
  ConditionalComputation large;
  EXPECT_EQ(recompute(tiny, f, 4, 0, max), 0);
  EXPECT_EQ(recompute(large, f, 4, 0, max), 0);
  EXPECT_EQ(tiny.tables().profileTypeCount(), 0);
  EXPECT_TRUE(sameTables(tiny.tables(), large.tables(), 0, max));
}

}  // namespace

namespace {

// The score vectors of s formed one by one, literally: bounds, probability from left to right
// and divided last, the deviations, d(b) * (d(a) * p) for each pair, the statistic and type of
// each vector from the profile functions. Plain tables only.
struct LiteralScore {
  std::array<double, pairArraySize> covariance{};
  std::vector<double> probability, statistic;
  std::vector<int16> type;
};

LiteralScore literalScore(const SymmetricFunctionSet& set, const ConditionalTables& tables, int s) {
  const int ncat = set.ncat();
  const std::span<const double> e = tables.expectedRow(s);
  LiteralScore result;
  std::array<int16, categoryArraySize> v{};
  const auto visit = [&](double product) {
    const double p = product / set.gammaAll()[s];
    std::array<double, categoryArraySize> d{};
    for (int k = 1; k <= ncat; ++k) d[k] = v[k] - e[k];
    int m = 0;
    for (int a = 1; a <= ncat; ++a) {
      for (int b = 1; b <= a; ++b) result.covariance[++m] += d[b] * (d[a] * p);
    }
    if (ncat == 4) return;
    result.probability.push_back(p);
    result.statistic.push_back(profileStatistic(ncat, v, e, set.categoryMaxScores()));
    result.type.push_back(profileType(ncat, v, e));
  };
  const auto in = [&](int k, int score) { return set.gammaIn(k)[score]; };
  const auto top = [&](int k, int rest) { return std::min<int>(set.categoryMaxScore(k), rest); };
  for (int v1 = std::max(0, s - set.outsideMaxScore(1)); v1 <= top(1, s); ++v1) {
    v[1] = static_cast<int16>(v1);
    const int r1 = s - v1;
    if (ncat == 2) {
      v[2] = static_cast<int16>(r1);
      visit(in(1, v1) * set.gammaOut(1)[r1]);
      continue;
    }
    const int beyond2 = set.categoryMaxScore(3) + (ncat == 4 ? set.categoryMaxScore(4) : 0);
    for (int v2 = std::max(0, r1 - beyond2); v2 <= top(2, r1); ++v2) {
      v[2] = static_cast<int16>(v2);
      const int r2 = r1 - v2;
      if (ncat == 3) {
        v[3] = static_cast<int16>(r2);
        visit(in(1, v1) * in(2, v2) * in(3, r2));
        continue;
      }
      for (int v3 = std::max(0, r2 - set.categoryMaxScore(4)); v3 <= top(3, r2); ++v3) {
        v[3] = static_cast<int16>(v3);
        v[4] = static_cast<int16>(r2 - v3);
        visit(in(1, v1) * in(2, v2) * in(3, v3) * in(4, r2 - v3));
      }
    }
  }
  return result;
}

// The median statistic and the type probabilities of the literal vectors, by the sort.
void literalMedianAndTypes(int ncat, const LiteralScore& score, double& median,
                           std::array<double, profileTypeArraySize>& types) {
  const int32 count = static_cast<int32>(score.statistic.size());
  std::vector<RankedVector> order(count + 1);
  for (int32 q = 1; q <= count; ++q) order[q] = {score.statistic[q - 1], q};
  std::vector<double> probability{0.0};  // by vector number
  probability.insert(probability.end(), score.probability.begin(), score.probability.end());
  int32 reached = 0;
  median = medianAfterWholeSort(order, probability, reached);
  types.fill(0.0);
  for (size_t q = 0; q < score.statistic.size(); ++q) {
    types[finalProfileType(ncat, score.type[q], score.statistic[q], median)] +=
        score.probability[q];
  }
}

TEST(ConditionalProfileDistribution, GivesTheBitsOfTheVectorByVectorComputation) {
  // Each score alone, so that the work arrays hold its vectors afterwards.
  std::mt19937 rng(2718);
  std::uniform_int_distribution<int> categories(2, 4);
  std::uniform_int_distribution<int> count(4, 24);
  for (int trial = 0; trial < 30; ++trial) {
    const int ncat = categories(rng);
    const Fixture f = randomFixture(rng, count(rng), ncat, 3, 3, true);
    ConditionalComputation c;
    c.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
    ASSERT_FALSE(c.scaled());
    for (int s = 0; s <= c.itemSetMaxScore(); ++s) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", score " + std::to_string(s));
      distribute(c, s, s);
      const LiteralScore want = literalScore(c.symmetricFunctions(), c.tables(), s);
      const ConditionalTables& got = c.tables();
      if (ncat == 4) {
        // Four categories take their covariances from the variances of categories and pairs
        // instead: the same values up to rounding.
        std::array<long double, pairArraySize> literal{};
        std::copy(want.covariance.begin(), want.covariance.end(), literal.begin());
        expectFourCategoryCovariances(got, s, literal, "vector by vector");
        continue;
      }
      for (int m = 1; m <= got.pairCount(); ++m) {
        ASSERT_TRUE(sameBits(got.W(m, s), want.covariance[m])) << m;
      }
      double median = 0.0;
      std::array<double, profileTypeArraySize> types{};
      literalMedianAndTypes(ncat, want, median, types);
      ASSERT_TRUE(sameBits(got.C(s), median));
      for (int t = 1; t <= got.profileTypeCount(); ++t) {
        ASSERT_TRUE(sameBits(got.P(s, t), types[t])) << t;
      }
      const ScoreVectorWork& work = c.work();
      for (size_t q = 0; q < want.probability.size(); ++q) {
        ASSERT_TRUE(sameBits(work.vectorProbability[q + 1], want.probability[q])) << q;
        ASSERT_TRUE(sameBits(work.vectorStatistic[q + 1], want.statistic[q])) << q;
        ASSERT_EQ(work.vectorType[q + 1], want.type[q]) << q;
      }
    }
  }
}

}  // namespace
