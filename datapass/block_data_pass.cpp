// The block stages of the data pass. A block keeps the lines it read (only the columns that
// count), the scorer that works on them and their outcomes; blocks are reused slot by slot, so
// that once every slot has held a full block the pass allocates nothing more.
//
// An error belongs to the line at which a serial pass would meet it: a failure to read the data
// file after the block's last line, or a line that cannot be decoded. The block notes the first
// such line; the lines before it are worked on and taken, the error is thrown when the ledger
// reaches it, and no later line is taken.
#include "datapass/block_data_pass.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/block_pipeline.h"

namespace {

struct LineBlock {
  std::string text;          // the lines' columns that count, one after another
  std::vector<size_t> ends;  // where each line ends in `text`
  long firstLineNumber = 0;  // of the block's first line
  std::vector<RecordOutcome> outcomes;
  size_t lineCount = 0;      // lines read into the block
  size_t errorAt = 0;        // lines before the error (lineCount without one)
  std::exception_ptr error;  // what ends the pass at line errorAt, if anything
  std::unique_ptr<RecordScorer> scorer;

  std::string_view line(size_t n) const {
    const size_t begin = n == 0 ? 0 : ends[n - 1];
    return std::string_view(text).substr(begin, ends[n] - begin);
  }
};

class DataPassStages : public BlockStages {
 public:
  DataPassStages(const ScoringTables& tables, DataFile& data, RecordLedger& ledger, int slots,
                 int blockLines)
      : tables_(tables),
        data_(data),
        ledger_(ledger),
        blockLines_(static_cast<size_t>(blockLines)),
        blocks_(static_cast<size_t>(slots)) {}

  bool read(int slot) override {
    if (ended_) return false;
    LineBlock& block = blocks_[static_cast<size_t>(slot)];
    block.text.clear();
    block.ends.clear();
    block.lineCount = 0;
    block.error = nullptr;
    try {
      std::string_view line;
      while (block.lineCount < blockLines_ && data_.next(line)) {
        if (block.lineCount == 0) block.firstLineNumber = data_.lineNumber();
        block.text.append(line.data(), std::min(line.size(), tables_.recordLength));
        block.ends.push_back(block.text.size());
        ++block.lineCount;
      }
      if (block.lineCount < blockLines_) ended_ = true;
    } catch (...) {
      // The lines read before the failure go first, as in a serial pass.
      block.error = std::current_exception();
      ended_ = true;
    }
    block.errorAt = block.lineCount;
    // The working storage is made here, so that the workers allocate nothing: a thread that
    // never allocates costs the process no memory arena of its own.
    if (block.scorer == nullptr) block.scorer = std::make_unique<RecordScorer>(tables_);
    while (block.outcomes.size() < block.lineCount) {
      block.scorer->prepare(block.outcomes.emplace_back());
    }
    return block.lineCount > 0 || block.error != nullptr;
  }

  void work(int slot) override {
    LineBlock& block = blocks_[static_cast<size_t>(slot)];
    for (size_t n = 0; n < block.errorAt; ++n) {
      try {
        block.scorer->score(block.line(n), block.firstLineNumber + static_cast<long>(n),
                            block.outcomes[n]);
      } catch (...) {
        block.error = std::current_exception();
        block.errorAt = n;
        break;
      }
    }
  }

  void take(int slot) override {
    const LineBlock& block = blocks_[static_cast<size_t>(slot)];
    // The outcomes were written on other cores: ask for all their lists at once, so that their
    // transfers overlap instead of each stalling the ledger's turn in its record.
    for (size_t n = 0; n < block.errorAt; ++n) {
      const PersonRecord& person = block.outcomes[n].person;
      __builtin_prefetch(person.categoryScores.data());
      if (person.excludedCount > 0) __builtin_prefetch(person.excludedItems.data());
    }
    for (size_t n = 0; n < block.errorAt; ++n) ledger_.take(block.outcomes[n]);
    if (block.error != nullptr) std::rethrow_exception(block.error);
  }

 private:
  const ScoringTables& tables_;
  DataFile& data_;
  RecordLedger& ledger_;
  const size_t blockLines_;
  std::vector<LineBlock> blocks_;
  bool ended_ = false;  // the reading stage's: the file has no more lines
};

}  // namespace

void passInBlocks(const ScoringTables& tables, DataFile& data, RecordLedger& ledger, int threads,
                  int blockLines) {
  // Two blocks per thread keep every thread busy while the reading and taking stages catch up.
  // The blocks in flight hold the pass's memory, so there are never more than maxSlots of them,
  // and no more threads than blocks to work on.
  constexpr int maxSlots = 128;
  const int slots = std::min(2 * std::max(threads, 1), maxSlots);
  DataPassStages stages(tables, data, ledger, slots, std::max(blockLines, 1));
  // From three threads on, one of them takes the blocks (the ledger's counting and writing)
  // while the calling thread reads on, so that reading is the one stage no thread shares with
  // another. The two touch nothing in common: reading fills a slot only after its block was
  // taken, and the ledger's files and counts are not the data file.
  const bool separateTaker = threads >= 3;
  const int pipelineThreads = separateTaker ? threads - 1 : threads;
  runBlockPipeline(PipelineShape{std::min(pipelineThreads, slots), slots, true, separateTaker},
                   stages);
}
