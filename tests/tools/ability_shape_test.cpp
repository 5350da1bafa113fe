// The simulator's ability shapes: every shape is standardized (mean 0, standard deviation 1),
// the skewed one has the skewness it promises and the bimodal one two modes, and the normal
// shape draws exactly what Random::normal draws, so that default jobs keep their bytes.
#include "tools/simulate/ability_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using simulate::AbilityShape;
using simulate::Random;

struct ShapeCase {
  const char* name;
  AbilityShape shape;
  double skewness;
  bool bimodal;  // the density near 0 is below the density near +-0.8
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class AbilityShapes : public ::testing::TestWithParam<ShapeCase> {};

// 200 000 seeded draws: the standard errors of the mean, the SD and the skewness are about
// 0.002, 0.002 to 0.004 and 0.005 to 0.01, far inside the bounds.
TEST_P(AbilityShapes, AreStandardizedWithTheirSkewnessAndModes) {
  const ShapeCase& c = GetParam();
  Random random(11, 3);
  const int n = 200000;
  std::vector<double> values(n);
  double sum = 0.0;
  for (double& v : values) sum += (v = simulate::standardizedAbility(random, c.shape));
  const double mean = sum / n;
  double m2 = 0.0, m3 = 0.0;
  int nearZero = 0, nearMode = 0;
  for (const double v : values) {
    m2 += (v - mean) * (v - mean);
    m3 += std::pow(v - mean, 3);
    nearZero += std::abs(v) < 0.1;
    nearMode += std::abs(std::abs(v) - 0.8) < 0.05;  // two windows, as wide as the one at 0
  }
  const double sd = std::sqrt(m2 / n);
  EXPECT_NEAR(mean, 0.0, 0.02);
  EXPECT_NEAR(sd, 1.0, 0.02);
  EXPECT_NEAR(m3 / n / (sd * sd * sd), c.skewness, 0.1);
  if (c.bimodal)
    EXPECT_LT(nearZero, nearMode);
  else
    EXPECT_GT(nearZero, nearMode);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AbilityShapes,
                         ::testing::Values(ShapeCase{"normal", AbilityShape::Normal, 0.0, false},
                                           ShapeCase{"skewed", AbilityShape::Skewed, 1.0, false},
                                           ShapeCase{"bimodal", AbilityShape::Bimodal, 0.0, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AbilityShapes, NormalIsTheSimulatorsEarlierDraw) {
  Random a(5, 3), b(5, 3);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(simulate::standardizedAbility(a, AbilityShape::Normal), b.normal()) << i;
}

}  // namespace
