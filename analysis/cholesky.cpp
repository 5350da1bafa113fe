// The Cholesky factorization of small symmetric matrices, with the test that refuses a matrix
// that is singular to within rounding.
#include "analysis/cholesky.h"

#include <cmath>
#include <utility>

// Builds L column by column, each column using only those before it, then answers all questions
// about A⁻¹ by triangular solves. New factors come only from `of`, which accepts only positive
// finite pivots, so forward and solve divide by lower_(r, r) unchecked. inverseQuadraticForm needs
// just the forward half; inverse calls solve once per column.
std::optional<CholeskyFactor> CholeskyFactor::of(const SquareMatrix& a) {
  const int n = a.size();
  SquareMatrix lower(n);
  for (int j = 0; j < n; ++j) {
    const double diagonal = a(j, j);
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(diagonal > 0.0) || !std::isfinite(diagonal)) return std::nullopt;
    double pivot = diagonal;
    for (int m = 0; m < j; ++m) pivot -= lower(j, m) * lower(j, m);
    // For rows (4, 2) and (2, 1), lower(1, 0) is 2 / 2 = 1 and the second pivot 1 - 1 = 0, so the
    // matrix is refused.
    if (!(pivot > choleskyRelativeTolerance * diagonal) || !std::isfinite(pivot)) {
      return std::nullopt;
    }
    const double root = std::sqrt(pivot);
    lower(j, j) = root;
    for (int r = j + 1; r < n; ++r) {
      double sum = a(r, j);
      for (int m = 0; m < j; ++m) sum -= lower(r, m) * lower(j, m);
      lower(r, j) = sum / root;
    }
  }
  return CholeskyFactor(std::move(lower));
}

std::vector<double> CholeskyFactor::forward(std::span<const double> b) const {
  const int n = size();
  std::vector<double> y(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) {
    double sum = b[static_cast<size_t>(r)];
    for (int m = 0; m < r; ++m) sum -= lower_(r, m) * y[static_cast<size_t>(m)];
    y[static_cast<size_t>(r)] = sum / lower_(r, r);
  }
  return y;
}

double CholeskyFactor::inverseQuadraticForm(std::span<const double> b) const {
  double sum = 0.0;
  for (const double y : forward(b)) sum += y * y;
  return sum;
}

std::vector<double> CholeskyFactor::solve(std::span<const double> b) const {
  // L y = b, then Lᵀ x = y.
  std::vector<double> x = forward(b);
  const int n = size();
  for (int r = n - 1; r >= 0; --r) {
    double sum = x[static_cast<size_t>(r)];
    // Lᵀ(r, m) is read as lower_(m, r). Going upwards, x[m] below r is already solved while x[r]
    // still holds y.
    for (int m = r + 1; m < n; ++m) sum -= lower_(m, r) * x[static_cast<size_t>(m)];
    x[static_cast<size_t>(r)] = sum / lower_(r, r);
  }
  return x;
}

SquareMatrix CholeskyFactor::inverse() const {
  const int n = size();
  SquareMatrix result(n);
  std::vector<double> unit(static_cast<size_t>(n), 0.0);
  for (int c = 0; c < n; ++c) {
    unit[static_cast<size_t>(c)] = 1.0;
    const std::vector<double> column = solve(unit);
    for (int r = 0; r < n; ++r) result(r, c) = column[static_cast<size_t>(r)];
    unit[static_cast<size_t>(c)] = 0.0;
  }
  return result;
}
