// Creating, writing and completing the files of a run.
//
// A file that is renamed when complete is written, where the file system allows it, as an
// unnamed file in its target's folder (O_TMPFILE): a run that dies, even by SIGKILL, leaves
// nothing behind, and the file gets a name only at the end, just before its rename. Elsewhere
// it is a named temporary file of the program's own (see own_temporaries.h). Every step after
// the name is resolved works relative to the folder held open, and nothing follows a link in
// the last part of a name, so that a link swapped during the run cannot lead a write or a
// rename to another file.
#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <utility>

#include "driver/own_temporaries.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t bufferSize = size_t{1} << 20;

// The descriptor that a name such as /dev/stdout or /dev/fd/3 stands for, or -1 for any other
// name or a descriptor that is not open. Following such a name as a link would lead to the file
// behind the descriptor and replace it, where the user asked to write into the descriptor.
int descriptorNamed(const std::string& name) {
  const std::string path = fs::path(name).lexically_normal().string();
  int descriptor = -1;
  if (path == "/dev/stdout") descriptor = 1;
  if (path == "/dev/stderr") descriptor = 2;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t length = std::strlen(folder);
    if (path.compare(0, length, folder) != 0 || path.size() == length) continue;
    const std::string digits = path.substr(length);
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    descriptor = std::stoi(digits);
  }
  if (descriptor < 0 || ::fcntl(descriptor, F_GETFL) < 0) return -1;
  return descriptor;
}

// Writes the whole of `from`, from its start, to `descriptor`. Returns false when a read or a
// write failed.
bool copyToDescriptor(std::FILE* from, int descriptor) {
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, from)) > 0) {
    for (size_t done = 0; done < got;) {
      const ssize_t written = ::write(descriptor, block + done, got - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
  }
  return std::ferror(from) == 0;
}

// Unnamed files can be turned off, so that the named temporary files can be tried on a file
// system that has unnamed files.
bool unnamedFilesAllowed() { return std::getenv("PROFILE_NAMED_TEMPORARIES") == nullptr; }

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
  if (file_ != nullptr) std::fclose(file_);
  removeTemporary();
  if (folder_ >= 0) ::close(folder_);
}

void OutputFile::refuse(const std::string& reason) const {
  throw JobError(" ***Error: cannot create " + role_ + " " + name_ + reason);
}

void OutputFile::refuseReplacing(const GuardedFiles::Entry& file) const {
  throw JobError(" ***Error: " + role_ + " " + name_ + " would replace the " + file.role + " " +
                 file.name);
}

void OutputFile::removeTemporary() {
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  own_temporaries::unregisterForSignals(pendingSlot_);
  pendingSlot_ = -1;
}

// Opens the folder of `target` and notes the target's name in it; returns the folder's
// descriptor, or -1.
int OutputFile::openFolder(const std::string& target) {
  const fs::path path(target);
  leaf_ = path.filename().string();
  const std::string folder = path.parent_path().string();
  if (leaf_.empty() || leaf_ == "." || leaf_ == "..") return -1;
  return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the file that will replace the target: unnamed in its folder where the file system
// allows it and the file can be given a name later, else under a temporary name of the
// program's own. Returns the descriptor, or -1.
int OutputFile::openReplacement(mode_t mode) {
  if (unnamedFilesAllowed()) {
    const int descriptor = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      // The name comes by way of /proc (see nameTemporary); without it the file would have to
      // stay unnamed.
      const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
      if (::access(link.c_str(), F_OK) == 0) {
        unnamed_ = true;
        own_temporaries::holdLock(descriptor);
        return descriptor;
      }
      ::close(descriptor);
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = own_temporaries::freshName();
    const int descriptor =
        ::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      own_temporaries::holdLock(descriptor);
      temporary_ = name;
      pendingSlot_ = own_temporaries::registerForSignals(folder_, temporary_);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Opens a target that is no plain file (a device, a pipe) for writing in place: never created,
// never emptied, no link followed, and refused should it have become a plain file meanwhile.
int OutputFile::openInPlace() {
  const int descriptor =
      ::openat(folder_, leaf_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

void OutputFile::create(const GuardedFiles& guarded) {
  int descriptor = -1;
  if (placement_ == Placement::RenamedWhenComplete) descriptor_ = descriptorNamed(name_);
  if (placement_ == Placement::StandardOutput) descriptor_ = 1;
  if (descriptor_ >= 0) {
    mode_ = Mode::Held;
    file_ = std::tmpfile();
    if (file_ == nullptr) refuse(": no temporary file for it");
  } else {
    // Through links: the file they lead to is replaced, the links stay. From here on the name
    // is not looked up again.
    const std::string target = resolvedPath(name_);
    folder_ = openFolder(target);
    if (folder_ < 0) refuse("");
    struct stat existing {};
    const bool exists = ::fstatat(folder_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode)) refuse(": its links form a loop");
    if (exists && S_ISDIR(existing.st_mode)) refuse(": it is a folder");
    if (exists) {
      if (const GuardedFiles::Entry* file = guarded.find(existing)) refuseReplacing(*file);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
      mode_ = Mode::InPlace;
      descriptor = openInPlace();
      if (descriptor < 0) refuse("");
    } else {
      mode_t mode = 0;
      if (exists) {
        if (::faccessat(folder_, leaf_.c_str(), W_OK, 0) != 0) refuse(": it is write-protected");
        mode = existing.st_mode & 07777;
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      own_temporaries::removeAbandoned(folder_);
      descriptor = openReplacement(mode);
      if (descriptor < 0) refuse("");
      ::fchmod(descriptor, mode);
    }
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
      ::close(descriptor);
      removeTemporary();
      refuse("");
    }
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, bufferSize);
  sink_ = std::make_unique<recordio::FileSink>(file_);
  writer_ = std::make_unique<recordio::LineWriter>(*sink_);
  streamBuffer_ = std::make_unique<StreamBuffer>(file_);
  stream_ = std::make_unique<std::ostream>(streamBuffer_.get());
}

void OutputFile::failWriting() {
  std::fclose(file_);
  file_ = nullptr;
  removeTemporary();
  throw JobError(" ***Error while writing " + role_ + " " + name_);
}

void OutputFile::finishWriting() {
  if (file_ == nullptr) return;
  const bool streamFailed = stream_ != nullptr && !*stream_;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  if (streamFailed || !flushed) failWriting();
}

// Gives the complete unnamed file a temporary name in the target's folder, to be renamed over
// the target. Throws when the file system refuses.
void OutputFile::nameTemporary() {
  const std::string descriptorPath = "/proc/self/fd/" + std::to_string(::fileno(file_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = own_temporaries::freshName();
    if (::linkat(AT_FDCWD, descriptorPath.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      pendingSlot_ = own_temporaries::registerForSignals(folder_, temporary_);
      return;
    }
    if (errno != EEXIST) break;
  }
  throw JobError(" ***Error: cannot give " + role_ + " its name " + name_);
}

void OutputFile::complete() {
  if (file_ == nullptr) return;
  finishWriting();
  if (mode_ == Mode::Renamed && ::fstat(::fileno(file_), &written_) != 0) failWriting();
}

void OutputFile::prepareRename() {
  if (file_ == nullptr || mode_ == Mode::Held) return;  // a held file is copied at the end
  if (mode_ == Mode::Renamed && unnamed_) nameTemporary();
  // Closing is the last chance for a file system to tell of a failed write.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) {
    removeTemporary();
    throw JobError(" ***Error while writing " + role_ + " " + name_);
  }
}

// Requires that the entry the rename replaces is none of the guarded files, as it is now.
void OutputFile::requireHarmlessTarget(const GuardedFiles& guarded) const {
  struct stat target {};
  if (::fstatat(folder_, leaf_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (const GuardedFiles::Entry* file = guarded.find(target)) refuseReplacing(*file);
  if (S_ISDIR(target.st_mode)) refuse(": it is a folder");
}

void OutputFile::takeName(GuardedFiles& guarded) {
  if (mode_ != Mode::Renamed || temporary_.empty()) return;
  requireHarmlessTarget(guarded);
  if (::renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) != 0) {
    removeTemporary();
    throw JobError(" ***Error: cannot give " + role_ + " its name " + name_);
  }
  own_temporaries::unregisterForSignals(pendingSlot_);
  pendingSlot_ = -1;
  temporary_.clear();
  const std::string shownRole = role_.starts_with("the ") ? role_.substr(4) : role_;
  guarded.add(written_, shownRole, name_);
}

void OutputFile::copyHeld(const GuardedFiles& guarded) {
  if (mode_ != Mode::Held || file_ == nullptr) return;
  struct stat target {};
  if (::fstat(descriptor_, &target) == 0) {
    if (const GuardedFiles::Entry* file = guarded.find(target)) refuseReplacing(*file);
  }
  const bool copied = copyToDescriptor(file_, descriptor_);
  std::fclose(file_);
  file_ = nullptr;
  if (!copied) throw JobError(" ***Error while writing " + role_ + " " + name_);
}

void commitOutputs(const std::vector<OutputFile*>& files, GuardedFiles& guarded) {
  // The writing first, then the steps that give names, so that temporary files have names only
  // for the moment of the renames.
  for (OutputFile* file : files) file->complete();
  for (OutputFile* file : files) file->prepareRename();
  guarded.refresh();
  for (OutputFile* file : files) {
    if (file->mode_ == OutputFile::Mode::Renamed && !file->temporary_.empty()) {
      file->requireHarmlessTarget(guarded);
    }
  }
  for (OutputFile* file : files) file->takeName(guarded);
  for (OutputFile* file : files) file->copyHeld(guarded);
}
