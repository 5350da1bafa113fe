// A few threads kept waiting for many short rounds of work, as the EM steps of the fit of the
// groups' ability distributions give: each step is a round of chunks that takes a fraction of a
// millisecond on all threads, too short to start threads for. Each piece of a round writes only
// its own results, so which thread does which changes nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ChunkWorkers {
 public:
  // Up to threads - 1 helpers beside the calling thread (fewer if the system gives fewer).
  explicit ChunkWorkers(int threads);
  ~ChunkWorkers();
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // Runs work(i) for i = 0..count-1 on the helpers and the calling thread, and returns once
  // every piece has run; the first exception of any is thrown again here.
  void run(size_t count, const std::function<void(size_t)>& work);

 private:
  void serve();
  void take();  // runs pieces of the current round while any are left

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(size_t)>* work_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  size_t round_ = 0;
  int active_ = 0;  // helpers taking pieces of the current round
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> helpers_;
};
