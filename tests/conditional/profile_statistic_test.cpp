// Tests of the profile statistic, the profile type and the trivial rule.
#include "conditional/profile_statistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Checks the classification of score profiles against tables of worked cases. A profile gets a
// base type from the categories whose score lies above its expectation, and a statistic from its
// scaled squared deviations. Comparing the statistic with a median then decides whether the type
// is shifted into the trivial half, and the last test runs these steps together through
// classifyProfile. Cases list their values from category 1, and the two helpers below pad them to
// the indexing the functions expect.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Vectors indexed by category from 1.
std::vector<int16> scores(std::vector<int16> x) {
  // The parameter is a copy, so the padding leaves the case itself unchanged and its size still
  // gives the number of categories.
  x.insert(x.begin(), 0);
  return x;
}
std::vector<double> expectations(std::vector<double> e) {
  e.insert(e.begin(), 0.0);
  return e;
}

TEST(ProfileType, FollowsWhichCategoriesLieAboveTheirExpectation) {
  struct Case {
    std::vector<int16> x;
    std::vector<double> e;
    int16 type;
  };
  const Case cases[] = {
      {{5, 3}, {4.2, 3.8}, 1},       {{4, 4}, {4.2, 3.8}, 2},
      {{3, 1}, {3.0, 1.0}, 2},                                   // equal is not above
      {{2, 2, 0}, {1, 1, 2}, 6},     {{2, 2, 3}, {1, 1, 1}, 6},  // category 3 is not looked at
      {{2, 0, 2}, {1, 1, 1}, 5},     {{2, 0, 0}, {1, 1, 1}, 1},
      {{0, 0, 2}, {1, 1, 1}, 3},     {{0, 0, 0}, {1, 1, 1}, 3},
      {{1, 1, 1}, {1, 1, 1}, 3},  // every score equal to its expectation
      {{0, 2, 2}, {1, 1, 1}, 4},     {{0, 2, 0}, {1, 1, 1}, 2},
      {{1, 2, 0}, {1, 1.5, 0.5}, 2},
  };
  for (const Case& c : cases) {
    const int ncat = static_cast<int>(c.x.size());
    EXPECT_EQ(profileType(ncat, scores(c.x), expectations(c.e)), c.type)
        << ::testing::PrintToString(c.x) << " against " << ::testing::PrintToString(c.e);
  }
}

// Each category adds (x - e)^2 * n / (e * (n - e)). In the first case 5 against 4.2 out of 6 gives
// about 0.508 and 3 against 3.8 out of 5 about 0.702, together about 1.21.
TEST(ProfileStatistic, AddsTheCategoriesScaledDeviations) {
  struct Case {
    std::vector<int16> x;
    std::vector<double> e;
    std::vector<int16> n;
    double statistic;
  };
  const Case cases[] = {
      {{5, 3}, {4.2, 3.8}, {6, 5}, 0.64 * 6 / (4.2 * 1.8) + 0.64 * 5 / (3.8 * 1.2)},
      {{1, 2, 3}, {1, 2, 3}, {2, 4, 6}, 0.0},
      {{0, 3, 1}, {1, 2, 1}, {2, 4, 2}, 3.0},  // 1 * 2 / (1 * 1) + 1 * 4 / (2 * 2) + 0
  };
  for (const Case& c : cases) {
    const int ncat = static_cast<int>(c.x.size());
    EXPECT_DOUBLE_EQ(profileStatistic(ncat, scores(c.x), expectations(c.e), scores(c.n)),
                     c.statistic)
        << ::testing::PrintToString(c.x);
  }
}

TEST(ProfileStatistic, IsNotANumberWhenACategoryHasNoFreedom) {
  // Expectation 0, or equal to the category's maximum: the term is 0 / 0.
  const std::vector<int16> n = scores({3, 2, 4});
  // Category 1 gives 0 * 3 / (0 * 3), and its NaN carries through the sum although the other terms
  // are finite.
  EXPECT_TRUE(std::isnan(profileStatistic(3, scores({0, 1, 3}), expectations({0, 1.5, 2.5}), n)));
  EXPECT_TRUE(std::isnan(profileStatistic(3, scores({3, 1, 0}), expectations({3, 0.5, 0.5}), n)));
  EXPECT_FALSE(isTrivialProfile(nan, 10.0));
}

// The shift is 2 for two categories and 6 for three, so type 3 becomes 9. A NaN on either side
// compares false and leaves the type alone, while two equal infinities count as trivial.
TEST(FinalProfileType, ShiftsTrivialProfilesByHalfTheTypeCount) {
  struct Case {
    int ncat;
    int16 type;
    double statistic, median;
    int16 final;
  };
  const Case cases[] = {
      {2, 1, 1.0, 2.0, 3}, {2, 2, 2.0, 2.0, 4},  // a statistic equal to the median is trivial
      {2, 1, 2.5, 2.0, 1}, {3, 3, 0.0, 0.7, 9}, {3, 6, 0.7, 0.0, 6},
      {3, 6, nan, 1.0, 6}, {3, 4, 1.0, nan, 4}, {3, 5, inf, inf, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finalProfileType(c.ncat, c.type, c.statistic, c.median), c.final)
        << c.ncat << " " << c.type << " " << c.statistic << " " << c.median;
  }
  EXPECT_EQ(profileTypeCount(2), 4);
  EXPECT_EQ(profileTypeCount(3), 12);
  // Four categories have no profile types.
  EXPECT_EQ(profileTypeCount(4), 0);
}

TEST(ClassifyProfile, GivesTheStatisticAndTheFinalType) {
  struct Case {
    std::vector<int16> x;
    std::vector<double> e;
    std::vector<int16> n;
    double median;
    int16 final;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, {2, 4, 6}, 0.5, 9},  // statistic 0
      {{5, 3}, {4.2, 3.8}, {6, 5}, 0.5, 1},
      {{5, 3}, {4.2, 3.8}, {6, 5}, 2.0, 3},
      {{0, 4}, {0.0, 4.0}, {3, 5}, 2.0, 2},  // NaN: non-trivial
  };
  for (const Case& c : cases) {
    const int ncat = static_cast<int>(c.x.size());
    const ProfileClass result =
        classifyProfile(ncat, scores(c.x), expectations(c.e), scores(c.n), c.median);
    EXPECT_EQ(result.type, c.final) << ::testing::PrintToString(c.x);
    const double statistic = profileStatistic(ncat, scores(c.x), expectations(c.e), scores(c.n));
    // NaN never equals itself, so it needs its own branch; other statistics must match exactly,
    // without a tolerance.
    EXPECT_TRUE(std::isnan(statistic) ? std::isnan(result.statistic)
                                      : result.statistic == statistic);
  }
}

}  // namespace
