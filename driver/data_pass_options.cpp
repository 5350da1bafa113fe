// The threads of the data pass and the analysis from the command line and the process's CPU
// affinity mask, and their block sizes from the environment.
#include "driver/data_pass_options.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr int maxBlockSize = 1000000;

// The whole number from 1 to maxBlockSize in the environment variable `name`; 0 when it is not
// set or holds anything else.
int blockSizeFrom(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  const std::string_view text(value);
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error == std::errc() && end == text.data() + text.size() && count >= 1 &&
      count <= maxBlockSize) {
    return count;
  }
  return 0;
}

int threadsOf(const CommandLine& commandLine) {
  return commandLine.threads > 0 ? commandLine.threads : usableCores();
}

}  // namespace

int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const int count = CPU_COUNT(&cores);
    if (count > 0) return count;
  }
  // A mask that cannot be read (more cores than a cpu_set_t holds): the cores of the machine.
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int>(machine) : 1;
}

DataPassOptions dataPassOptions(const CommandLine& commandLine) {
  DataPassOptions options;
  options.threads = threadsOf(commandLine);
  if (const int lines = blockSizeFrom("PROFILE_BLOCK_LINES"); lines > 0) options.blockLines = lines;
  return options;
}

AnalysisSpread analysisSpread(const CommandLine& commandLine) {
  // Each thread of the analysis holds work arrays of its own, so threads beyond the cores would
  // cost memory and gain nothing.
  return {std::min(threadsOf(commandLine), usableCores()), blockSizeFrom("PROFILE_BLOCK_RECORDS")};
}
