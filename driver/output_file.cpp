// Creating, writing and completing the files of a run.
//
// A file that is renamed when complete is written, where the file system allows it, as an
// unnamed file in its target's folder (O_TMPFILE): a run that dies, even by SIGKILL, leaves
// nothing behind, and the file gets a name only once it is complete. Elsewhere it is a named
// temporary file beside the target, removed on SIGINT, SIGTERM and SIGHUP.
#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <streambuf>
#include <system_error>
#include <utility>

#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t bufferSize = size_t{1} << 20;

// The named temporary files of the run, removed by the signal handler. Plain storage only, so
// that the handler touches nothing that could be half changed.
constexpr int maxPendingNames = 8;
constexpr size_t maxPendingNameLength = 4096;
char pendingNames[maxPendingNames][maxPendingNameLength];
volatile std::sig_atomic_t pendingInUse[maxPendingNames];

extern "C" void removePendingFiles(int signal) {
  for (int i = 0; i < maxPendingNames; ++i) {
    if (pendingInUse[i] != 0) ::unlink(pendingNames[i]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Registers a named temporary file for removal on a signal; returns its slot, or -1 when the
// name does not fit (it is then only removed by the normal paths).
int registerPending(const std::string& name) {
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, removePendingFiles);
    return true;
  }();
  (void)installed;
  if (name.size() >= maxPendingNameLength) return -1;
  for (int i = 0; i < maxPendingNames; ++i) {
    if (pendingInUse[i] != 0) continue;
    std::memcpy(pendingNames[i], name.c_str(), name.size() + 1);
    pendingInUse[i] = 1;
    return i;
  }
  return -1;
}

void unregisterPending(int slot) {
  if (slot >= 0) pendingInUse[slot] = 0;
}

// A name beside `target` that is not taken: target.XXXXXX.
std::string freeNameBeside(const std::string& target) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = target + ".XXXXXX";
  for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = letters[random() % 62];
  return name;
}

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
  unregisterPending(pendingSlot_);
}

void OutputFile::refuse(const std::string& reason) const {
  throw JobError(" ***Error: cannot create " + role_ + " " + name_ + reason);
}

// Opens the file that will replace `target`: unnamed in its folder where possible, else named
// beside it. Returns the descriptor, or -1.
int OutputFile::openReplacement(const std::string& target, mode_t mode) {
  const std::string folder = fs::path(target).parent_path().string();
  int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (descriptor >= 0) {
    unnamed_ = true;
    return descriptor;
  }
  std::string pattern = target + ".XXXXXX";
  descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) return -1;
  temporary_ = pattern;
  pendingSlot_ = registerPending(temporary_);
  return descriptor;
}

void OutputFile::create() {
  std::string target = name_;
  if (placement_ == Placement::RenamedWhenComplete) {
    // Through links: the file they lead to is replaced, the links stay.
    target = resolvedPath(name_);
    std::error_code error;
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
      const int descriptor = openReplacement(target, mode);
      if (descriptor < 0) refuse("");
      ::fchmod(descriptor, mode);
      file_ = ::fdopen(descriptor, "wb");
      if (file_ == nullptr) {
        ::close(descriptor);
        if (!temporary_.empty()) std::remove(temporary_.c_str());
        refuse("");
      }
      final_ = target;
    }
  }
  if (placement_ == Placement::StandardOutput) {
    file_ = std::tmpfile();
    if (file_ == nullptr) refuse(": no temporary file for it");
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

// Gives the complete unnamed file a name beside its target, to be renamed over it. Returns
// false when the file system refuses.
bool OutputFile::nameUnnamedFile() {
  const std::string descriptorPath = "/proc/self/fd/" + std::to_string(::fileno(file_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freeNameBeside(final_);
    if (::linkat(AT_FDCWD, descriptorPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void OutputFile::failWriting() {
  std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  unregisterPending(pendingSlot_);
  throw JobError(" ***Error while writing " + role_ + " " + name_);
}

void OutputFile::finishWriting() {
  if (file_ == nullptr) return;
  const bool streamFailed = stream_ != nullptr && !*stream_;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  if (streamFailed || !flushed) failWriting();
}

void OutputFile::close() {
  if (file_ == nullptr) return;
  finishWriting();
  const bool named = !unnamed_ || nameUnnamedFile();
  const bool copied = placement_ != Placement::StandardOutput || copyToStandardOutput(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed || !copied) {
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    unregisterPending(pendingSlot_);
    throw JobError(" ***Error while writing " + role_ + " " + name_);
  }
  if (!named) throw JobError(" ***Error: cannot give " + role_ + " its name " + name_);
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    unregisterPending(pendingSlot_);
    throw JobError(" ***Error: cannot give " + role_ + " its name " + name_ + "; it is left as " +
                   temporary_);
  }
  unregisterPending(pendingSlot_);
  temporary_.clear();
}
