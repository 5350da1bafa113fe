// Tests of the exact tail probabilities of the profile statistic: against every response
// pattern of small item sets, on the two-item case worked by hand, and where the statistic is
// not a number.
#include "conditional/profile_tail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "conditional/conditional_tables.h"
#include "conditional/profile_statistic.h"
#include "conditional/score_oracle.h"
#include "conditional/symmetric_functions.h"
#include "support/item_fixture.h"

namespace {

struct Tails {
  SymmetricFunctionSet set;
  ConditionalTables expected;
  ProfileTailWork work;
  ProfileTail tail;

  Tails(const Fixture& f, int ncat) {
    set.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  }
  // The tail of score s and the statistic of v against s's expectations.
  double statisticAt(int s, const OracleVector& v) {
    expectedCategoryScores(set, s, s, expected);
    profileTailDistribution(set, s, expected.expectedRow(s), work, tail);
    std::array<int16, categoryArraySize> x{};
    for (int k = 1; k <= set.ncat(); ++k) x[k] = static_cast<int16>(v[k]);
    return profileStatistic(set.ncat(), x, expected.expectedRow(s), set.categoryMaxScores());
  }
};

// The oracle's p-value of every vector of s and the probability of a p-value below alpha, in
// long double from the weights of all response patterns.
struct OracleTail {
  std::vector<long double> p;  // by vector, as oracleScoreVectors lists them
  long double shareBelow = 0.0L;
};

OracleTail oracleTail(const OracleItemSet& set, int s, const OracleScore& score, double alpha) {
  const std::vector<OracleVector> vectors = oracleScoreVectors(set, s);
  std::vector<long double> statistic, probability;
  for (const OracleVector& v : vectors) {
    long double q = 0.0L;
    for (int k = 1; k <= set.ncat; ++k) {
      const long double n = set.categoryMax[k];
      const long double e = score.E[k];
      q += (v[k] - e) * (v[k] - e) / (e * (n - e) / n);
    }
    statistic.push_back(q);
    probability.push_back(set.weight(v) / score.gammaAll);
  }
  OracleTail result;
  for (size_t a = 0; a < vectors.size(); ++a) {
    long double p = 0.0L;
    for (size_t b = 0; b < vectors.size(); ++b) {
      if (statistic[b] >= statistic[a] - 1e-9L * std::max(1.0L, statistic[a])) p += probability[b];
    }
    result.p.push_back(p);
    if (probability[a] > 0.0L && p < alpha) result.shareBelow += probability[a];
  }
  return result;
}

TEST(ProfileTail, MatchesEveryResponsePatternOfSmallItemSets) {
  std::mt19937 rng(2027);
  struct Case {
    int ncat;
    int items;
    int maxWeight;
    int maxLevels;
  };
  const Case cases[] = {{2, 7, 1, 1}, {2, 6, 2, 2}, {3, 7, 1, 1}, {3, 6, 2, 2}, {3, 8, 1, 2}};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      const Fixture f = randomFixture(rng, c.items, c.ncat, c.maxWeight, c.maxLevels);
      const OracleItemSet oracle = bruteForceItemSet(f.description, c.ncat);
      Tails tails(f, c.ncat);
      for (int s = 0; s <= oracle.maxScore; ++s) {
        const OracleScore score = oracleScore(oracle, s);
        if (!score.classified) continue;  // a category fixed by s: no statistic
        SCOPED_TRACE(::testing::Message() << "ncat " << c.ncat << " trial " << trial << " s " << s);
        const std::vector<OracleVector> vectors = oracleScoreVectors(oracle, s);
        for (const double alpha : {0.05, 0.2}) {
          const OracleTail expected = oracleTail(oracle, s, score, alpha);
          for (size_t q = 0; q < vectors.size(); ++q) {
            if (oracle.weight(vectors[q]) <= 0.0L) continue;
            const double statistic = tails.statisticAt(s, vectors[q]);
            EXPECT_NEAR(tails.tail.probabilityAtLeast(statistic),
                        static_cast<double>(expected.p[q]), 1e-12);
          }
          EXPECT_NEAR(tails.tail.shareBelow(alpha), static_cast<double>(expected.shareBelow),
                      1e-12);
          EXPECT_LT(tails.tail.shareBelow(alpha), alpha);
        }
      }
    }
  }
}

// Two categories with one dichotomous item each, parameters a and b, total score 1: (0, 1) has
// statistic 2a/b and probability b/(a+b), (1, 0) statistic 2b/a and probability a/(a+b).
TEST(ProfileTail, TwoItemsByHand) {
  struct Case {
    double a, b;
    double p01, p10;  // the p-values of (0, 1) and (1, 0)
    double share05;   // the probability of a p-value below 0.05
  };
  const Case cases[] = {
      {1.0, 1.0, 1.0, 1.0, 0.0},                 // equal statistics: a tie, p = 1 for both
      {3.0, 1.0, 0.25, 1.0, 0.0},                // (0, 1) is the more unusual, p = b/(a+b)
      {20.0, 1.0, 1.0 / 21.0, 1.0, 1.0 / 21.0},  // below 0.05: its probability is the share
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a " << c.a << " b " << c.b);
    const Fixture f = makeFixture({{1, {c.a}, {1}}, {1, {c.b}, {2}}}, {{1, 2}});
    Tails tails(f, 2);
    EXPECT_NEAR(tails.tail.probabilityAtLeast(tails.statisticAt(1, {0, 0, 1})), c.p01, 1e-15);
    EXPECT_NEAR(tails.tail.probabilityAtLeast(tails.statisticAt(1, {0, 1, 0})), c.p10, 1e-15);
    EXPECT_NEAR(tails.tail.shareBelow(0.05), c.share05, 1e-15);
  }
}

// At the largest total score every category is at its maximum: the statistic is 0/0, so there
// is no p-value and no share.
TEST(ProfileTail, AFixedCategoryLeavesTheTailUndefined) {
  const Fixture f = makeFixture({{1, {1.5}, {1}}, {1, {0.5}, {2}}, {1, {1.0}, {2}}}, {{1, 2, 3}});
  Tails tails(f, 2);
  const double statistic = tails.statisticAt(3, {0, 1, 2});
  EXPECT_TRUE(tails.tail.undefined);
  EXPECT_TRUE(std::isnan(tails.tail.probabilityAtLeast(statistic)));
  EXPECT_TRUE(std::isnan(tails.tail.shareBelow(0.05)));
}

}  // namespace
