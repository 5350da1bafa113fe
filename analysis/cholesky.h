// Small dense symmetric matrices and their Cholesky factors, for the quadratic forms of the
// group tests: the matrices have a few dozen rows at most, so plain loops over a flat array
// serve.
//
// Indices here are 0-based (rows and columns 0..n-1), unlike the category-indexed arrays of the
// analysis.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

// An n by n matrix, row by row.
class SquareMatrix {
 public:
  SquareMatrix() = default;
  explicit SquareMatrix(int n) : n_(n), a_(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0) {}

  int size() const { return n_; }
  double operator()(int r, int c) const { return a_[index(r, c)]; }
  double& operator()(int r, int c) { return a_[index(r, c)]; }

 private:
  size_t index(int r, int c) const {
    return static_cast<size_t>(r) * static_cast<size_t>(n_) + static_cast<size_t>(c);
  }
  int n_ = 0;
  std::vector<double> a_;
};

// A pivot of the factorization that is not above this fraction of its diagonal entry counts as
// zero: the matrix is then singular to within rounding (a variable that is, to 10 digits, a
// linear function of the others), and its inverse would only magnify rounding errors.
inline constexpr double choleskyRelativeTolerance = 1e-10;

// The lower triangular L with L Lᵀ = A of a symmetric positive definite A.
class CholeskyFactor {
 public:
  // Returns the factor of the symmetric matrix `a` (only its lower triangle is read), or nothing
  // when `a` is not positive definite: a diagonal entry or a pivot that is not above
  // choleskyRelativeTolerance times its diagonal entry, or one that is not a finite number.
  static std::optional<CholeskyFactor> of(const SquareMatrix& a);

  int size() const { return lower_.size(); }

  // Returns bᵀ A⁻¹ b, as the squared length of L⁻¹ b (so never below 0). Requires b of size().
  double inverseQuadraticForm(std::span<const double> b) const;

  // Returns A⁻¹ b. Requires b of size().
  std::vector<double> solve(std::span<const double> b) const;

  // Returns A⁻¹.
  SquareMatrix inverse() const;

 private:
  explicit CholeskyFactor(SquareMatrix lower) : lower_(std::move(lower)) {}
  // Returns L⁻¹ b.
  std::vector<double> forward(std::span<const double> b) const;

  SquareMatrix lower_;
};
