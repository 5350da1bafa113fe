// Sequential reading of a text file line by line, the way every input file of a job is read.
//
// A line that ends in CR LF is returned without the CR, and a UTF-8 byte-order mark at the
// start of the file is skipped, so that job files made on other systems and by editors that
// mark their UTF-8 files read the same; so do the files of systems that end lines in CR alone.
// The reader counts lines, so that error messages can name the line. A line longer than
// maxInputLineLength is refused rather than held in memory: no job file has such lines, and a
// device or a large binary file named by mistake would otherwise be read without end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace recordio {

// The UTF-8 byte-order mark, which some editors write at the start of a text file.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Whether `text` (the start of a file) begins with the byte-order mark.
inline bool startsWithByteOrderMark(std::string_view text) {
  return text.substr(0, byteOrderMark.size()) == byteOrderMark;
}

// The longest line the reader takes, line end excluded: far beyond any item record (a few
// hundred kilobytes at most).
inline constexpr size_t maxInputLineLength = size_t{1} << 24;

// The first bytes of a file that tell how its lines end.
inline constexpr size_t crAloneProbe = size_t{1} << 16;

// True when the plain file open as `descriptor` ends its lines in CR alone: its first 64 KiB
// (the whole file when shorter) hold a CR and no LF. A CR inside a line of a file with LF line
// ends stays part of the line. The file's position does not move; a device or a pipe is taken
// to end its lines in LF.
bool endsLinesInCrAlone(int descriptor);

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

  // Reads the next line into `line` (without its line end). Returns false at end of file, on
  // a read error and on a line longer than maxInputLineLength (see failed() and tooLong()).
  bool next(std::string& line);

  // Number of the line that next() returned last (1 for the first line; 0 before any).
  long lineNumber() const { return lineNumber_; }

  // True when the last next() stopped because of a read error rather than end of file; a line
  // that is too long counts as a read error.
  bool failed() const { return failed_; }

  // True when the last next() stopped at a line longer than maxInputLineLength (the line
  // after lineNumber()).
  bool tooLong() const { return tooLong_; }

  // Back to the first line.
  void rewind();

  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  long lineNumber_ = 0;
  bool failed_ = false;
  bool tooLong_ = false;
  bool crAlone_ = false;  // the file ends its lines in CR alone
};

}  // namespace recordio
