// Tests of the exact tail probabilities of the profile statistic: against every response
// pattern of small item sets, against a whole sort on longer ones, on the two-item case worked
// by hand, and where the statistic is not a number.
#include "conditional/profile_tail.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  ScoreVectorStatistics vectors;
  std::vector<std::pair<double, double>> work;

  Tails(const Fixture& f, int ncat) {
    set.computeSymmetricFunctions(kernelItems(f, 1, ncat), 1, bookletItems(f, 1), {});
  }
  // The vectors of score s, and the statistic of v against s's expectations.
  double statisticAt(int s, const OracleVector& v) {
    expectedCategoryScores(set, s, s, expected);
    scoreVectorStatistics(set, s, expected.expectedRow(s), vectors);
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

// The share by its definition: the weight of the vectors whose tail probability is below alpha,
// each vector's tail found on its own.
double shareByDefinition(const ScoreVectorStatistics& statistics, double alpha) {
  double share = 0.0;
  for (const auto& [statistic, p] : statistics.vectors) {
    if (tailProbability(statistics, statistic) < alpha) share += p / statistics.total;
  }
  return share;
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
            EXPECT_NEAR(tailProbability(tails.vectors, statistic),
                        static_cast<double>(expected.p[q]), 1e-12);
          }
          const double share = shareBelow(tails.vectors, alpha);
          EXPECT_NEAR(share, static_cast<double>(expected.shareBelow), 1e-12);
          EXPECT_LT(share, alpha);
        }
      }
    }
  }
}

// Item sets with hundreds of vectors a score, whose share is found by a selection among them:
// the same as each vector's tail on its own gives, at levels from small to large.
TEST(ProfileTail, TheShareIsTheWeightOfTheVectorsWithASmallTail) {
  std::mt19937 rng(11);
  for (const int ncat : {2, 3}) {
    const Fixture f = randomFixture(rng, 36, ncat, 2, 2);
    Tails tails(f, ncat);
    for (int s = 1; s < tails.set.itemSetMaxScore(); s += 3) {
      SCOPED_TRACE(::testing::Message() << "ncat " << ncat << " s " << s);
      tails.statisticAt(s, {});
      ASSERT_FALSE(tails.vectors.undefined);
      for (const double alpha : {0.001, 0.01, 0.05, 0.5, 0.99}) {
        EXPECT_NEAR(shareBelow(tails.vectors, alpha), shareByDefinition(tails.vectors, alpha),
                    1e-14)
            << alpha;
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
    const double q01 = tails.statisticAt(1, {0, 0, 1});
    EXPECT_NEAR(tailProbability(tails.vectors, q01), c.p01, 1e-15);
    const double q10 = tails.statisticAt(1, {0, 1, 0});
    EXPECT_NEAR(tailProbability(tails.vectors, q10), c.p10, 1e-15);
    EXPECT_NEAR(shareBelow(tails.vectors, 0.05), c.share05, 1e-15);
  }
}

// At the largest total score every category is at its maximum: the statistic is 0/0, so there
// is no p-value and no share.
TEST(ProfileTail, AFixedCategoryLeavesTheTailUndefined) {
  const Fixture f = makeFixture({{1, {1.5}, {1}}, {1, {0.5}, {2}}, {1, {1.0}, {2}}}, {{1, 2, 3}});
  Tails tails(f, 2);
  const double statistic = tails.statisticAt(3, {0, 1, 2});
  EXPECT_TRUE(tails.vectors.undefined);
  EXPECT_TRUE(std::isnan(tailProbability(tails.vectors, statistic)));
  EXPECT_TRUE(std::isnan(shareBelow(tails.vectors, 0.05)));
}

}  // namespace
