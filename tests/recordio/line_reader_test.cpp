// Tests of the line reader: line ends (LF, CR LF, none at the end), line numbers, rewinding,
// and files that cannot be read.
#include "recordio/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using recordio::LineReader;

// A file with the given bytes in a fresh temporary folder, removed afterwards.
class LineReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    const std::string path = folder_.at("file.txt");
    support::writeFile(path, bytes);
    return path;
  }

  static std::vector<std::string> allLines(LineReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    return lines;
  }

  support::TempFolder folder_{"line-reader"};
};

TEST_F(LineReaderTest, LineEndsAreRemoved) {
  struct Case {
    const char* bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nbb\n", {"a", "bb"}},
      {"a\r\nbb\r\n", {"a", "bb"}},
      {"a\r\nbb", {"a", "bb"}},    // no line end after the last line
      {"a\nbb\r", {"a", "bb"}},    // a CR LF cut short by the end of the file
      {"\n\r\n\n", {"", "", ""}},  // empty lines stay lines
      {"a\rb\r\n", {"a\rb"}},      // only the CR before the line end goes
      {"a\r\r\n", {"a\r"}},
      {"a\rbb\r", {"a", "bb"}},  // lines ended by CR alone, as some systems make them
      {"\ra\rbb", {"", "a", "bb"}},
      {"  x , y  \n", {"  x , y  "}},  // blanks are kept on both sides
      // A UTF-8 byte-order mark goes at the start of the file only.
      {"\xEF\xBB\xBF"
       "3 45\r\n\xEF\xBB\xBF"
       "1\n",
       {"3 45",
        "\xEF\xBB\xBF"
        "1"}},
      {"\xEF\xBB\xBF", {""}},
      // The mark and lines ended by CR alone, together.
      {"\xEF\xBB\xBF"
       "3 45\r\xEF\xBB\xBF"
       "1\r",
       {"3 45",
        "\xEF\xBB\xBF"
        "1"}},
      {"\xEF\xBB\xBF\r2\r", {"", "2"}},
      {"\xEF\xBB"
       "3\n",
       {"\xEF\xBB"
        "3"}},  // not a whole mark
  };
  for (const Case& c : cases) {
    LineReader reader;
    ASSERT_TRUE(reader.open(write(c.bytes)));
    EXPECT_EQ(allLines(reader), c.lines) << "bytes: " << c.bytes;
    EXPECT_FALSE(reader.failed());
  }
}

TEST_F(LineReaderTest, KeepsNulCharactersInsideALine) {
  LineReader reader;
  ASSERT_TRUE(reader.open(write(std::string("a\0b\r\nc", 6))));
  EXPECT_EQ(allLines(reader), (std::vector<std::string>{std::string("a\0b", 3), "c"}));
}

TEST_F(LineReaderTest, CountsLinesAndRewinds) {
  LineReader reader;
  ASSERT_TRUE(reader.open(write("one\r\ntwo\r\nthree\r\n")));
  std::string line;
  EXPECT_EQ(reader.lineNumber(), 0);
  ASSERT_TRUE(reader.next(line));
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "two");
  EXPECT_EQ(reader.lineNumber(), 2);
  ASSERT_TRUE(reader.next(line));
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.lineNumber(), 3);  // the end of the file is not a line

  reader.rewind();
  EXPECT_EQ(reader.lineNumber(), 0);
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(reader.lineNumber(), 1);
}

TEST_F(LineReaderTest, RefusesMissingFilesAndFolders) {
  LineReader reader;
  EXPECT_FALSE(reader.open(folder_.at("missing.txt")));
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(reader.open(folder_.path().string()));
  EXPECT_FALSE(reader.isOpen());
  std::string line = "left over";
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(line, "");
}

TEST_F(LineReaderTest, MovedReaderGoesOnWhereTheOldOneStopped) {
  LineReader first;
  ASSERT_TRUE(first.open(write("a\nb\n")));
  std::string line;
  ASSERT_TRUE(first.next(line));
  LineReader second(std::move(first));
  EXPECT_FALSE(first.isOpen());
  ASSERT_TRUE(second.next(line));
  EXPECT_EQ(line, "b");
  EXPECT_EQ(second.lineNumber(), 2);

  LineReader third;
  third = std::move(second);
  EXPECT_FALSE(third.next(line));
  EXPECT_TRUE(third.isOpen());
}

}  // namespace
