// Regression tests of the line and number readers and the layout engine on hostile input:
// each case is the smallest input that once made the program misbehave, or an input that would
// keep the program busy without end if nothing stopped it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "recordio/free_format.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using recordio::LineReader;
using recordio::maxInputLineLength;

class BadInputTest : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    const std::string path = folder_.at("file.txt");
    support::writeFile(path, bytes);
    return path;
  }

  support::TempFolder folder_{"recordio-bad-input"};
};

// A file without line ends, such as a device of zeros named by mistake, once made the reader
// grow one line until memory ran out. Lines up to the limit still read, with a CR LF after
// them too; one character more is refused, and the reader says why.
TEST_F(BadInputTest, OverlongLineIsRefused) {
  struct Case {
    size_t length;
    const char* end;
    bool read;
  };
  const Case cases[] = {
      {maxInputLineLength, "\r\n", true},
      {maxInputLineLength + 1, "", false},
  };
  for (const Case& c : cases) {
    LineReader reader;
    ASSERT_TRUE(reader.open(write("first\n" + std::string(c.length, '7') + c.end)));
    std::string line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(reader.next(line), c.read) << c.length << c.end;
    EXPECT_EQ(line.size(), c.read ? c.length : 0);
    EXPECT_EQ(reader.tooLong(), !c.read);
    EXPECT_EQ(reader.failed(), !c.read);
    EXPECT_EQ(reader.lineNumber(), c.read ? 2 : 1);
  }
}

TEST_F(BadInputTest, DeviceWithoutLineEndsEnds) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero on this system";
  LineReader reader;
  ASSERT_TRUE(reader.open("/dev/zero"));
  try {
    recordio::readTextLine(reader, 16, "the label of group 1");
    FAIL() << "no JobError thrown";
  } catch (const JobError& error) {
    EXPECT_EQ(error.lines(),
              std::vector<std::string>{" ***Error in file /dev/zero, line 1: the line is longer "
                                       "than 16777216 characters; expected the label of group 1"});
  }
}

}  // namespace
