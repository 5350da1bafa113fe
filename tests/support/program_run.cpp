/*
 * Runs a program as a child process and returns its output, error text and exit status. Its
 * standard streams are unnamed temporary files: input is filled before the fork, and the output
 * files are read once the child has ended. Unlike pipes, they cannot fill up and block the child
 * while the parent waits.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace support {

namespace {

// A file without a name, removed when closed: standard input or output of the child without
// a trace in any folder.
class AnonymousFile {
 public:
  AnonymousFile() : file_(std::tmpfile()) {}
  ~AnonymousFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same file twice.
  AnonymousFile(const AnonymousFile&) = delete;
  AnonymousFile& operator=(const AnonymousFile&) = delete;

  bool usable() const { return file_ != nullptr; }
  int descriptor() const { return ::fileno(file_); }

  void write(const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
    // The child reads through the descriptor, not the FILE, so buffered text must reach the file
    // first; the offset then goes back to the start.
    std::fflush(file_);
    ::lseek(descriptor(), 0, SEEK_SET);
  }

  // Everything written to it (by the child, through the descriptor).
  std::string contents() const {
    // The child's descriptors share their file offset with the parent's, so after the run it
    // stands behind the last byte written and must be reset before reading.
    std::string text;
    ::lseek(descriptor(), 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = ::read(descriptor(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  std::FILE* file_;
};

// A limit of 0 means none is set. Otherwise soft and hard limit are equal, so an unprivileged
// child cannot raise it again.
bool setLimit(int resource, rlim_t bytes) {
  if (bytes == 0) return true;
  const rlimit limit{bytes, bytes};
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

RunResult runProgram(const std::string& program, const RunOptions& options) {
  AnonymousFile input, output, errors;
  if (!input.usable() || !output.usable() || !errors.usable()) {
    ADD_FAILURE() << "no temporary files for the run of " << program;
    return {};
  }
  input.write(options.input);
  // Everything the child needs is made before the fork.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  // The pointers refer to strings owned by the caller, which outlive the call.
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const std::string folder = options.folder.string();

  const pid_t child = ::fork();
  if (child == 0) {
    const int standardInput = options.inputFile.empty()
                                  ? input.descriptor()
                                  : ::open(options.inputFile.c_str(), O_RDONLY);
    // The input file is opened before chdir, so a relative path counts from the caller's folder,
    // while a relative program path counts from the new one. A failed step ends the child with
    // 127, by _exit so that the parent's buffers are not flushed twice.
    if (standardInput < 0 || ::dup2(standardInput, 0) < 0 || ::dup2(output.descriptor(), 1) < 0 ||
        ::dup2(errors.descriptor(), 2) < 0 || ::chdir(folder.c_str()) != 0 ||
        (!options.tmpdir.empty() && ::setenv("TMPDIR", options.tmpdir.c_str(), 1) != 0)) {
      ::_exit(127);
    }
    for (const auto& [name, value] : options.environment) {
      if (::setenv(name.c_str(), value.c_str(), 1) != 0) ::_exit(127);
    }
    // An ignored signal stays ignored across execv, so a write beyond the limit fails with an
    // error instead of killing the program.
    if (options.fileSizeLimit != 0) std::signal(SIGXFSZ, SIG_IGN);
    if (!setLimit(RLIMIT_FSIZE, options.fileSizeLimit) ||
        !setLimit(RLIMIT_AS, options.addressSpaceLimit)) {
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  if (child < 0) {
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  int status = 0;
  // A signal may interrupt the wait while the child still runs, so only other errors give up.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "lost the run of " << program;
      return result;
    }
  }
  result.out = output.contents();
  result.err = errors.contents();
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A run killed by signal 9 gives status 137, as a shell reports it.
    result.signal = WTERMSIG(status);
    result.status = 128 + result.signal;
  }
  return result;
}

}  // namespace support
