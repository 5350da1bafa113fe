// The data pass's threads from the command line and the process's CPU affinity mask.
#include "driver/data_pass_options.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr int maxBlockLines = 1000000;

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
  options.threads = commandLine.threads > 0 ? commandLine.threads : usableCores();
  if (const char* lines = std::getenv("PROFILE_BLOCK_LINES"); lines != nullptr) {
    const std::string_view text(lines);
    int count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error == std::errc() && end == text.data() + text.size() && count >= 1 &&
        count <= maxBlockLines) {
      options.blockLines = count;
    }
  }
  return options;
}
