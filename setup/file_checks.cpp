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
  const std::string shown = trimmed(name);  // a name typed at the prompt may end in blanks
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

std::vector<JobFile> jobFiles(const JobSettings& settings) {
  std::vector<JobFile> files = {
      {"job definition file", settings.jobFileName, true},
      {"label file", settings.labelFileName, true},
      {"item and category file", settings.itemFileName, true},
      {"booklet definition file", settings.bookletFileName, true},
      {"data file", settings.dataFileName, true},
      {"report file", settings.reportFileName, false},
  };
  if (settings.recordLayoutCode == -1) files.push_back({"listing file", listingFileName, false});
  return files;
}

void requireDistinctOutputFiles(const JobSettings& settings) {
  std::vector<JobFile> inputs = jobFiles(settings);
  std::erase_if(inputs, [](const JobFile& file) { return !file.read; });
  const std::string& report = settings.reportFileName;
  for (const auto& [role, name, read] : inputs) {
    if (sameFile(report, name)) {
      throw JobError(" ***Error: the report file " + report + " would replace the " + role + " " +
                     name);
    }
  }
  if (settings.recordLayoutCode != -1) return;
  for (const auto& [role, name, read] : inputs) {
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
