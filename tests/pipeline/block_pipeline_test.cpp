// Tests of the block pipeline: blocks taken in reading order whatever the threads, the slots
// and the part the calling thread takes, and the first failure a single thread would meet
// rethrown with the blocks before it taken.
#include "pipeline/block_pipeline.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Blocks 0, 1, ... of uneven work, failing at the stages and blocks asked for.
class NumberedBlocks : public BlockStages {
 public:
  NumberedBlocks(int slots, long blockCount, std::set<std::string> failures)
      : slots_(slots), blockCount_(blockCount), failures_(std::move(failures)), inSlot_(slots) {}

  bool read(int slot) override {
    if (next_ == blockCount_) return false;
    failAt("read", next_);
    inSlot_[static_cast<size_t>(slot)] = {next_++, 0};
    return true;
  }

  // Prepared in order, each block once, after its reading.
  void prepare(int slot) override {
    Slot& held = inSlot_[static_cast<size_t>(slot)];
    EXPECT_EQ(held.block, prepared_) << "block " << held.block << " prepared out of order";
    ++prepared_;
    failAt("prepare", held.block);
    held.prepared = true;
  }

  void work(int slot) override {
    Slot& held = inSlot_[static_cast<size_t>(slot)];
    // Work of uneven length, so that later blocks often finish first.
    long sum = 0;
    for (long i = 0; i < (held.block * 7919) % 5 * 20000; ++i) sum += i % 3;
    failAt("work", held.block);
    held.preparedWhenWorked = held.prepared;
    held.spin = sum;
    held.worked = held.block * 2 + 1;
  }

  void take(int slot) override {
    const Slot& held = inSlot_[static_cast<size_t>(slot)];
    EXPECT_EQ(slot, held.block % slots_);
    EXPECT_TRUE(held.preparedWhenWorked) << "block " << held.block << " worked on unprepared";
    EXPECT_EQ(held.worked, held.block * 2 + 1) << "block " << held.block << " not worked on";
    taken.push_back(held.block);
    failAt("take", held.block);
  }

  std::vector<long> taken;

 private:
  struct Slot {
    long block = 0;
    bool prepared = false;
    bool preparedWhenWorked = false;
    long worked = 0;
    long spin = 0;  // the uneven work's result, kept so that it is done
  };

  void failAt(const std::string& stage, long block) const {
    const std::string name = stage + " " + std::to_string(block);
    if (failures_.contains(name)) throw std::runtime_error(name);
  }

  const int slots_;
  const long blockCount_;
  const std::set<std::string> failures_;
  std::vector<Slot> inSlot_;
  long next_ = 0;
  long prepared_ = 0;
};

TEST(BlockPipelineTest, BlocksInOrderAndTheFirstFailureOfASerialRun) {
  struct Case {
    std::set<std::string> failures;
    long taken;         // blocks taken: 0 to taken - 1
    std::string error;  // the failure rethrown; empty: none
  };
  const Case cases[] = {
      {{}, 60, ""},
      {{"read 20"}, 20, "read 20"},
      {{"work 20"}, 20, "work 20"},
      {{"take 20"}, 21, "take 20"},  // block 20 was taken when it failed
      {{"work 20", "work 10"}, 10, "work 10"},
      {{"read 30", "work 25"}, 25, "work 25"},
      {{"read 5", "work 3"}, 3, "work 3"},
      {{"read 4", "take 3"}, 4, "take 3"},
      {{"read 0"}, 0, "read 0"},
      {{"work 59"}, 59, "work 59"},
      {{"prepare 20"}, 20, "prepare 20"},
      {{"prepare 20", "read 21"}, 20, "prepare 20"},
      {{"read 20", "prepare 19"}, 19, "prepare 19"},
      {{"prepare 30", "work 25"}, 25, "work 25"},
      {{"prepare 4", "take 3"}, 4, "take 3"},
      {{"prepare 0"}, 0, "prepare 0"},
  };
  // The calling thread working beside the workers or not, taking the blocks itself or leaving
  // them to a taker of their own, reading them itself or leaving them to a reader of their own.
  struct Part {
    bool callerWorks;
    bool separateTaker;
    bool separateReader;
  };
  const Part parts[] = {{true, false, false}, {false, false, false}, {false, true, false},
                        {true, true, false},  {false, true, true},   {true, false, true},
                        {false, false, true}};
  for (const Part part : parts) {
    for (const int threads : {1, 2, 8}) {
      for (const int slots : {1, 2, 16}) {
        for (const Case& c : cases) {
          const std::string shown = testing::PrintToString(c.failures) + ", " +
                                    std::to_string(threads) + " threads, " + std::to_string(slots) +
                                    " slots, the caller " +
                                    (part.callerWorks ? "working" : "not working") +
                                    (part.separateTaker ? ", a taker of its own" : "") +
                                    (part.separateReader ? ", a reader of its own" : "");
          NumberedBlocks blocks(slots, 60, c.failures);
          std::string error;
          try {
            runBlockPipeline(PipelineShape{threads, slots, part.callerWorks, part.separateTaker,
                                           part.separateReader},
                             blocks);
          } catch (const std::runtime_error& failure) {
            error = failure.what();
          }
          EXPECT_EQ(error, c.error) << shown;
          std::vector<long> expected;
          for (long b = 0; b < c.taken; ++b) expected.push_back(b);
          EXPECT_EQ(blocks.taken, expected) << shown;
        }
      }
    }
  }
}

}  // namespace
