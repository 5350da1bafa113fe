// The Wald tests on plain numbers, against computations that do not share their shortcuts:
// random singular covariance matrices and profiles (the statistic is the same whichever
// category is left out, and equals the quadratic form with the full matrix made regular), the
// equality test against the Wald test of the stacked differences from the last group, and the
// type count test against persons drawn from their own type probabilities, whose p-values must
// be uniform.
#include "analysis/wald_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "analysis/p_values.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// A uniform number in [0, 1) from the generator's bits, the same on every library.
double uniform(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

// Solves A x = b by Gaussian elimination with partial pivoting: an oracle that shares nothing
// with the factorization of the program.
std::vector<double> gaussSolve(Matrix a, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r) {
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (size_t r = col + 1; r < n; ++r) {
      const double factor = a[r][col] / a[col][col];
      for (size_t c = col; c < n; ++c) a[r][c] -= factor * a[col][c];
      b[r] -= factor * b[col];
    }
  }
  std::vector<double> x(n);
  for (size_t r = n; r-- > 0;) {
    double sum = b[r];
    for (size_t c = r + 1; c < n; ++c) sum -= a[r][c] * x[c];
    x[r] = sum / a[r][r];
  }
  return x;
}

double quadraticForm(const Matrix& a, const std::vector<double>& v) {
  const std::vector<double> x = gaussSolve(a, v);
  double sum = 0.0;
  for (size_t i = 0; i < v.size(); ++i) sum += v[i] * x[i];
  return sum;
}

// A random profile of k categories as the analysis has it: a covariance matrix C A C, with A
// positive definite and C the centring matrix, so that its rows sum to zero as a person's
// conditional covariances do, and a mean vector that sums to zero.
struct RandomProfile {
  MeanDeviationProfile profile;
  Matrix covariance;  // the full k by k matrix, 0-based
  std::vector<double> mean;
};

RandomProfile randomProfile(std::mt19937_64& random, int k, double scale = 1.0) {
  Matrix b(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(k)));
  for (auto& row : b) {
    for (double& x : row) x = uniform(random) * 2.0 - 1.0;
  }
  Matrix a(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(k), 0.0));
  for (int r = 0; r < k; ++r) {
    a[r][r] = 0.1;
    for (int c = 0; c < k; ++c) {
      for (int m = 0; m < k; ++m) a[r][c] += b[r][m] * b[c][m];
    }
  }
  const auto centred = [k](const Matrix& m) {
    Matrix out = m;
    for (int r = 0; r < k; ++r) {
      double mean = 0.0;
      for (int c = 0; c < k; ++c) mean += m[r][c] / k;
      for (int c = 0; c < k; ++c) out[r][c] = m[r][c] - mean;
    }
    return out;
  };
  // C A C: centre the rows, transpose (the matrix is symmetric), centre again.
  Matrix v = centred(a);
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < r; ++c) std::swap(v[r][c], v[c][r]);
  }
  v = centred(v);
  RandomProfile p;
  p.covariance = Matrix(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(k)));
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c) p.covariance[r][c] = scale * 0.5 * (v[r][c] + v[c][r]);
  }
  p.mean.resize(static_cast<size_t>(k));
  double sum = 0.0;
  for (double& x : p.mean) sum += (x = uniform(random) - 0.5);
  for (double& x : p.mean) x = (x - sum / k) * std::sqrt(scale);
  for (int r = 1; r <= k; ++r) {
    p.profile.meanDeviation[r] = p.mean[r - 1];
    for (int c = 1; c <= r; ++c)
      p.profile.meanCovariance[pairIndex(r, c)] = p.covariance[r - 1][c - 1];
  }
  return p;
}

// The statistic with the full matrix made regular: V + c 1 1ᵀ (c of the size of V's entries) is
// positive definite and acts as V on profiles that sum to zero.
double regularisedStatistic(const Matrix& v, const std::vector<double>& d) {
  double c = 0.0;
  for (size_t r = 0; r < v.size(); ++r) c += v[r][r] / static_cast<double>(v.size());
  Matrix regular = v;
  for (auto& row : regular) {
    for (double& x : row) x += c;
  }
  return quadraticForm(regular, d);
}

TEST(ProfileWaldTest, IsTheSameWhicheverCategoryIsLeftOut) {
  std::mt19937_64 random(20260101);
  for (int k = 2; k <= 4; ++k) {
    for (int draw = 0; draw < 50; ++draw) {
      SCOPED_TRACE("k " + std::to_string(k) + ", draw " + std::to_string(draw));
      const RandomProfile p = randomProfile(random, k, draw % 2 == 0 ? 1.0 : 1e-6);
      const double oracle = regularisedStatistic(p.covariance, p.mean);
      for (int leftOut = 1; leftOut <= k; ++leftOut) {
        const WaldTest test =
            profileWaldTest(p.profile.meanDeviation, p.profile.meanCovariance, k, leftOut);
        ASSERT_EQ(test.fault, WaldFault::None) << leftOut;
        EXPECT_EQ(test.df, k - 1);
        EXPECT_NEAR(test.chiSquare, oracle, 1e-9 * oracle) << leftOut;
      }
      EXPECT_EQ(profileTest(p.profile, k).chiSquare,
                profileWaldTest(p.profile.meanDeviation, p.profile.meanCovariance, k, k).chiSquare);
    }
  }
}

TEST(ProfileWaldTest, OfTwoCategoriesIsTheSquareOfTheReportsZ) {
  DeviationSums sums;
  sums.inAnalyses = 40;
  sums.positiveDeviationSum = {0, 7.25, 3.5};
  sums.negativeDeviationSum = {0, 3.5, 7.25};
  sums.covarianceSum = {0, 9.5, -9.5, 9.5};
  const MeanDeviationProfile p = meanDeviationProfile(sums, 2);
  const WaldTest test = profileTest(p, 2);
  EXPECT_EQ(test.df, 1);
  EXPECT_NEAR(test.chiSquare, p.z * p.z, 1e-12 * p.z * p.z);

  DeviationSums other = sums;
  other.inAnalyses = 25;
  other.positiveDeviationSum = {0, 1.0, 4.0};
  other.negativeDeviationSum = {0, 4.0, 1.0};
  other.covarianceSum = {0, 6.0, -6.0, 6.0};
  const MeanDeviationProfile q = meanDeviationProfile(other, 2);
  // The report's Difference line: the difference of category 1 over the root of the summed
  // variances.
  const double z = (p.meanDeviation[1] - q.meanDeviation[1]) /
                   std::sqrt(p.meanCovariance[1] + q.meanCovariance[1]);
  EXPECT_NEAR(differenceTest(p, q, 2).chiSquare, z * z, 1e-12 * z * z);
  EXPECT_EQ(differenceTest(p, q, 2).df, 1);
}

TEST(DifferenceTest, IsTheProfileTestOfTheDifferenceWithTheSummedMatrices) {
  std::mt19937_64 random(7);
  for (int k = 2; k <= 4; ++k) {
    for (int draw = 0; draw < 20; ++draw) {
      const RandomProfile a = randomProfile(random, k);
      const RandomProfile b = randomProfile(random, k);
      std::vector<double> d(static_cast<size_t>(k));
      Matrix v = a.covariance;
      for (int r = 0; r < k; ++r) {
        d[r] = a.mean[r] - b.mean[r];
        for (int c = 0; c < k; ++c) v[r][c] += b.covariance[r][c];
      }
      const double oracle = regularisedStatistic(v, d);
      for (int leftOut = 1; leftOut <= k; ++leftOut) {
        EXPECT_NEAR(differenceTest(a.profile, b.profile, k, leftOut).chiSquare, oracle,
                    1e-9 * oracle);
      }
    }
  }
}

// The Wald test of the differences of groups 1..G-1 from group G on the first k-1 categories:
// the covariance of d_g - d_G and d_h - d_G is V_g (when g = h) plus V_G.
double stackedDifferenceStatistic(const std::vector<RandomProfile>& groups, int k) {
  const size_t n = static_cast<size_t>(k - 1);
  const size_t last = groups.size() - 1;
  std::vector<double> stacked;
  for (size_t g = 0; g < last; ++g) {
    for (size_t j = 0; j < n; ++j) stacked.push_back(groups[g].mean[j] - groups[last].mean[j]);
  }
  Matrix covariance(stacked.size(), std::vector<double>(stacked.size(), 0.0));
  for (size_t g = 0; g < last; ++g) {
    for (size_t h = 0; h < last; ++h) {
      for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
          covariance[g * n + r][h * n + c] =
              (g == h ? groups[g].covariance[r][c] : 0.0) + groups[last].covariance[r][c];
        }
      }
    }
  }
  return quadraticForm(covariance, stacked);
}

TEST(EqualityTest, EqualsTheWaldTestOfTheStackedDifferences) {
  std::mt19937_64 random(99);
  for (int k = 2; k <= 4; ++k) {
    for (const int groupCount : {2, 3, 5, 8}) {
      for (int draw = 0; draw < 10; ++draw) {
        SCOPED_TRACE("k " + std::to_string(k) + ", groups " + std::to_string(groupCount));
        std::vector<RandomProfile> groups;
        std::vector<MeanDeviationProfile> profiles;
        for (int g = 0; g < groupCount; ++g) {
          // Groups of very different sizes: matrices that differ by orders of magnitude.
          groups.push_back(randomProfile(random, k, std::pow(10.0, -(g % 4))));
          profiles.push_back(groups.back().profile);
        }
        const double oracle = stackedDifferenceStatistic(groups, k);
        for (int leftOut = 1; leftOut <= k; ++leftOut) {
          const WaldTest test = equalityTest(profiles, k, leftOut);
          ASSERT_EQ(test.fault, WaldFault::None);
          EXPECT_EQ(test.df, (groupCount - 1) * (k - 1));
          EXPECT_NEAR(test.chiSquare, oracle, 1e-9 * oracle) << leftOut;
        }
        if (groupCount == 2) {
          EXPECT_NEAR(equalityTest(profiles, k).chiSquare,
                      differenceTest(profiles[0], profiles[1], k).chiSquare, 1e-9 * oracle);
        }
      }
    }
  }
}

TEST(WaldTests, ASingularOrUnusableMatrixGivesNoStatistic) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> covariance;  // pairs of three categories
  };
  const Case cases[] = {
      {"zero matrix", {0, 0, 0, 0, 0, 0, 0}},
      // Categories 1 and 2 perfectly opposed: category 3 has no variance.
      {"singular", {0, 1, -1, 1, 0, 0, 0}},
      {"singular to within rounding", {0, 1, -1, 1 + 1e-14, 0, 0, 0}},
      {"negative variance", {0, -1, 0, 1, 0, 0, 1}},
      {"not a number", {0, nan, 0, 1, 0, 0, 1}},
      {"infinite", {0, std::numeric_limits<double>::infinity(), 0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeanDeviationProfile p;
    p.meanDeviation = {0, 0.1, -0.2, 0.1, 0};
    std::copy(c.covariance.begin(), c.covariance.end(), p.meanCovariance.begin());
    EXPECT_EQ(profileTest(p, 3).fault, WaldFault::NotPositiveDefinite);
    const MeanDeviationProfile groups[] = {p, p, p};
    EXPECT_EQ(equalityTest(groups, 3).fault, WaldFault::NotPositiveDefinite);
  }
  // Two groups whose matrices are singular each can still differ testably.
  MeanDeviationProfile a, b;
  a.meanDeviation = {0, 0.5, -0.5, 0, 0};
  b.meanDeviation = {0, 0.1, 0.1, -0.2, 0};
  a.meanCovariance = {0, 1, -1, 1, 0, 0, 0};
  b.meanCovariance = {0, 0, 0, 0, 0, 0, 0};
  b.meanCovariance[pairIndex(3, 3)] = 1;
  b.meanCovariance[pairIndex(2, 2)] = 1;
  b.meanCovariance[pairIndex(3, 2)] = -1;
  EXPECT_EQ(differenceTest(a, b, 3).fault, WaldFault::None);
}

// Persons with type probabilities of their own: several types impossible for some persons and
// some for every one, as the conditional distributions of total scores give them.
struct Population {
  int typeCount = 0;
  std::vector<std::vector<double>> p;  // per person [1..typeCount]
};

Population randomPopulation(std::mt19937_64& random, int typeCount, int persons,
                            const std::vector<int>& neverTypes) {
  Population population;
  population.typeCount = typeCount;
  for (int i = 0; i < persons; ++i) {
    std::vector<double> p(static_cast<size_t>(typeCount) + 1, 0.0);
    double sum = 0.0;
    for (int t = 1; t <= typeCount; ++t) {
      const bool never = std::find(neverTypes.begin(), neverTypes.end(), t) != neverTypes.end();
      // A third of a person's types have probability 0; weights spread over two orders of
      // magnitude, so that some types are rare.
      if (never || uniform(random) < 1.0 / 3.0) continue;
      p[t] = std::pow(10.0, -2.0 * uniform(random));
      sum += p[t];
    }
    if (sum == 0.0) {
      const int t = neverTypes.empty() || neverTypes[0] != 1 ? 1 : 2;
      p[t] = sum = 1.0;
    }
    for (double& x : p) x /= sum;
    population.p.push_back(p);
  }
  return population;
}

struct Sums {
  std::vector<double> expected;
  std::vector<double> products;
};

Sums populationSums(const Population& population) {
  const int types = population.typeCount;
  Sums sums{std::vector<double>(static_cast<size_t>(types) + 1, 0.0),
            std::vector<double>(static_cast<size_t>(types * (types + 1) / 2) + 1, 0.0)};
  for (const std::vector<double>& p : population.p) {
    for (int t = 1; t <= types; ++t) {
      sums.expected[t] += p[t];
      for (int u = 1; u <= t; ++u) sums.products[pairIndex(t, u)] += p[t] * p[u];
    }
  }
  return sums;
}

// Draws every person's type from `draw` (the persons' own probabilities under the null).
std::vector<int32> drawCounts(std::mt19937_64& random, const Population& draw) {
  std::vector<int32> counts(static_cast<size_t>(draw.typeCount) + 1, 0);
  for (const std::vector<double>& p : draw.p) {
    const double u = uniform(random);
    double cumulative = 0.0;
    int type = 0;
    for (int t = 1; t <= draw.typeCount; ++t) {
      if (p[t] == 0.0) continue;
      type = t;
      cumulative += p[t];
      if (u < cumulative) break;
    }
    ++counts[type];
  }
  return counts;
}

// The Kolmogorov-Smirnov distance of the sample from the uniform distribution on [0, 1].
double uniformDistance(std::vector<double> sample) {
  std::sort(sample.begin(), sample.end());
  const double n = static_cast<double>(sample.size());
  double distance = 0.0;
  for (size_t i = 0; i < sample.size(); ++i) {
    distance = std::max({distance, (static_cast<double>(i) + 1.0) / n - sample[i],
                         sample[i] - static_cast<double>(i) / n});
  }
  return distance;
}

TEST(TypeCountTest, PValuesAreUniformForPersonsDrawnFromTheirOwnProbabilities) {
  struct Case {
    int typeCount;
    int persons;
    std::vector<int> neverTypes;
  };
  const Case cases[] = {{4, 150, {}}, {12, 400, {}}, {12, 300, {3, 10}}};
  constexpr int replications = 5000;
  // The distance that a uniform sample of this size exceeds with probability 0.001.
  const double critical = 1.9495 / std::sqrt(static_cast<double>(replications));
  std::mt19937_64 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.typeCount) + " types, " + std::to_string(c.persons) + " persons");
    const Population population = randomPopulation(random, c.typeCount, c.persons, c.neverTypes);
    const Sums sums = populationSums(population);
    std::vector<double> p;
    for (int r = 0; r < replications; ++r) {
      const std::vector<int32> counts = drawCounts(random, population);
      const TypeCountTest result = typeCountTest(counts, sums.expected, sums.products, c.typeCount);
      ASSERT_EQ(result.test.fault, WaldFault::None);
      ASSERT_EQ(result.leftOut, c.neverTypes);
      ASSERT_EQ(result.test.df, c.typeCount - static_cast<int>(c.neverTypes.size()) - 1);
      p.push_back(chiSquareSurvival(result.test.chiSquare, result.test.df));
    }
    EXPECT_LT(uniformDistance(p), critical);

    // Persons who follow other probabilities than the model's: the test sees it.
    Population shifted = population;
    for (std::vector<double>& q : shifted.p) {
      double sum = 0.0;
      for (int t = 1; t <= c.typeCount; ++t) sum += (q[t] *= t % 2 == 0 ? 2.5 : 1.0);
      for (double& x : q) x /= sum;
    }
    int rejected = 0;
    for (int r = 0; r < 200; ++r) {
      const std::vector<int32> counts = drawCounts(random, shifted);
      const TypeCountTest result = typeCountTest(counts, sums.expected, sums.products, c.typeCount);
      rejected += chiSquareSurvival(result.test.chiSquare, result.test.df) < 0.05;
    }
    EXPECT_GT(rejected, 100);
  }
}

TEST(TypeCountTest, LeavesOutImpossibleTypesAndNeedsTwoPossibleOnes) {
  // One person who has type 2 or 4 with equal probabilities.
  const std::vector<double> expected = {0, 0, 0.5, 0, 0.5};
  std::vector<double> products(11, 0.0);
  products[pairIndex(2, 2)] = 0.25;
  products[pairIndex(4, 4)] = 0.25;
  products[pairIndex(4, 2)] = 0.25;
  const std::vector<int32> observed = {0, 0, 1, 0, 0};
  const TypeCountTest result = typeCountTest(observed, expected, products, 4);
  EXPECT_EQ(result.leftOut, (std::vector<int>{1, 3}));
  ASSERT_EQ(result.test.fault, WaldFault::None);
  EXPECT_EQ(result.test.df, 1);
  // (1 - 0.5)² / (0.5 - 0.25)
  EXPECT_DOUBLE_EQ(result.test.chiSquare, 1.0);

  // A type the model gives no chance, observed all the same.
  const std::vector<int32> impossible = {0, 1, 0, 0, 0};
  EXPECT_EQ(typeCountTest(impossible, expected, products, 4).test.chiSquare,
            std::numeric_limits<double>::infinity());

  // Only one possible type: nothing to test.
  const std::vector<double> one = {0, 0, 1, 0, 0};
  std::vector<double> oneProducts(11, 0.0);
  oneProducts[pairIndex(2, 2)] = 1;
  EXPECT_EQ(typeCountTest(observed, one, oneProducts, 4).test.fault, WaldFault::TooFewTypes);
}

}  // namespace
