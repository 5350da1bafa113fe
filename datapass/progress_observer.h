// How far a long run has got: the data pass and the analysis tell an observer at coarse
// intervals, so that a terminal can show a run that takes minutes at work. The observer only
// watches; nothing it does changes what the run computes or writes.
#pragma once

#include "recordio/fixed_width.h"

// Records the data pass and the analysis handle between two reports: often enough for a few
// reports a second on the longest jobs, rare enough to cost nothing.
inline constexpr int progressInterval = 1024;

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // The data pass has read `lines` lines of the data file.
  virtual void dataPassAt(int64 lines) = 0;
  // The analysis of categorization `k` of `categorizations` has gone through `done` of its
  // `total` person records.
  virtual void analysisAt(int k, int categorizations, int64 done, int64 total) = 0;
};
