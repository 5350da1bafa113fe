// The program's command line: the job definition file name, then the options that ask for
// outputs beside the report (per-person results, the report as a web page, the group tests).
#pragma once

#include <optional>
#include <string>

struct CommandLine {
  std::optional<std::string> jobFileName;  // the first argument; absent: asked on the console
  std::string personsFileName;             // --persons FILE; empty when not asked for
  std::string htmlFileName;                // --html FILE; empty when not asked for
  std::string groupsFileName;              // --groups FILE; empty when not asked for
  int threads = 0;  // --threads N (1 to maxThreads); 0 when not given: the cores the process
                    // may use
};

// The most threads --threads accepts.
inline constexpr int maxThreads = 1024;

// The line that follows every command-line error.
inline constexpr const char* commandLineUsage =
    " Usage: profile-analysis [job-definition-file [--persons FILE] [--html FILE] [--groups "
    "FILE]]";

// Returns the meaning of argv[1..argc-1] (argv[0], the program's name, is not read).
// The first argument is the job definition file name. After it come the options
// "--persons FILE", "--html FILE" and "--groups FILE" (also written "--persons=FILE") and
// "--threads N" (also "--threads=N"), each at most once; any other argument that begins with
// "-" (and is more than "-") is an unknown option, and any that does not is not used, as before
// there were options.
// Throws JobError with two lines, the fault (naming the option) and commandLineUsage: for an
// unknown option, an option without its file name (missing, empty, or itself an option), a
// --threads without a whole number from 1 to maxThreads, an option given twice, and an option
// in the place of the job definition file name.
CommandLine parseCommandLine(int argc, const char* const* argv);
