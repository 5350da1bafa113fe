// Sequential reading of a text file line by line, the way every input file of a job is read.
//
// A line that ends in CR LF is returned without the CR, so that job files made on other
// systems read the same. The reader counts lines, so that error messages can name the line.
#pragma once

#include <cstdio>
#include <string>

namespace recordio {

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;
  ~LineReader();

  // Opens the file for reading; returns false when it cannot be opened (or is a folder).
  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  void close();

  // Reads the next line into `line` (without its line end). Returns false at end of file or on
  // a read error (see failed()).
  bool next(std::string& line);

  // Number of the line that next() returned last (1 for the first line; 0 before any).
  long lineNumber() const { return lineNumber_; }

  // True when the last next() stopped because of a read error rather than end of file.
  bool failed() const { return failed_; }

  // Back to the first line.
  void rewind();

  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  long lineNumber_ = 0;
  bool failed_ = false;
};

}  // namespace recordio
