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

std::string resolvedPath(const std::string& name) {
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return name;
  // As the system resolves a name, with a limit on the links followed in a row.
  for (int links = 0; links < 40; ++links) {
    const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    if (error) return path.lexically_normal().string();
    path = folder / path.filename();
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : folder / target;
  }
  return path.lexically_normal().string();
}

bool sameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  std::error_code error;
  const bool firstExists = fs::exists(first, error);
  if (error) return false;
  const bool secondExists = fs::exists(second, error);
  if (error) return false;
  if (firstExists && secondExists) return fs::equivalent(first, second, error) && !error;
  // A file that does not exist yet is the one its name reaches once every link is followed,
  // a link that points nowhere included: writing through it creates the file it names.
  return resolvedPath(first) == resolvedPath(second);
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
