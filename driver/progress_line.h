// The progress line of a run on a terminal: one line on standard error that says how far the
// data pass or the analysis has got and how long the run has taken, written over in place
// (carriage return, no line end) a few times a second and removed before any other console
// line. When standard error is not a terminal there is no progress line at all, so that
// scripts and log files see only the documented console lines.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "datapass/progress_observer.h"

class ProgressLine : public ProgressObserver {
 public:
  // Seconds on a steady clock.
  using Clock = std::function<double()>;

  // Shortest time between two drawings of the line.
  static constexpr double redrawSeconds = 0.25;

  // A line on `terminal`, at most `columns` - 1 characters wide so that it never wraps
  // (`columns` 0: width unknown, not cut). The elapsed time counts from this construction.
  ProgressLine(std::FILE* terminal, int columns, Clock clock);

  // The progress line of this run: on standard error when it is a terminal, else null.
  static std::unique_ptr<ProgressLine> onStandardError();

  // Draw the line at the first report and then at most once per redrawSeconds, whatever the
  // number of reports.
  void dataPassAt(int64 lines) override;
  void analysisAt(int k, int categorizations, int64 done, int64 total) override;

  // Blanks the line and returns to its start, so that the next console line stands alone.
  // Writes nothing when nothing is shown.
  void clear();

 private:
  // Whether the line is due to be drawn now; then the time of the drawing is noted.
  bool due();
  void show(std::string text);
  std::string elapsed() const;

  std::FILE* terminal_;
  size_t columns_;
  Clock clock_;
  double start_;
  double lastDrawn_ = 0;
  bool drawnOnce_ = false;
  size_t shownLength_ = 0;  // characters of the line on the screen; 0: none
};
