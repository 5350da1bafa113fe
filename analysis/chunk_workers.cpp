// Helpers that wait between rounds of work instead of being started for each.
#include "analysis/chunk_workers.h"

#include <system_error>
#include <utility>

ChunkWorkers::ChunkWorkers(int threads) {
  for (int t = 1; t < threads; ++t) {
    try {
      helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;  // a thread the system cannot give is done without
    }
  }
}

ChunkWorkers::~ChunkWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void ChunkWorkers::take() {
  for (size_t i; (i = next_.fetch_add(1)) < count_;) {
    try {
      (*work_)(i);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      next_.store(count_);
    }
  }
}

void ChunkWorkers::serve() {
  size_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    ++active_;
    lock.unlock();
    take();
    lock.lock();
    if (--active_ == 0) done_.notify_all();
  }
}

void ChunkWorkers::run(size_t count, const std::function<void(size_t)>& work) {
  if (helpers_.empty() || count <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  {
    // A helper that woke late for the last round may still be looking at it.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return active_ == 0; });
    work_ = &work;
    count_ = count;
    next_.store(0);
    failure_ = nullptr;
    ++round_;
  }
  wake_.notify_all();
  take();
  // Every piece is taken: wait for the helpers still running one, not for those that have not
  // woken yet (on a busy machine a helper can wait long for a processor), which find nothing
  // left.
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return active_ == 0; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}
