// Reading and writing whole files, byte for byte, and the names in a folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The bytes of the file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The lines of the file, split at LF (see splitLines).
std::vector<std::string> readLines(const std::filesystem::path& path);

// Replaces the file by `bytes`.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file by the lines, each ended by `lineEnd`.
void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                std::string_view lineEnd = "\n");

// The names of everything in the folder.
std::set<std::string> fileNames(const std::filesystem::path& folder);

}  // namespace support
