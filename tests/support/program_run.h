// Runs a program of the project (the program itself, the simulator) as a child process, the
// way a user or a script would, and collects what it wrote on the console and how it ended.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct RunOptions {
  std::filesystem::path folder = ".";  // the working folder of the run
  std::vector<std::string> arguments = {};
  std::string input = {};      // the text on standard input
  std::string inputFile = {};  // or a file (a device, say) as standard input, when not empty
  std::string tmpdir = {};     // TMPDIR of the run; empty: the test's own
  std::vector<std::pair<std::string, std::string>> environment = {};  // more variables of the run
  // Limits of the run in bytes, 0 for none. Beyond the file-size limit a write fails (EFBIG)
  // as on a full disk, instead of the signal that would end the run.
  rlim_t fileSizeLimit = 0;
  rlim_t addressSpaceLimit = 0;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // the exit status; 128 + the signal's number when a signal ended the run
  int signal = 0;   // the signal that ended the run, 0 when it exited
};

// Runs `program` with the options and waits for it. A program that cannot be started, or a
// set-up of the run that fails, shows as exit status 127.
RunResult runProgram(const std::string& program, const RunOptions& options = {});

}  // namespace support
