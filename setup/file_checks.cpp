// Existence of input files and the check that the run's output files replace none of its inputs.
#include "setup/file_checks.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "recordio/job_error.h"

namespace fs = std::filesystem;

bool fileExists(const std::string& name) {
  std::error_code error;
  const fs::file_status status = fs::status(name, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

void requireExistingFile(const std::string& name) {
  const std::string shown = trimmed(name);
  if (!fileExists(shown)) throw JobError(" ***Error: cannot find file " + shown);
}

bool sameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  std::error_code error;
  const bool firstExists = fs::exists(first, error);
  if (error) return false;
  const bool secondExists = fs::exists(second, error);
  if (error) return false;
  if (firstExists && secondExists) return fs::equivalent(first, second, error) && !error;
  if (firstExists || secondExists) return false;
  // Neither exists yet: two names of one future file resolve to the same absolute path.
  const fs::path a = fs::weakly_canonical(fs::absolute(first, error), error);
  if (error) return false;
  const fs::path b = fs::weakly_canonical(fs::absolute(second, error), error);
  return !error && a == b;
}

void requireDistinctOutputFiles(const JobSettings& settings) {
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"job definition file", trimmed(settings.jobFileName)},
      {"label file", trimmed(settings.labelFileName)},
      {"item and category file", trimmed(settings.itemFileName)},
      {"booklet definition file", trimmed(settings.bookletFileName)},
      {"data file", trimmed(settings.dataFileName)},
  };
  const std::string report = trimmed(settings.reportFileName);
  for (const auto& [role, name] : inputs) {
    if (sameFile(report, name)) {
      throw JobError(" ***Error: the report file " + report + " would replace the " + role + " " +
                     name);
    }
  }
  if (settings.recordLayoutCode != -1) return;
  for (const auto& [role, name] : inputs) {
    if (sameFile(listingFileName, name)) {
      throw JobError(std::string(" ***Error: the listing file ") + listingFileName +
                     " would replace the " + role + " " + name);
    }
  }
  if (sameFile(report, listingFileName)) {
    throw JobError(" ***Error: the report file " + report + " is the listing file " +
                   listingFileName);
  }
}
