// Line-by-line reading of the job's text files, with the CR of a CR LF line end removed, and
// with CR alone as the line end of files made so.
#include "recordio/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace recordio {

namespace {

// Characters are taken one at a time without the stream lock: the program has one thread and
// the data pass reads a million lines through here.
inline int nextChar(std::FILE* file) {
#if defined(__GLIBC__) || defined(_POSIX_C_SOURCE)
  return getc_unlocked(file);
#else
  return std::getc(file);
#endif
}

}  // namespace

bool endsLinesInCrAlone(int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char head[crAloneProbe];
  const ssize_t got = pread(descriptor, head, sizeof head, 0);
  if (got <= 0) return false;
  const size_t size = static_cast<size_t>(got);
  return std::memchr(head, '\r', size) != nullptr && std::memchr(head, '\n', size) == nullptr;
}

LineReader::LineReader(LineReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      lineNumber_(std::exchange(other.lineNumber_, 0)),
      failed_(std::exchange(other.failed_, false)),
      tooLong_(std::exchange(other.tooLong_, false)),
      crAlone_(std::exchange(other.crAlone_, false)) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    lineNumber_ = std::exchange(other.lineNumber_, 0);
    failed_ = std::exchange(other.failed_, false);
    tooLong_ = std::exchange(other.tooLong_, false);
    crAlone_ = std::exchange(other.crAlone_, false);
  }
  return *this;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  path_ = path;
  lineNumber_ = 0;
  failed_ = false;
  tooLong_ = false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // A folder opens for reading on some systems and then fails on the first read; refuse it
  // here so that the caller reports "cannot open" rather than a read error.
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return false;
  }
  file_ = file;
  crAlone_ = endsLinesInCrAlone(fileno(file));
  return true;
}

void LineReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool LineReader::next(std::string& line) {
  line.clear();
  tooLong_ = false;
  if (file_ == nullptr) return false;
  int c = nextChar(file_);
  if (c == EOF) {
    failed_ = std::ferror(file_) != 0;
    return false;
  }
  const int lineEnd = crAlone_ ? '\r' : '\n';
  while (c != EOF && c != lineEnd) {
    // One more than the limit, so that a line of exactly the limit followed by CR LF passes.
    if (line.size() > maxInputLineLength) {
      failed_ = true;
      tooLong_ = true;
      line.clear();
      return false;
    }
    line.push_back(static_cast<char>(c));
    c = nextChar(file_);
  }
  if (c == EOF && std::ferror(file_) != 0) {
    // A line cut short by a read error is not a line: report the failure instead.
    failed_ = true;
    line.clear();
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (lineNumber_ == 0 && startsWithByteOrderMark(line)) line.erase(0, byteOrderMark.size());
  if (line.size() > maxInputLineLength) {
    failed_ = true;
    tooLong_ = true;
    line.clear();
    return false;
  }
  ++lineNumber_;
  return true;
}

void LineReader::rewind() {
  if (file_ != nullptr) std::rewind(file_);  // also clears the end-of-file and error flags
  lineNumber_ = 0;
  failed_ = false;
  tooLong_ = false;
}

}  // namespace recordio
