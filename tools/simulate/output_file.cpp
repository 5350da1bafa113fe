// Buffered, checked output files of the simulator.
#include "tools/simulate/output_file.h"

#include <cerrno>
#include <cstring>

namespace simulate {

// Gathers output in memory and passes it to the file in large pieces, throwing OutputError when
// creating, writing or closing fails. A writer must finish with close, because the destructor only
// releases the file and drops what is still buffered.
OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) throw OutputError("cannot create " + path_ + ": " + std::strerror(errno));
  buffer_.reserve(flushSize + 4096);
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

char* OutputFile::reserve(size_t count) {
  // Flushing comes before the pointer is taken, because it empties the buffer. The returned
  // pointer holds only until the next call that changes the buffer.
  if (buffer_.size() + count > flushSize) flush();
  const size_t used = buffer_.size();
  buffer_.resize(used + count);
  return buffer_.data() + used;
}

void OutputFile::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    throw OutputError("cannot write " + path_ + ": " + std::strerror(errno));
  buffer_.clear();
}

void OutputFile::close() {
  flush();
  std::FILE* file = file_;
  // Cleared before fclose, so that the destructor does not close the file again if this throws.
  file_ = nullptr;
  // fclose writes what the C library still holds, so a full disk may show up only here.
  if (std::fclose(file) != 0)
    throw OutputError("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace simulate
