// Drawing and removing the progress line on a terminal.
#include "driver/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// A width of zero or less is stored as 0, which means no cutting. start_ is read through clock_,
// so clock_ must stay declared before start_ in the class.
ProgressLine::ProgressLine(std::FILE* terminal, int columns, Clock clock)
    : terminal_(terminal),
      columns_(columns > 0 ? static_cast<size_t>(columns) : 0),
      clock_(std::move(clock)),
      start_(clock_()) {}

std::unique_ptr<ProgressLine> ProgressLine::onStandardError() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  struct winsize size {};
  const int columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return std::make_unique<ProgressLine>(stderr, columns, steadySeconds);
}

bool ProgressLine::due() {
  const double now = clock_();
  // The flag lets the first report through whatever the clock reads, as its zero point is
  // arbitrary.
  if (drawnOnce_ && now - lastDrawn_ < redrawSeconds) return false;
  drawnOnce_ = true;
  lastDrawn_ = now;
  return true;
}

void ProgressLine::dataPassAt(int64 lines) {
  if (!due()) return;
  show(" Reading the data file: " + std::to_string(lines) + " records   " + elapsed());
}

void ProgressLine::analysisAt(int k, int categorizations, int64 done, int64 total) {
  if (!due()) return;
  // Rounds down, so 2 of 3 gives 66 and 100 appears only once done reaches total; a total of 0
  // gives 0.
  const int64 percent = total > 0 ? done * 100 / total : 0;
  show(" Categorization " + std::to_string(k) + " of " + std::to_string(categorizations) + ": " +
       std::to_string(percent) + "% done   " + elapsed());
}

std::string ProgressLine::elapsed() const {
  const long seconds = std::max(0L, static_cast<long>(clock_() - start_));
  char text[48];
  // 3725 seconds give 1:02:05, while 125 seconds give 2:05.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "elapsed %ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "elapsed %ld:%02ld", seconds / 60, seconds % 60);
  }
  return text;
}

void ProgressLine::show(std::string text) {
  // The test for more than one column also keeps the unsigned subtraction from wrapping at 0.
  if (columns_ > 1 && text.size() > columns_ - 1) text.resize(columns_ - 1);
  // Taken before the padding: after 40 characters, a text of 30 is padded to 40 but recorded as
  // 30, so old blanks are not carried into later drawings.
  const size_t length = text.size();
  // Blanks over what a longer line before it left on the screen.
  if (text.size() < shownLength_) text.resize(shownLength_, ' ');
  std::fputc('\r', terminal_);
  std::fputs(text.c_str(), terminal_);
  std::fflush(terminal_);
  shownLength_ = length;
}

void ProgressLine::clear() {
  if (shownLength_ == 0) return;
  std::fputc('\r', terminal_);
  std::fputs(std::string(shownLength_, ' ').c_str(), terminal_);
  std::fputc('\r', terminal_);
  std::fflush(terminal_);
  // Makes a second call write nothing and the next drawing start without padding.
  shownLength_ = 0;
}
