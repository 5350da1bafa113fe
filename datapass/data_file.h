// Reading the data file: one line per person, a million lines or more, read through one large
// buffer so that a line costs a search for its end and nothing else.
//
// A line ending in CR LF is returned without the CR, the first line without a UTF-8 byte-order
// mark; the lines of a file that ends them in CR alone end there (see
// recordio::endsLinesInCrAlone). Only the first `keep` characters of a line
// are ever returned; the rest of a longer line is skipped without being stored. A line longer
// than recordio::maxInputLineLength is refused, so that a device or a file without line ends
// named as the data file ends the run instead of keeping it reading. The reader counts lines
// (blank ones too), so that messages can name the line.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class DataFile {
 public:
  // `keep`: the most characters of a line that next() returns; `bufferSize`: bytes read at a
  // time (a line longer than the buffer is still read whole, only its head is kept).
  explicit DataFile(size_t keep, size_t bufferSize = size_t{1} << 20);
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  // Opens the file `name` for reading and notes which file it is, its size and its time of last
  // change. Throws JobError " ***Error: cannot open file <name>" when it cannot be opened.
  void open(const std::string& name);

  // Reads the next line. Returns false at the end of the file; throws JobError naming the file
  // on a read error, on a line longer than recordio::maxInputLineLength, and when a plain file
  // ends before the size it had when opened (it was cut while being read). `line` holds at
  // most `keep` characters and stays valid until the next call.
  bool next(std::string_view& line);

  // Requires that the file is still the one opened, of the size and times of last change (of
  // its content and of its entry) it had then (a plain file; other files are not checked). Throws
  // JobError " ***Error: the data file <name> changed while it was read" otherwise.
  void requireUnchanged() const;

  // Number of the line that next() returned last (1 for the first line; 0 before any).
  long lineNumber() const { return lineNumber_; }

  // The name the file was opened with.
  const std::string& name() const { return name_; }

  void close();

 private:
  bool refill();  // reads more bytes after the unread part; false at end of file
  std::string_view deliver(const char* start, size_t length);
  void refuseLongLine(size_t bytes) const;  // throws when the line is too long
  [[noreturn]] void throwChanged() const;

  size_t keep_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // first unread byte of the buffer
  size_t end_ = 0;    // one past the last byte read into the buffer
  bool atEnd_ = false;
  std::string head_;       // the kept head of a line longer than the buffer
  bool longLine_ = false;  // the current line did not fit the buffer: head_ holds its start
  size_t dropped_ = 0;     // bytes of the current long line already dropped from the buffer
  std::FILE* file_ = nullptr;
  std::string name_;
  // The file as it was opened: a plain file's identity, size and time of last change, and the
  // bytes read from it since.
  bool plain_ = false;
  struct stat opened_ {};
  std::uint64_t bytesRead_ = 0;
  long lineNumber_ = 0;
  char lineEnd_ = '\n';  // or '\r' in a file whose lines end in CR alone
};
