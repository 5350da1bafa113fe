// The block pipeline on oneTBB: parallel_pipeline with a serial-in-order reading stage, a
// parallel working stage and a serial-in-order taking stage, in a task arena of its own so that
// it uses no more threads than asked for.
//
// No exception leaves a stage into the library: each stage keeps what it caught, the pipeline
// runs dry, and the exception a single thread would have met first is rethrown at the end.
//
// Under ThreadSanitizer: the library as the system ships it is not built for the sanitizer, so
// the sanitizer cannot see how the library hands a block from stage to stage. The stages say it
// themselves with the sanitizer's annotations, exactly as far as the pipeline promises it: what
// was done before the run comes before every stage; one call of a serial stage comes before its
// next call; the reading, working and taking of a block come one after another, and a slot's
// taking before its next reading; every stage comes before the end of the run. Two blocks being
// worked on at once have no such order, so a working stage that touched anything shared would
// still be reported.
#include "datapass/block_pipeline.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define PROFILE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PROFILE_THREAD_SANITIZER 1
#endif
#endif

#ifdef PROFILE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// What the pipeline orders, for ThreadSanitizer: `after` on an address sees everything done
// before any `before` on the same address. Nothing in other builds.
#ifdef PROFILE_THREAD_SANITIZER
void before(const void* address) { __tsan_release(const_cast<void*>(address)); }
void after(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
#else
void before(const void*) {}
void after(const void*) {}
#endif

// The addresses of the orders that hold for every run. They are fixed, so that a stage can
// name them before it has read anything that another thread wrote.
char runStarts;
char runEnds;
char readingTurn;
char takingTurn;

// What the stages of one run share.
struct RunState {
  explicit RunState(int slots) : workErrors(static_cast<size_t>(slots)) {}

  long nextBlock = 0;                          // the reading stage's
  std::exception_ptr readError;                // the reading stage's
  std::vector<std::exception_ptr> workErrors;  // per slot: the working stage's, for the taking
  std::exception_ptr takeError;                // the taking stage's; also a block's work error
  std::atomic<bool> stopping{false};           // set by the taking stage at an error
};

void runSerially(int slots, BlockStages& stages) {
  for (long block = 0;; ++block) {
    const int slot = static_cast<int>(block % slots);
    if (!stages.read(slot)) return;
    stages.work(slot);
    stages.take(slot);
  }
}

}  // namespace

void runBlockPipeline(int threads, int slots, BlockStages& stages) {
  if (threads <= 1) {
    runSerially(slots, stages);
    return;
  }
  RunState state(slots);

  auto reading = [&state, &stages, slots](tbb::flow_control& control) -> int {
    after(&runStarts);
    after(&readingTurn);
    int slot = 0;
    bool more = false;
    if (!state.stopping.load() && state.readError == nullptr) {
      slot = static_cast<int>(state.nextBlock % slots);
      after(&state.workErrors[static_cast<size_t>(slot)]);
      try {
        more = stages.read(slot);
      } catch (...) {
        state.readError = std::current_exception();
      }
      before(&state.workErrors[static_cast<size_t>(slot)]);
    }
    if (more) {
      ++state.nextBlock;
    } else {
      control.stop();
    }
    before(&readingTurn);
    before(&runEnds);
    return slot;
  };

  auto working = [&state, &stages](int slot) -> int {
    after(&runStarts);
    std::exception_ptr& error = state.workErrors[static_cast<size_t>(slot)];
    after(&error);
    if (!state.stopping.load()) {
      try {
        stages.work(slot);
      } catch (...) {
        error = std::current_exception();
      }
    }
    before(&error);
    before(&runEnds);
    return slot;
  };

  auto taking = [&state, &stages](int slot) {
    after(&runStarts);
    after(&takingTurn);
    std::exception_ptr& error = state.workErrors[static_cast<size_t>(slot)];
    after(&error);
    if (!state.stopping.load()) {
      try {
        if (error != nullptr) std::rethrow_exception(error);
        stages.take(slot);
      } catch (...) {
        state.takeError = std::current_exception();
        state.stopping.store(true);
      }
    }
    error = nullptr;
    before(&error);
    before(&takingTurn);
    before(&runEnds);
  };

  const tbb::filter<void, void> chain =
      tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order, reading) &
      tbb::make_filter<int, int>(tbb::filter_mode::parallel, working) &
      tbb::make_filter<int, void>(tbb::filter_mode::serial_in_order, taking);
  tbb::task_arena arena(threads);
  before(&runStarts);
  arena.execute([&chain, slots] { tbb::parallel_pipeline(static_cast<size_t>(slots), chain); });
  after(&runEnds);

  // A block's failure comes before the failure to read a later block.
  if (state.takeError != nullptr) std::rethrow_exception(state.takeError);
  if (state.readError != nullptr) std::rethrow_exception(state.readError);
}
