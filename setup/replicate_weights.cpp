// Keeping a row's replicate weights in its small table of distinct values, or as read.
#include "setup/replicate_weights.h"

#include <bit>

void ReplicateWeights::allocate(size_t rows, int count) {
  count_ = count;
  index_.resize(rows * static_cast<size_t>(count));
  values_.resize(rows * distinctLimit);
  plainOf_.resize(rows);
  plainBlocks_.clear();
}

bool ReplicateWeights::keepCompact(size_t row, const double* weights) {
  // Values are the same when their bits are (so that 0 and -0 stay apart).
  std::uint64_t bits[distinctLimit];
  double* values = values_.data() + row * distinctLimit;
  std::uint8_t* index = index_.data() + row * static_cast<size_t>(count_);
  int distinct = 0;
  for (int r = 0; r < count_; ++r) {
    const auto b = std::bit_cast<std::uint64_t>(weights[r]);
    int j = 0;
    while (j < distinct && bits[j] != b) ++j;
    if (j == distinct) {
      if (distinct == distinctLimit) return false;
      bits[j] = b;
      values[j] = weights[r];
      ++distinct;
    }
    index[r] = static_cast<std::uint8_t>(j);
  }
  plainOf_[row] = nullptr;
  return true;
}

void ReplicateWeights::keepPlain(const std::vector<size_t>& rows, std::vector<double> weights) {
  if (rows.empty()) return;
  plainBlocks_.push_back(std::move(weights));
  const double* at = plainBlocks_.back().data();
  for (const size_t row : rows) {
    plainOf_[row] = at;
    at += count_;
  }
}

void ReplicateWeights::keep(size_t row, const double* weights) {
  if (!keepCompact(row, weights)) keepPlain({row}, std::vector<double>(weights, weights + count_));
}

std::vector<double> ReplicateWeights::rowValues(size_t row) const {
  std::vector<double> scratch(static_cast<size_t>(count_));
  const double* values = this->row(row, scratch.data());
  return std::vector<double>(values, values + count_);
}
