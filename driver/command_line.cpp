// Parsing the command line into the job definition file name and the output options.
#include "driver/command_line.h"

#include <string>
#include <string_view>
#include <vector>

#include "recordio/job_error.h"

namespace {

[[noreturn]] void refuse(const std::string& fault) {
  throw JobError(std::vector<std::string>{" ***Error: " + fault, commandLineUsage});
}

bool looksLikeOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

// The options that take a file name, and where the name goes.
struct FileOption {
  std::string_view name;
  std::string CommandLine::*target;
};
constexpr FileOption fileOptions[] = {
    {"--persons", &CommandLine::personsFileName},
    {"--html", &CommandLine::htmlFileName},
    {"--groups", &CommandLine::groupsFileName},
};

// The number of --threads: digits only, 1 to maxThreads.
int threadCount(std::string_view value) {
  int count = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9' || count > maxThreads) {
      count = maxThreads + 1;
      break;
    }
    count = 10 * count + (digit - '0');
  }
  if (value.empty() || count < 1 || count > maxThreads) {
    refuse("the option --threads needs a whole number from 1 to " + std::to_string(maxThreads) +
           (value.empty() ? std::string() : ", not " + std::string(value)));
  }
  return count;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc < 2 || argv[1] == nullptr) return line;
  const std::string_view first = argv[1];
  // A name that begins with "--" is an option put first, not a job file somebody called so.
  if (first.starts_with("--")) {
    refuse("the job definition file name must come before the option " + std::string(first));
  }
  line.jobFileName = std::string(first);

  for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view argument = argv[i];
    if (!looksLikeOption(argument)) continue;  // further arguments are not used
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (name == "--threads") {
      std::string_view value;
      if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc && argv[i + 1] != nullptr && !looksLikeOption(argv[i + 1])) {
        value = argv[++i];
      }
      const int threads = threadCount(value);
      if (line.threads != 0) refuse("the option --threads is given twice");
      line.threads = threads;
      continue;
    }
    const FileOption* option = nullptr;
    for (const FileOption& known : fileOptions) {
      if (known.name == name) option = &known;
    }
    if (option == nullptr) refuse("unknown option " + std::string(argument));

    std::string_view file;
    if (equals != std::string_view::npos) {
      file = argument.substr(equals + 1);
    } else if (i + 1 < argc && argv[i + 1] != nullptr && !looksLikeOption(argv[i + 1])) {
      file = argv[++i];
    }
    if (file.empty()) refuse("the option " + std::string(name) + " needs a file name");
    std::string& target = line.*(option->target);
    if (!target.empty()) refuse("the option " + std::string(name) + " is given twice");
    target = std::string(file);
  }
  return line;
}
