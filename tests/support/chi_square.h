// An independent reference for chi-square p-values: the survival function for whole degrees of
// freedom from its closed forms, the Poisson tail for even df and the normal tail for odd df.
#pragma once

#include <cmath>
#include <numbers>

namespace support {

// P(X >= x) for X chi-square with `df` (1 or more) degrees of freedom.
inline double chiSquareSurvival(double x, int df) {
  const double h = x / 2.0;
  if (df % 2 == 0) {
    double term = std::exp(-h), sum = term;
    for (int i = 1; i < df / 2; ++i) sum += (term *= h / i);
    return sum;
  }
  double sum = std::erfc(std::sqrt(h));
  double term = std::sqrt(x) * std::exp(-h) * std::sqrt(2.0 / std::numbers::pi);
  for (int i = 1; i <= (df - 1) / 2; ++i) {
    sum += term;
    term *= x / (2 * i + 1);
  }
  return sum;
}

}  // namespace support
