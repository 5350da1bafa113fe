// Reading a CSV file a part and a window at a time.
#include "setup/csv_windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

size_t quotesIn(const char* at, size_t n) {
  size_t count = 0;
  const char* const end = at + n;
  while (at < end) {
    const void* found = std::memchr(at, '"', static_cast<size_t>(end - at));
    if (found == nullptr) break;
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

// Adds the bytes [at, at + n) to `counts`; `inside` is whether they begin inside quotes
// counted from the start of the part, and is left as they end.
void addBytes(const char* at, size_t n, PartCounts& counts, bool& inside) {
  const size_t quotes = quotesIn(at, n);
  const auto lineEnds = static_cast<size_t>(std::count(at, at + n, '\n'));
  counts.lineEnds += lineEnds;
  counts.quotes += quotes;
  if (quotes == 0) {
    // Outside quotes when the part began outside, or inside: all line ends count for one.
    counts.rowEnds[inside ? 1 : 0] += lineEnds;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (at[i] == '"') inside = !inside;
    if (at[i] == '\n') ++counts.rowEnds[inside ? 1 : 0];
  }
}

}  // namespace

bool FileBytes::read(size_t at, size_t n, char* to) const {
  if (at + n > size_) return false;
  if (fd_ < 0) {
    std::memcpy(to, text_.data() + at, n);
    return true;
  }
  while (n > 0) {
    const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(at));
    if (got <= 0) return false;
    at += static_cast<size_t>(got);
    to += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

PartCounts countPart(const FileBytes& file, size_t begin, size_t end, size_t block) {
  PartCounts counts;
  std::vector<char> buffer(std::min(block, end - begin));
  bool inside = false;
  for (size_t at = begin; at < end;) {
    const size_t n = std::min(block, end - at);
    if (!file.read(at, n, buffer.data())) {
      counts.readFault = true;
      return counts;
    }
    addBytes(buffer.data(), n, counts, inside);
    at += n;
  }
  return counts;
}

RowStart findRowStart(const FileBytes& file, size_t from, bool quoted, size_t block) {
  RowStart start;
  std::vector<char> buffer(std::min(block, file.size() - std::min(from, file.size())));
  for (size_t at = from; at < file.size();) {
    const size_t n = std::min(block, file.size() - at);
    if (!file.read(at, n, buffer.data())) {
      start.skipped.readFault = true;
      return start;
    }
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '"') {
        quoted = !quoted;
        ++start.skipped.quotes;
      }
      if (c != '\n') continue;
      ++start.skipped.lineEnds;
      if (!quoted) {
        start.at = at + i + 1;
        return start;
      }
    }
    at += n;
  }
  start.at = file.size();
  return start;
}

RowWindows::RowWindows(const FileBytes& file, size_t begin, size_t end, size_t block)
    : file_(file), at_(begin), end_(end), block_(std::max<size_t>(block, 1)) {}

std::string_view RowWindows::next() {
  // What the last window left, the start of a row, goes to the front.
  if (taken_ > 0) std::memmove(buffer_.data(), buffer_.data() + taken_, filled_ - taken_);
  filled_ -= taken_;
  taken_ = 0;
  size_t scanned = 0;  // the bytes known to hold no row end outside quotes
  bool inside = false;
  size_t complete = 0;
  for (;;) {
    if (at_ >= end_) {
      complete = filled_;
      break;
    }
    // A row longer than the window doubles it.
    const size_t n = std::min(std::max(block_, filled_), end_ - at_);
    if (buffer_.size() < filled_ + n) buffer_.resize(filled_ + n);
    if (!file_.read(at_, n, buffer_.data() + filled_)) {
      readFault_ = true;
      return {};
    }
    at_ += n;
    filled_ += n;
    // The last line end outside quotes, the window starting outside them.
    const char* const fresh = buffer_.data() + scanned;
    const size_t freshBytes = filled_ - scanned;
    if (!inside && quotesIn(fresh, freshBytes) == 0) {
      if (const void* last = ::memrchr(fresh, '\n', freshBytes); last != nullptr) {
        complete = static_cast<size_t>(static_cast<const char*>(last) - buffer_.data()) + 1;
      }
    } else {
      for (size_t i = scanned; i < filled_; ++i) {
        const char c = buffer_[i];
        if (c == '"') inside = !inside;
        if (c == '\n' && !inside) complete = i + 1;
      }
    }
    scanned = filled_;
    if (complete > 0) break;
  }
  taken_ = complete;
  return {buffer_.data(), complete};
}
