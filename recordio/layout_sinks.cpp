// The places a LineWriter writes to: a C stream (report file, listing file, console), one
// bounded line in memory (the trial of a record layout), and a recording for tests.
#include <cstdio>
#include <string>

#include "recordio/layout.h"

namespace recordio {

bool FileSink::put(std::string_view text) {
  if (text.empty()) return std::ferror(file_) == 0;
  return std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::ferror(file_) == 0;
}

bool FileSink::endLine() { return put("\r\n"); }

bool BoundedLineSink::put(std::string_view text) {
  if (ended_ || text.size() > capacity_ - text_.size()) return false;
  text_.append(text);
  return true;
}

// The writer ends the line when the write completes; any further line end means the layout
// needed a second line.
bool BoundedLineSink::endLine() {
  if (ended_) return false;
  ended_ = true;
  return true;
}

bool RecordingSink::put(std::string_view text) {
  pending_.append(text);
  return true;
}

bool RecordingSink::endLine() {
  lines_.push_back(std::move(pending_));
  pending_.clear();
  return true;
}

}  // namespace recordio
