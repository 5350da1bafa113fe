// The one exception type that carries a failure of the run to the run driver.
//
// Every reader and writer that detects bad input or a failing file throws JobError with the
// console lines that explain it (each line normally beginning " ***Error"). Only the run driver
// catches it: it writes the lines to standard output, then the status line " Program aborted."
// to standard error, and exits with status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JobError : public std::runtime_error {
 public:
  explicit JobError(std::string line) : JobError(std::vector<std::string>{std::move(line)}) {}
  explicit JobError(std::vector<std::string> lines)
      : std::runtime_error(lines.empty() ? std::string() : lines.front()),
        lines_(std::move(lines)) {}

  // The console lines, in order, without line ends.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The start of every message about an input file, " ***Error in file NAME", and about one of its
// lines, " ***Error in file NAME, line N" (lines counted from 1): what follows is the message's
// own, such as ": the line is longer than ...".
inline std::string fileErrorPrefix(std::string_view file) {
  return " ***Error in file " + std::string(file);
}
inline std::string fileLineErrorPrefix(std::string_view file, long long line) {
  return fileErrorPrefix(file) + ", line " + std::to_string(line);
}
