// Tests of the data file reader: line ends, the last line without one, CR LF, lines longer than
// the kept head and longer than the buffer, read with buffers of every small size so that line
// ends fall on every position of a buffer boundary.
#include "datapass/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recordio/job_error.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class DataFileTest : public ::testing::Test {
 protected:
  void write(const std::string& content) { support::writeFile(path_, content); }

  // Every line the reader gives, each checked against its line number.
  std::vector<std::string> readAll(size_t keep, size_t bufferSize) {
    DataFile file(keep, bufferSize);
    file.open(path_);
    std::vector<std::string> lines;
    std::string_view line;
    while (file.next(line)) {
      lines.emplace_back(line);
      EXPECT_EQ(file.lineNumber(), static_cast<long>(lines.size()));
    }
    EXPECT_FALSE(file.next(line));  // the end stays the end
    return lines;
  }

  support::TempFolder folder_{"data-file"};
  const std::string path_ = folder_.at("data.dat");
};

TEST_F(DataFileTest, LinesComeOutWholeWhateverTheBufferSize) {
  const std::string longLine(40, 'x');
  struct Case {
    std::string content;
    std::vector<std::string> lines;  // with 5 characters kept
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"ab\ncd\n", {"ab", "cd"}},
      {"ab\ncd", {"ab", "cd"}},        // the last line has no line end
      {"ab\r\ncd\r\n", {"ab", "cd"}},  // CR LF
      {"ab\r\ncd\r", {"ab", "cd"}},
      {"a\rb\n", {"a\rb"}},        // a CR inside a line stays
      {"ab\rcd\r", {"ab", "cd"}},  // lines ended by CR alone, as some systems make them
      {"ab\r\rcdefgh", {"ab", "", "cdefg"}},
      {"abcde\r\n", {"abcde"}},
      {"abcdefgh\nxy\n", {"abcde", "xy"}},  // only the head of a long line is kept
      {longLine + "\n1\n" + longLine + "\r\n\n", {"xxxxx", "1", "xxxxx", ""}},
      {"12\n" + longLine, {"12", "xxxxx"}},  // a long last line without line end
      {"1234\n12345\n123456\n", {"1234", "12345", "12345"}},
      // A UTF-8 byte-order mark goes at the start of the file only, before a long line too.
      {"\xEF\xBB\xBF"
       "ab\n\xEF\xBB\xBF"
       "cd\n",
       {"ab",
        "\xEF\xBB\xBF"
        "cd"}},
      {"\xEF\xBB\xBF" + longLine + "\n1\n", {"xxxxx", "1"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\n", {""}},
      // The mark and lines ended by CR alone, together.
      {"\xEF\xBB\xBF"
       "ab\r\xEF\xBB\xBF"
       "cd\r",
       {"ab",
        "\xEF\xBB\xBF"
        "cd"}},
      {"\xEF\xBB\xBF\rabcdefgh\r\r", {"", "abcde", ""}},
  };
  for (const Case& c : cases) {
    write(c.content);
    for (size_t bufferSize : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{10}, size_t{11},
                              size_t{13}, size_t{16}, size_t{1} << 20}) {
      EXPECT_EQ(readAll(5, bufferSize), c.lines)
          << "content " << testing::PrintToString(c.content) << ", buffer " << bufferSize;
    }
  }
}

TEST_F(DataFileTest, FileThatCannotBeOpenedIsNamed) {
  DataFile file(10);
  const std::string name = folder_.at("no-such-data-file.dat");
  try {
    file.open(name);
    FAIL() << "no error";
  } catch (const JobError& error) {
    EXPECT_EQ(error.lines(), std::vector<std::string>{" ***Error: cannot open file " + name});
  }
  try {
    file.open(folder_.path().string());  // a folder is not a data file
    FAIL() << "no error";
  } catch (const JobError& error) {
    EXPECT_EQ(error.lines().size(), 1u);
  }
}

// A file that changes while it is read: cut, rewritten in place, replaced by another file. The
// reader reads it to its end and is then asked whether it is still the file it opened.
TEST_F(DataFileTest, AFileThatChangesWhileReadIsRefused) {
  const std::string content = "11111\n22222\n33333\n44444\n";
  struct Case {
    const char* name;
    void (*change)(const fs::path& path);
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}},
      {"cut", [](const fs::path& path) { fs::resize_file(path, 8); }},
      {"grown", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "55555\n"; }},
      {"rewritten in place with the same size",
       [](const fs::path& path) {
         std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "9";
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       }},
      {"rewritten in place with the same size and its modification time put back",
       [](const fs::path& path) {
         struct stat before {};
         ::stat(path.c_str(), &before);
         // The change time moves on the clock's coarse ticks.
         std::this_thread::sleep_for(std::chrono::milliseconds(25));
         std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "9";
         const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       }},
      {"replaced by another file",
       [](const fs::path& path) {
         const fs::path other = path.string() + ".new";
         std::ofstream(other, std::ios::binary) << "11111\n22222\n33333\n44444\n";
         fs::rename(other, path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(content);
    DataFile file(10, 4);  // a small buffer: the change comes in the middle of the reading
    file.open(path_);
    const std::string changed = " ***Error: the data file " + path_ + " changed while it was read";
    try {
      std::string_view line;
      ASSERT_TRUE(file.next(line));
      c.change(path_);
      while (file.next(line)) {
      }
      file.requireUnchanged();
      EXPECT_STREQ(c.name, "unchanged") << "no error";
    } catch (const JobError& error) {
      EXPECT_STRNE(c.name, "unchanged");
      EXPECT_EQ(error.lines(), std::vector<std::string>{changed});
    }
  }
}

// A pipe has no size to compare: it is read to its end.
TEST_F(DataFileTest, APipeIsNotCheckedForChanges) {
  DataFile file(10);
  file.open("/dev/null");
  std::string_view line;
  EXPECT_FALSE(file.next(line));
  EXPECT_NO_THROW(file.requireUnchanged());
}

}  // namespace
