// A text file written through one large buffer, failing loudly: every file the simulator
// writes goes through it, so that a full disk never leaves a silently truncated job.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simulate {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Creates or replaces the file. Throws OutputError when it cannot be opened.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(std::string_view text) {
    if (buffer_.size() + text.size() > flushSize) flush();
    buffer_.insert(buffer_.end(), text.begin(), text.end());
  }
  void line(std::string_view text) {
    write(text);
    write("\n");
  }

  // Room for `count` more characters at the end of the buffer, to be filled directly and
  // then committed with commit(); lets the data writer format without copies.
  char* reserve(size_t count);
  void commit(char* end) { buffer_.resize(end - buffer_.data()); }

  // Writes what is buffered and closes the file. Throws OutputError on a write error.
  void close();

 private:
  static constexpr size_t flushSize = size_t(1) << 20;
  void flush();

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
};

}  // namespace simulate
