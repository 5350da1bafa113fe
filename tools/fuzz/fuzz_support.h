// Helpers shared by the fuzz targets: a private working folder for the files a target writes,
// the splitting of one fuzz input into the texts of several files, and a check that stops the
// fuzzer with a message when a property of the program does not hold.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Stops the run with a message when `condition` is false. libFuzzer reports the abort as a
// crash and keeps the input that caused it.
inline void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// A folder of its own for this process, made once, so that several fuzzers can run side by
// side. It is removed when the process ends normally. enter() also makes it the working
// folder, for targets whose files name each other by short relative names; the fuzzer must
// then be given absolute paths for its corpus and its findings.
class WorkFolder {
 public:
  static const char* path() {
    static WorkFolder folder;
    return path_;
  }
  static const char* enter() {
    static const bool entered = ::chdir(path()) == 0;
    require(entered, "the working folder can be entered");
    return path_;
  }

 private:
  WorkFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
    struct stat info {};
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) root = "/dev/shm";
    const std::string pattern = root + "/profile-fuzz-XXXXXX";
    if (pattern.size() >= sizeof path_) std::abort();
    pattern.copy(path_, pattern.size());
    if (::mkdtemp(path_) == nullptr) {
      std::perror("profile fuzz: cannot make its working folder");
      std::abort();
    }
    // A plain character array, so that the removal works whatever is destroyed before it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    });
  }

  static inline char path_[4096] = {};
};

// Writes `text` into the file `name`, replacing it.
inline void writeFile(const std::string& name, std::string_view text) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  require(file != nullptr, "the working folder takes a file");
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
  require(std::fclose(file) == 0, "a file of the working folder is written");
}

// The line that separates the files of one fuzz input.
inline constexpr std::string_view fileSeparator = "\n%%%%\n";

// Splits the input at every separator line into at most `count` parts (the last part keeps any
// further separators); missing parts are empty.
inline std::vector<std::string_view> splitFiles(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t at = input.find(fileSeparator);
    if (at == std::string_view::npos) break;
    // The line end before the separator belongs to the part, so that its last line is ended.
    parts.push_back(input.substr(0, at + 1));
    input.remove_prefix(at + fileSeparator.size());
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

// Reads little-endian values from the front of a byte string, giving zeros once it is used up.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  unsigned byte() {
    if (bytes_.empty()) return 0;
    const unsigned value = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  std::uint64_t word(int byteCount) {
    std::uint64_t value = 0;
    for (int i = 0; i < byteCount; ++i) value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return value;
  }
  std::string_view take(size_t count) {
    const std::string_view part = bytes_.substr(0, count);
    bytes_.remove_prefix(part.size());
    return part;
  }
  std::string_view rest() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

}  // namespace fuzz
