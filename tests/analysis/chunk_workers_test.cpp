// The helpers kept for many short rounds of work: every piece of every round runs once, on any
// number of threads, and a failing piece is reported without stopping the helpers.
#include "analysis/chunk_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(ChunkWorkers, EveryPieceOfEveryRoundRunsOnce) {
  for (const int threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    ChunkWorkers workers(threads);
    for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{300}}) {
      for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> runs(count);
        workers.run(count, [&](size_t i) { runs[i].fetch_add(1); });
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << count << " " << i;
      }
    }
  }
}

TEST(ChunkWorkers, AFailingPieceIsThrownAndTheNextRoundRuns) {
  ChunkWorkers workers(4);
  EXPECT_THROW(workers.run(64,
                           [](size_t i) {
                             if (i == 17) throw std::runtime_error("piece 17");
                           }),
               std::runtime_error);
  std::atomic<size_t> sum{0};
  workers.run(64, [&](size_t i) { sum.fetch_add(i); });
  EXPECT_EQ(sum.load(), size_t{64 * 63 / 2});
}

}  // namespace
