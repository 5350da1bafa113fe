// The check of the covariances W of four categories against a reference: each covariance to
// 1e-12 of sqrt(V(a) V(b)), the scale its size cannot exceed, and to 1e-20 where that scale is
// about 0 (a category whose score the total score fixes, or a total score with one vector).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"

// Whether `got` is within the tolerance above of `want`, given the reference variances of the
// two categories.
inline bool covarianceClose(long double want, double got, long double varianceA,
                            long double varianceB) {
  const long double scale = std::sqrt(std::max(varianceA, 0.0L) * std::max(varianceB, 0.0L));
  return std::fabs(static_cast<long double>(got) - want) <= std::max(1e-12L * scale, 1e-20L);
}

// Compares W(1..10, s) of `tables` with the reference covariances want[1..10] (pairs numbered
// as W's).
inline void expectFourCategoryCovariances(const ConditionalTables& tables, int s,
                                          const std::array<long double, pairArraySize>& want,
                                          const std::string& where) {
  for (int a = 1; a <= maxCategories; ++a) {
    for (int b = 1; b <= a; ++b) {
      const int m = pairIndex(a, b);
      EXPECT_PRED4(covarianceClose, want[m], tables.W(m, s), want[pairIndex(a, a)],
                   want[pairIndex(b, b)])
          << where << ", s = " << s << ", pair (" << a << "," << b << ")";
    }
  }
}
