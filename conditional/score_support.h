// The scores a list of items can give, found in integers from the items' weights and response
// categories alone: the support of the list's score distribution, whatever its parameters.
//
// The symmetric functions hold the same information as the entries that are not 0, but in
// floating point; whether a category's score is fixed at a total score is decided here, exactly,
// so that its expectation can be that score and not a ratio of two roundings of one product.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recordio/fixed_width.h"

// One bit per score 0..max: set when some response vector of the list gives that score.
class ScoreSupport {
 public:
  // Makes this the support of the items [1..count] with `weights` and `levels` (response
  // categories above zero), indexed from 1. Keeps the capacity of its words. Requires
  // nonnegative weights and levels.
  void assign(std::span<const int16> weights, std::span<const int16> levels, int count);

  // Whether the list can give score v; false outside 0..max.
  bool has(int v) const {
    return v >= 0 && v <= max_ &&
           ((words_[static_cast<size_t>(v) / 64] >> (static_cast<unsigned>(v) % 64)) & 1U) != 0;
  }
  int max() const { return max_; }

 private:
  std::vector<std::uint64_t> words_{1};  // bit v % 64 of word v / 64; the empty list gives {0}
  int max_ = 0;
};

// The score category k's part of the item set must have at total score s when only one split of
// s between the part (`inside`) and the rest (`outside`) is possible; -1 when several are, or
// none.
int fixedPartScore(const ScoreSupport& inside, const ScoreSupport& outside, int s);
