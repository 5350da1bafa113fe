/*
 * Moves whole files between disk and memory for the tests. The streams are binary, so line ends
 * are neither translated on reading nor on writing, and lines are cut from the bytes of the whole
 * file.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>

#include "support/lines.h"

namespace support {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
  return splitLines(readFile(path), "\n");
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary stream closes at the end of the statement, before the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                std::string_view lineEnd) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << lineEnd;
}

std::set<std::string> fileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace support
