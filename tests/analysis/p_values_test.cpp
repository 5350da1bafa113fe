// The chi-square tail against its closed forms for whole degrees of freedom, and Holm's
// and Benjamini-Hochberg's adjustments against worked cases.
#include "analysis/p_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/chi_square.h"

namespace {

// Checks chi-square tail probabilities and two multiple-testing adjustments against known answers.
// Each adjustment test walks a table of named cases and compares element by element, so results
// must come back in input order, not sorted, with a NaN left in its place.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(ChiSquareSurvival, AgreesWithTheClosedForms) {
  for (const int df : {1, 2, 3, 4, 5, 6, 11}) {
    for (const double x : {1e-6, 0.01, 0.5, 1.0, 3.84, 7.5, 20.0, 93.5, 300.0}) {
      const double expected = support::chiSquareSurvival(x, df);
      // The tolerance is relative: at x = 300 with one degree of freedom the tail is about 3e-67,
      // and an absolute 1e-12 would accept zero.
      EXPECT_NEAR(chiSquareSurvival(x, df), expected, 1e-12 * expected) << df << " " << x;
    }
  }
  EXPECT_NEAR(chiSquareSurvival(3.841458820694124, 1), 0.05, 1e-15);
}

TEST(ChiSquareSurvival, EdgesOfTheRange) {
  for (const int df : {1, 3, 11}) {
    EXPECT_EQ(chiSquareSurvival(0.0, df), 1.0);
    EXPECT_EQ(chiSquareSurvival(-2.0, df), 1.0);
    EXPECT_EQ(chiSquareSurvival(inf, df), 0.0);
    EXPECT_TRUE(std::isnan(chiSquareSurvival(nan, df)));
    EXPECT_EQ(chiSquareSurvival(1e6, df), 0.0);  // below the smallest double
    // This tail is of the order of exp(-600), about 1e-261, which a double still holds, so it must
    // not be flushed to zero.
    EXPECT_GT(chiSquareSurvival(1200.0, df), 0.0);
  }
  EXPECT_TRUE(std::isnan(chiSquareSurvival(1.0, 0)));
}

TEST(HolmAdjusted, StepsDownOverTheNumbers) {
  struct Case {
    const char* name;
    std::vector<double> p;
    std::vector<double> adjusted;
  };
  // In the NaN case only two values count: 2 x 0.01 = 0.02, while counting three would give 0.03.
  const Case cases[] = {
      {"none", {}, {}},
      {"one", {0.03}, {0.03}},
      // Sorted 0.01, 0.03, 0.04: 3 x 0.01, 2 x 0.03, then 0.04 raised to the 0.06 before it.
      {"monotone", {0.01, 0.04, 0.03}, {0.03, 0.06, 0.06}},
      {"at most 1", {0.6, 0.7}, {1.0, 1.0}},
      {"ties", {0.02, 0.01, 0.02}, {0.04, 0.03, 0.04}},
      {"zero", {0.0, 0.5}, {0.0, 0.5}},
      {"a NaN does not count", {nan, 0.2, 0.01}, {nan, 0.2, 0.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = holmAdjusted(c.p);
    // A fatal check, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(got.size(), c.adjusted.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // NaN is near nothing, itself included, so it needs its own check.
      if (std::isnan(c.adjusted[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else {
        EXPECT_NEAR(got[i], c.adjusted[i], 1e-15) << i;
      }
    }
  }
}

TEST(BenjaminiHochbergAdjusted, StepsUpOverTheNumbers) {
  struct Case {
    const char* name;
    std::vector<double> p;
    std::vector<double> adjusted;
  };
  // In "at most 1", 2 x 0.9 = 1.8 is lowered to the 0.95 after it.
  const Case cases[] = {
      {"none", {}, {}},
      {"one", {0.03}, {0.03}},
      // Sorted 0.01, 0.03, 0.04: 3 x 0.01, 1.5 x 0.03, 0.04; 0.045 lowered to the 0.04 after it.
      {"monotone", {0.01, 0.04, 0.03}, {0.03, 0.04, 0.04}},
      {"at most 1", {0.9, 0.95}, {0.95, 0.95}},
      // Sorted 0.01, 0.02, 0.02: the last one's 0.02 lowers both before it.
      {"ties", {0.02, 0.01, 0.02}, {0.02, 0.02, 0.02}},
      {"a NaN does not count", {nan, 0.2, 0.01}, {nan, 0.2, 0.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = benjaminiHochbergAdjusted(c.p);
    ASSERT_EQ(got.size(), c.adjusted.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(c.adjusted[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else {
        EXPECT_NEAR(got[i], c.adjusted[i], 1e-15) << i;
      }
    }
  }
}

}  // namespace
