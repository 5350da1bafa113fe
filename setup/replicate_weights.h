// The replicate weights of the person-variables rows, held in little memory: a row's replicate
// weights are most often a few multiples of its weight (the paired jackknife's 0, w and 2w,
// balanced repeated replication's 0 and 2w, Fay's (1 - k)w and (1 + k)w), so that a row keeps
// its distinct values once and two bits per replicate naming its value. A row with more
// distinct values than that keeps its R doubles as read. Either way a row gives back the very
// doubles it was given, bit for bit.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new values as they come: the replicate weights of a large file are
// written by the threads that read their rows, so that their memory is first touched there
// and not zeroed beforehand on one thread.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {
  }  // NOLINT(google-explicit-constructor)
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

class ReplicateWeights {
 public:
  // The most distinct values a row keeps in its own small table.
  static constexpr int distinctLimit = 4;

  // Room for `rows` rows of `count` replicate weights each, none of them written yet.
  void allocate(size_t rows, int count);

  int count() const { return count_; }
  size_t rows() const { return plain_.size(); }

  // Keeps the weights of a row in its small table and returns true, or, when they take more
  // than distinctLimit values, keeps nothing and returns false. Different rows may be kept on
  // different threads at once.
  bool keepCompact(size_t row, const double* weights);
  // Keeps the rows that keepCompact refused: `rows` in order, their weights one after another
  // in `weights`. One thread at a time.
  void keepPlain(const std::vector<size_t>& rows, std::vector<double> weights);
  // Keeps one row either way (one thread at a time).
  void keep(size_t row, const double* weights);

  // The R weights of a row: where they are kept as read, or else written to `scratch` (room
  // for R) from the row's table.
  const double* row(size_t row, double* scratch) const {
    if (plain_[row] != 0) return plainRow(row);
    const std::uint8_t* index = index_.data() + row * bytesPerRow_;
    const double* values = values_.data() + row * distinctLimit;
    for (int r = 0; r < count_; ++r) {
      scratch[r] = values[(index[r / entriesPerByte] >> (r % entriesPerByte * 2)) & 3];
    }
    return scratch;
  }
  // Row r's weights as a vector (for tests and small uses).
  std::vector<double> rowValues(size_t row) const;

 private:
  static constexpr int entriesPerByte = 4;  // two bits name one of distinctLimit values
  static_assert(distinctLimit <= 4);

  const double* plainRow(size_t row) const;

  int count_ = 0;
  size_t bytesPerRow_ = 0;  // whole bytes, so that the threads that keep rows share none
  // [row * bytesPerRow + (r - 1) / 4], two bits from bit 2 ((r - 1) mod 4): the entry of
  // replicate r in the row's table
  std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> index_;
  // [row * distinctLimit + j] the row's distinct values, in the order first met
  std::vector<double, UninitializedAllocator<double>> values_;
  // [row] 1 when the row's weights are kept as read, 0 when its table holds them
  std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> plain_;
  std::vector<size_t> plainRows_;                 // the rows kept as read, rising
  std::vector<const double*> plainWeights_;       // [i] where plainRows_[i]'s weights are
  std::vector<std::vector<double>> plainBlocks_;  // the weights kept as read, block by block
};
