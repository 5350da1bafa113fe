// measure: runs a command (fork and exec), waits for it with wait4 and prints its wall time,
// its exit status and its peak resident set size:
//     measure [-o FILE] -- command [args...]
// prints "wall_seconds=1.234 max_rss_kb=12345 exit=0" to standard error, or to FILE with -o
// (so that the line does not mix with what the command itself writes to standard error).
// A command ended by a signal shows as exit=signal-N; a command that cannot be started as
// exit=127, as in a shell. measure's own exit status is the command's.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fputs("Usage: measure [-o FILE] -- command [args...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* outPath = nullptr;
  int first = 1;
  while (first < argc && std::strcmp(argv[first], "--") != 0) {
    if (std::strcmp(argv[first], "-o") == 0 && first + 1 < argc) {
      outPath = argv[first + 1];
      first += 2;
    } else {
      return usage();
    }
  }
  if (first + 1 >= argc) return usage();
  char** command = argv + first + 1;

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "measure: cannot fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    execvp(command[0], command);
    std::fprintf(stderr, "measure: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(127);
  }

  int status = 0;
  struct rusage usage {};
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (waited < 0) {
    std::fprintf(stderr, "measure: wait failed: %s\n", std::strerror(errno));
    return 2;
  }

  std::string exitText;
  int exitCode;
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
    exitText = std::to_string(exitCode);
  } else {
    exitCode = 128 + WTERMSIG(status);
    exitText = "signal-" + std::to_string(WTERMSIG(status));
  }

  std::FILE* out = stderr;
  if (outPath && !(out = std::fopen(outPath, "w"))) {
    std::fprintf(stderr, "measure: cannot write %s: %s\n", outPath, std::strerror(errno));
    return 2;
  }
  // ru_maxrss is in kilobytes on Linux.
  std::fprintf(out, "wall_seconds=%.3f max_rss_kb=%ld exit=%s\n", seconds, usage.ru_maxrss,
               exitText.c_str());
  if (out != stderr && std::fclose(out) != 0) return 2;
  return exitCode;
}
