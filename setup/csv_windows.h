// A CSV file read a window at a time, so that a large file never lies in memory whole: its
// bytes come from the file part by part (pread, on as many threads as read parts of it), and a
// window holds the rows of a stretch that are complete in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recordio/fixed_width.h"

// The bytes of a file: a plain file's read where they lie, or text already in memory (a pipe's,
// read as it came).
class FileBytes {
 public:
  // A plain file open as `fd` (kept open by the caller) of `size` bytes.
  FileBytes(int fd, size_t size) : fd_(fd), size_(size) {}
  explicit FileBytes(std::string text) : size_(text.size()), text_(std::move(text)) {}

  size_t size() const { return size_; }
  // Reads [at, at + n) into `to`. Returns false when a read fails or ends early (the file
  // shrank).
  bool read(size_t at, size_t n, char* to) const;

 private:
  int fd_ = -1;
  size_t size_ = 0;
  std::string text_;
};

// What a part of a file holds: its line ends, its quotes, and its line ends outside quotes
// when it begins outside quotes ([0]) or inside ([1]).
struct PartCounts {
  size_t lineEnds = 0;
  size_t quotes = 0;
  size_t rowEnds[2] = {0, 0};
  bool readFault = false;
};

// Counts [begin, end) of the file, reading it `block` bytes at a time.
PartCounts countPart(const FileBytes& file, size_t begin, size_t end, size_t block);

// The start of the first row from `from` on, `from` lying inside quotes if `quoted`: just
// after the first line end outside quotes, or the file's end; with the counts of the bytes
// before it.
struct RowStart {
  size_t at = 0;
  PartCounts skipped;
};
RowStart findRowStart(const FileBytes& file, size_t from, bool quoted, size_t block);

// The rows of [begin, end) of the file, which begins with a row, a window at a time.
class RowWindows {
 public:
  RowWindows(const FileBytes& file, size_t begin, size_t end, size_t block);

  // The next window: rows that are complete (each up to a line end outside quotes, the last
  // of [begin, end) up to its end), at least one; empty at the end or on a read fault.
  std::string_view next();
  bool readFault() const { return readFault_; }

 private:
  const FileBytes& file_;
  size_t at_;  // the file offset of the bytes read next
  size_t end_;
  size_t block_;
  std::vector<char> buffer_;
  size_t filled_ = 0;  // the bytes of buffer_ read
  size_t taken_ = 0;   // the bytes of buffer_ given out in the last window
  bool readFault_ = false;
};
