// Keeping a row's replicate weights in its small table of distinct values, or as read.
#include "setup/replicate_weights.h"

#include <algorithm>
#include <bit>

void ReplicateWeights::allocate(size_t rows, int count) {
  count_ = count;
  bytesPerRow_ = (static_cast<size_t>(count) + entriesPerByte - 1) / entriesPerByte;
  index_.resize(rows * bytesPerRow_);
  values_.resize(rows * distinctLimit);
  plain_.resize(rows);
  plainRows_.clear();
  plainWeights_.clear();
  plainBlocks_.clear();
}

bool ReplicateWeights::keepCompact(size_t row, const double* weights) {
  // Values are the same when their bits are (so that 0 and -0 stay apart).
  std::uint64_t bits[distinctLimit];
  double* values = values_.data() + row * distinctLimit;
  std::uint8_t* index = index_.data() + row * bytesPerRow_;
  std::fill(index, index + bytesPerRow_, std::uint8_t{0});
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
    index[r / entriesPerByte] |= static_cast<std::uint8_t>(j << (r % entriesPerByte * 2));
  }
  plain_[row] = 0;
  return true;
}

void ReplicateWeights::keepPlain(const std::vector<size_t>& rows, std::vector<double> weights) {
  if (rows.empty()) return;
  plainBlocks_.push_back(std::move(weights));
  const double* at = plainBlocks_.back().data();
  for (const size_t row : rows) {
    plain_[row] = 1;
    // Mostly in rising order, as the rows come; a row given out of it takes its place.
    const auto place = std::upper_bound(plainRows_.begin(), plainRows_.end(), row);
    plainWeights_.insert(plainWeights_.begin() + (place - plainRows_.begin()), at);
    plainRows_.insert(place, row);
    at += count_;
  }
}

const double* ReplicateWeights::plainRow(size_t row) const {
  const auto place = std::lower_bound(plainRows_.begin(), plainRows_.end(), row);
  return plainWeights_[static_cast<size_t>(place - plainRows_.begin())];
}

void ReplicateWeights::keep(size_t row, const double* weights) {
  if (!keepCompact(row, weights)) keepPlain({row}, std::vector<double>(weights, weights + count_));
}

std::vector<double> ReplicateWeights::rowValues(size_t row) const {
  std::vector<double> scratch(static_cast<size_t>(count_));
  const double* values = this->row(row, scratch.data());
  return std::vector<double>(values, values + count_);
}
