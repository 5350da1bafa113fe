// The sinks: CR LF lines in a C stream, a stream that refuses text, and the bounded one-line
// text of the trial.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "recordio/layout.h"

namespace {

using recordio::BoundedLineSink;
using recordio::FileSink;

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(FileSink, EndsEveryLineWithCarriageReturnAndLineFeed) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FileSink sink(file);
  EXPECT_TRUE(sink.put("ab"));
  EXPECT_TRUE(sink.put(" c"));
  EXPECT_TRUE(sink.endLine());
  EXPECT_TRUE(sink.endLine());
  EXPECT_EQ(contents(file), "ab c\r\n\r\n");
  std::fclose(file);
}

TEST(FileSink, FailsWhenTheStreamRefusesText) {
  std::FILE* file = std::fopen("/dev/null", "r");  // open for reading only
  ASSERT_NE(file, nullptr);
  FileSink sink(file);
  EXPECT_FALSE(sink.put("x"));
  EXPECT_FALSE(sink.endLine());
  std::fclose(file);
}

TEST(BoundedLineSink, TakesOneLineOfAtMostItsCapacity) {
  BoundedLineSink sink(5);
  EXPECT_TRUE(sink.put("abc"));
  EXPECT_FALSE(sink.put("def"));  // would make six characters
  EXPECT_TRUE(sink.put("de"));
  EXPECT_FALSE(sink.put("f"));
  EXPECT_TRUE(sink.endLine());
  EXPECT_FALSE(sink.endLine());  // a second line
  EXPECT_EQ(sink.text(), "abcde");

  BoundedLineSink ended(5);
  EXPECT_TRUE(ended.endLine());
  EXPECT_FALSE(ended.put("a"));  // text on a second line
  EXPECT_EQ(ended.text(), "");
}

}  // namespace
