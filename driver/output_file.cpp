// Creating, writing and completing the files of a run.
#include "driver/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <streambuf>
#include <system_error>
#include <utility>

#include "recordio/job_error.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t bufferSize = size_t{1} << 20;

// Copies the whole of `from`, from its start, to standard output. Returns false when a read or
// a write failed.
bool copyToStandardOutput(std::FILE* from) {
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
  std::fflush(stdout);
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, from)) > 0) {
    if (std::fwrite(block, 1, got, stdout) != got) return false;
  }
  return std::ferror(from) == 0 && std::fflush(stdout) == 0;
}

}  // namespace

// The C stream as a std::streambuf, so that stream output and line output share one buffer and
// one error state.
class OutputFile::StreamBuffer : public std::streambuf {
 public:
  explicit StreamBuffer(std::FILE* file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<size_t>(count), file_));
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

 private:
  std::FILE* file_;
};

OutputFile::OutputFile(std::string role, std::string name, Placement placement)
    : role_(std::move(role)), name_(std::move(name)), placement_(placement) {}

OutputFile::~OutputFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void OutputFile::refuse(const std::string& reason) const {
  throw JobError(" ***Error: cannot create " + role_ + " " + name_ + reason);
}

void OutputFile::create() {
  std::string target = name_;
  if (placement_ == Placement::RenamedWhenComplete) {
    std::error_code error;
    // Through a link: the file the link names is replaced, the link stays.
    if (fs::is_symlink(fs::symlink_status(target, error))) {
      const fs::path resolved = fs::weakly_canonical(target, error);
      if (!error) target = resolved.string();
    }
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) refuse(": it is a folder");
    if (!fs::exists(status) || fs::is_regular_file(status)) {
      mode_t mode = 0;
      struct stat existing {};
      if (fs::exists(status)) {
        if (::access(target.c_str(), W_OK) != 0) refuse(": it is write-protected");
        if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      std::string pattern = target + ".XXXXXX";
      const int descriptor = ::mkstemp(pattern.data());
      if (descriptor < 0) refuse("");
      ::fchmod(descriptor, mode);
      file_ = ::fdopen(descriptor, "wb");
      if (file_ == nullptr) {
        ::close(descriptor);
        std::remove(pattern.c_str());
        refuse("");
      }
      temporary_ = pattern;
      final_ = target;
    }
  }
  if (placement_ == Placement::StandardOutput) {
    file_ = std::tmpfile();
    if (file_ == nullptr) refuse(": no temporary file for it");
  }
  if (file_ == nullptr) {
    file_ = std::fopen(target.c_str(), "wb");
    if (file_ == nullptr) refuse("");
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, bufferSize);
  sink_ = std::make_unique<recordio::FileSink>(file_);
  writer_ = std::make_unique<recordio::LineWriter>(*sink_);
  streamBuffer_ = std::make_unique<StreamBuffer>(file_);
  stream_ = std::make_unique<std::ostream>(streamBuffer_.get());
}

void OutputFile::close() {
  if (file_ == nullptr) return;
  bool failed = (stream_ != nullptr && !*stream_) || std::ferror(file_) != 0;
  if (!failed && placement_ == Placement::StandardOutput) failed = !copyToStandardOutput(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed || !closed) {
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    throw JobError(" ***Error while writing " + role_ + " " + name_);
  }
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    throw JobError(" ***Error: cannot give " + role_ + " its name " + name_ + "; it is left as " +
                   temporary_);
  }
  temporary_.clear();
}
