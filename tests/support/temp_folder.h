// A fresh folder of the test's own under the system's temporary directory, in which the test
// writes its files and runs the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// Made empty when constructed, removed with everything in it when destroyed. Its name holds
// `prefix`, the running test's suite and name and the process number, so that tests run side
// by side (ctest runs each test as a process of its own) never share a folder. Constructed as a
// member of a fixture, it is made before SetUp() and removed after TearDown().
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The same as a string, as the readers take their file names.
  std::string at(const std::filesystem::path& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace support
