// The replicate weights of a row come back as the very doubles given, whether its small table
// of distinct values holds them or they are kept as read.
#include "setup/replicate_weights.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

struct RowCase {
  std::string what;
  std::vector<double> weights;
  bool compact;  // fits the row's small table
};

TEST(ReplicateWeights, GiveBackEveryRowBitForBit) {
  const std::vector<RowCase> cases = {
      {"paired jackknife: 0, w, 2w", {2.5, 5, 0, 2.5, 2.5, 5}, true},
      {"balanced repeated replication: 0, 2w", {0, 7.25, 7.25, 0, 0, 7.25}, true},
      {"Fay: (1 - k)w, (1 + k)w", {0.15, 0.45, 0.45, 0.15, 0.45, 0.15}, true},
      {"one value", {3, 3, 3, 3, 3, 3}, true},
      {"as many values as the table holds", {1, 2, 3, 4, 4, 1}, true},
      {"one value more than the table holds", {1, 2, 3, 4, 5, 1}, false},
      {"every value its own", {1.5, 2.5, 3.5, 4.5, 5.5, 6.5}, false},
      {"0 and -0 kept apart", {0.0, -0.0, 1, -0.0, 0.0, 1}, true},
      {"values a bit apart", {0.1 + 0.2, 0.3, 0.1 + 0.2, 0.3, 0.3, 0.3}, true},
  };
  ReplicateWeights weights;
  weights.allocate(cases.size(), 6);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(weights.keepCompact(i, cases[i].weights.data()), cases[i].compact) << cases[i].what;
  }
  // The refused rows are kept as read, here in one block, rows out of order.
  std::vector<size_t> plainRows;
  std::vector<double> plainWeights;
  for (size_t i = cases.size(); i-- > 0;) {
    if (cases[i].compact) continue;
    plainRows.push_back(i);
    plainWeights.insert(plainWeights.end(), cases[i].weights.begin(), cases[i].weights.end());
  }
  weights.keepPlain(plainRows, plainWeights);
  ASSERT_EQ(weights.rows(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(bitsOf(weights.rowValues(i)), bitsOf(cases[i].weights)) << cases[i].what;
  }
}

TEST(ReplicateWeights, KeepTakesEitherWay) {
  ReplicateWeights weights;
  weights.allocate(3, 5);
  const std::vector<std::vector<double>> rows = {{1, 2, 3, 4, 5}, {0, 4, 4, 0, 2}, {9, 8, 7, 6, 5}};
  for (size_t i = 0; i < rows.size(); ++i) weights.keep(i, rows[i].data());
  double scratch[5];
  for (size_t i = 0; i < rows.size(); ++i) {
    const double* got = weights.row(i, scratch);
    EXPECT_EQ(std::vector<double>(got, got + 5), rows[i]) << i;
  }
}

}  // namespace
