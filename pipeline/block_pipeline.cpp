// The block pipeline on plain standard threads: the calling thread reads and prepares the blocks
// and takes them in order, and works on blocks itself while it waits; up to threads - 1 workers
// work on the others. A reader and a taker of their own may take the reading and the taking off
// the calling thread. One mutex guards the state of every slot, so each hand-over of a block from
// stage to stage is ordered by it (and ThreadSanitizer sees it so).
//
// A worker that cannot be started (the system has no threads or address space left for it) is
// done without: the blocks are then worked on by fewer threads, in the end by the calling
// thread alone, with the same result.
//
// No exception leaves a stage unseen: each stage keeps what it caught, the pipeline runs dry,
// and the exception a single thread would have met first is rethrown at the end.
#include "pipeline/block_pipeline.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void runSerially(int slots, BlockStages& stages) {
  for (long block = 0;; ++block) {
    const int slot = static_cast<int>(block % slots);
    if (!stages.read(slot)) return;
    stages.prepare(slot);
    stages.work(slot);
    stages.take(slot);
  }
}

class Pipeline {
 public:
  Pipeline(int slots, bool callerWorks, BlockStages& stages)
      : slots_(slots),
        callerWorks_(callerWorks),
        callerTakes_(true),
        stages_(stages),
        done_(static_cast<size_t>(slots), false),
        workErrors_(static_cast<size_t>(slots)) {}

  // Stops and joins the workers, also when the calling thread leaves by an exception.
  ~Pipeline() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    workAvailable_.notify_all();
    workDone_.notify_all();
    headDone_.notify_all();
    slotFree_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    if (taker_.joinable()) taker_.join();
    if (reader_.joinable()) reader_.join();
  }

  // Starts up to `count` workers; as many as the system gives. Without any, the calling thread
  // works on the blocks after all.
  void startWorkers(int count) {
    for (int w = 0; w < count; ++w) {
      try {
        workers_.emplace_back([this] { workerLoop(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers_.empty()) callerWorks_ = true;
  }

  // Starts a thread that takes the blocks in order while the calling thread reads; without it
  // (the system gives none) the calling thread takes them as well.
  void startTaker() {
    try {
      taker_ = std::thread([this] { takerLoop(); });
      callerTakes_ = false;
    } catch (const std::system_error&) {
      callerTakes_ = true;
    }
  }

  // Starts a thread that reads the blocks ahead while the calling thread prepares them; without
  // it (the system gives none) the calling thread reads them as well.
  void startReader() {
    try {
      reader_ = std::thread([this] { readerLoop(); });
      callerReads_ = false;
    } catch (const std::system_error&) {
      callerReads_ = true;
    }
  }

  // The calling thread's part: reading (or taking the blocks the reader read) and preparing,
  // taking in order, and working while it waits.
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (callerTakes_ && takeOldest(lock)) {
        if (!callerReads_) slotFree_.notify_one();
        continue;
      }
      if (!ended_ && !callerReads_ && read_ == fetched_ && fetchEnded_) {
        ended_ = true;
        headDone_.notify_one();  // the taker may wait for the end
        continue;
      }
      if (!ended_ && (callerReads_ ? read_ - taken_ < slots_ : read_ < fetched_)) {
        const int slot = static_cast<int>(read_ % slots_);
        lock.unlock();
        const bool more = callerReads_ ? read(slot) && prepare(slot) : prepare(slot);
        lock.lock();
        if (more) {
          ++read_;
          ready_.push_back(slot);
          // A worker already woken for a block takes this one too or wakes the next, so the
          // reading thread only wakes one when none is on its way: waking a thread costs the
          // waker a system call, and the reading thread is the one the others wait for.
          if (idleWorkers_ > 0 && pendingWakes_ == 0) {
            ++pendingWakes_;
            lock.unlock();
            workAvailable_.notify_one();
            lock.lock();
          }
        } else {
          ended_ = true;
          headDone_.notify_one();  // the taker may wait for the end
        }
        continue;
      }
      if (ended_ && taken_ == read_) break;  // everything read has been taken
      if (callerWorks_ && !ready_.empty()) {
        workOnReady(lock);
        continue;
      }
      workDone_.wait(lock);
    }
    lock.unlock();
    if (taker_.joinable()) taker_.join();
    if (reader_.joinable()) {
      lock.lock();
      readerStop_ = true;  // the reader may wait for a slot the blocks never taken would free
      lock.unlock();
      slotFree_.notify_one();
      reader_.join();
    }
    // A block's failure comes before the failure to read or prepare a later block, and the
    // failure to prepare a block read comes before the reader's failure to read one after it.
    if (takeError_ != nullptr) std::rethrow_exception(takeError_);
    if (readError_ != nullptr) std::rethrow_exception(readError_);
    if (fetchError_ != nullptr) std::rethrow_exception(fetchError_);
  }

 private:
  void workerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
      while (!closing_ && ready_.empty()) {
        ++idleWorkers_;
        workAvailable_.wait(lock);
        --idleWorkers_;
        // Woken by a notification or not, the worker is awake now and looks at the blocks, so
        // one wake fewer is on its way (a spurious wake-up uses up the count a notification
        // still to come would have, which costs at most a notification more).
        if (pendingWakes_ > 0) --pendingWakes_;
      }
      if (ready_.empty()) return;  // closing, nothing left
      // The blocks beyond this one are for workers still asleep: wake the next one, so that
      // the wake-ups pass from worker to worker instead of all falling to the reading thread.
      if (ready_.size() > 1 && idleWorkers_ > pendingWakes_) {
        ++pendingWakes_;
        workAvailable_.notify_one();
      }
      workOnReady(lock);
    }
  }

  // Works on the block that has waited longest for it; `lock` is held before and after. Whoever
  // takes the blocks hears of it when it is the oldest block, which is all the taker waits for.
  void workOnReady(std::unique_lock<std::mutex>& lock) {
    const int slot = ready_.front();
    ready_.pop_front();
    lock.unlock();
    work(slot);
    lock.lock();
    done_[static_cast<size_t>(slot)] = true;
    if (callerTakes_) {
      workDone_.notify_one();
    } else if (slot == static_cast<int>(taken_ % slots_)) {
      headDone_.notify_one();
    }
  }

  // Takes the oldest block read when it has been worked on; returns whether it did. `lock` is
  // held before and after.
  bool takeOldest(std::unique_lock<std::mutex>& lock) {
    const int head = static_cast<int>(taken_ % slots_);
    if (taken_ == read_ || !done_[static_cast<size_t>(head)]) return false;
    done_[static_cast<size_t>(head)] = false;
    lock.unlock();
    take(head);
    lock.lock();
    ++taken_;
    return true;
  }

  // The reader's part: the blocks in order into the slots whose blocks have been taken, until
  // no block is left, a stage failed or the calling thread stops it.
  void readerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
      while (!closing_ && !readerStop_ && fetched_ - taken_ >= slots_) slotFree_.wait(lock);
      if (closing_ || readerStop_) return;
      const int slot = static_cast<int>(fetched_ % slots_);
      lock.unlock();
      bool more = false;
      if (!stopping_) {
        try {
          more = stages_.read(slot);
        } catch (...) {
          fetchError_ = std::current_exception();
        }
      }
      lock.lock();
      if (more) {
        ++fetched_;
      } else {
        fetchEnded_ = true;
      }
      workDone_.notify_one();  // the calling thread may wait for the block
      if (!more) return;
    }
  }

  // The taker's part: the worked blocks in reading order, until the reading has ended and
  // every block read has been taken.
  void takerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (takeOldest(lock)) {
        workDone_.notify_one();  // a slot is free for reading, or the end is reached
        if (!callerReads_) slotFree_.notify_one();
        continue;
      }
      if (closing_ || (ended_ && taken_ == read_)) return;
      headDone_.wait(lock);
    }
  }

  // The stages, each keeping its exception. After the first failure nothing more is read,
  // worked on or taken; the blocks in flight only run dry.
  bool read(int slot) {
    if (stopping_) return false;
    try {
      return stages_.read(slot);
    } catch (...) {
      readError_ = std::current_exception();
      return false;
    }
  }

  bool prepare(int slot) {
    if (stopping_) return false;
    try {
      stages_.prepare(slot);
      return true;
    } catch (...) {
      readError_ = std::current_exception();
      return false;
    }
  }

  void work(int slot) {
    if (stopping_) return;
    try {
      stages_.work(slot);
    } catch (...) {
      workErrors_[static_cast<size_t>(slot)] = std::current_exception();
    }
  }

  void take(int slot) {
    std::exception_ptr& workError = workErrors_[static_cast<size_t>(slot)];
    if (!stopping_) {
      try {
        if (workError != nullptr) std::rethrow_exception(workError);
        stages_.take(slot);
      } catch (...) {
        takeError_ = std::current_exception();
        stopping_ = true;
      }
    }
    workError = nullptr;
  }

  const int slots_;
  bool callerWorks_;
  bool callerTakes_;
  bool callerReads_ = true;
  std::thread taker_;
  std::thread reader_;
  BlockStages& stages_;
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable workAvailable_;  // a block is ready, or the pipeline closes
  std::condition_variable workDone_;       // a worker finished a block, or the taker took one
  std::condition_variable headDone_;       // the oldest block is worked on, or reading ended
  std::condition_variable slotFree_;       // the reader has a slot to read into, or stops
  // Guarded by mutex_: blocks read and taken so far (block b in slot b % slots), the slots
  // whose block has been worked on, the slots waiting for a worker, and the end of the reading.
  long read_ = 0;
  long taken_ = 0;
  std::vector<bool> done_;
  std::deque<int> ready_;
  bool ended_ = false;
  bool closing_ = false;
  // With a reader: the blocks it has read (read_ counts those prepared), whether it has read
  // its last, and whether the calling thread has told it to stop.
  long fetched_ = 0;
  bool fetchEnded_ = false;
  bool readerStop_ = false;
  // Workers waiting for a block, and those notified that have not yet woken.
  int idleWorkers_ = 0;
  int pendingWakes_ = 0;

  // Each slot's work error is written by the thread that works on the block and read by the
  // taking, ordered by the mutex as the block is. The errors of reading and taking belong to
  // the calling thread; stopping_ is set by it and read by the workers.
  std::vector<std::exception_ptr> workErrors_;
  std::exception_ptr readError_;   // of reading or preparing, on the calling thread
  std::exception_ptr fetchError_;  // of the reader's reading
  std::exception_ptr takeError_;
  std::atomic<bool> stopping_{false};
};

}  // namespace

void runBlockPipeline(const PipelineShape& shape, BlockStages& stages) {
  if (shape.threads <= 1) {
    runSerially(shape.slots, stages);
    return;
  }
  Pipeline pipeline(shape.slots, shape.callerWorks, stages);
  pipeline.startWorkers(shape.callerWorks ? shape.threads - 1 : shape.threads);
  if (shape.separateTaker) pipeline.startTaker();
  if (shape.separateReader) pipeline.startReader();
  pipeline.run();
}
