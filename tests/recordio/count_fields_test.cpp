// Count fields: a count too wide for its Iw field is written in full, taking the blanks to its
// left and then lengthening the line; counts that fit, and every other layout, as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

using recordio::LineWriter;
using recordio::OutputValue;
using recordio::RecordingSink;

struct CountCase {
  const char* layout;
  std::vector<std::int64_t> values;
  std::vector<int> counts;
  std::string expected;  // '|' marks the end of the line
};

std::string written(const recordio::Layout& layout, const std::vector<std::int64_t>& numbers,
                    const std::vector<int>& counts) {
  std::vector<OutputValue> values(numbers.begin(), numbers.end());
  RecordingSink sink;
  LineWriter writer(sink);
  EXPECT_TRUE(writer.write(layout, values, counts));
  std::string text;
  for (const std::string& line : sink.lines()) text += line + "|";
  return text;
}

TEST(CountFields, WideCountsAreWrittenInFull) {
  const CountCase cases[] = {
      // fits: as any Iw
      {"(\"n =\",T10,I6)", {999999}, {}, "n =      999999|"},
      {"(I3)", {0}, {}, "  0|"},
      {"(I3.0)", {0}, {}, "   |"},
      {"(I3)", {-12}, {}, "-12|"},
      // takes the blanks to the left, one kept after the text before them
      {"(\"n =\",T10,I6)", {1000000}, {}, "n =     1000000|"},
      {"(\"n =\",T10,I6)", {123456789}, {}, "n =   123456789|"},
      {"(\"n =\",T10,I6)", {-123456789}, {}, "n =  -123456789|"},
      {"(\"n =\",T10,I6)", {12345678901}, {}, "n = 12345678901|"},
      // no blank left to take: the line gets longer
      {"(\"n =\",T10,I6)", {123456789012}, {}, "n = 123456789012|"},
      {"(\"n =\",I6)", {1000000}, {}, "n = 1000000|"},
      {"(\"n=\",I6)", {1000000}, {}, "n= 1000000|"},
      {"(\"n\",I4.3)", {42}, {}, "n 042|"},
      {"(\"n\",I4.3)", {12345}, {}, "n 12345|"},
      // at the start of the line every column to the left is free
      {"(2X,I3,I3)", {12345, 1}, {}, "12345  1|"},
      {"(I3,I3)", {12345, 1}, {}, "12345  1|"},
      // the items after a longer line move right; a count after a number keeps a blank
      {"(I2,3X,I2,\"|x\")", {123456, 7}, {}, "123456    7|x|"},
      {"(I2,1X,I2)", {1, 12345}, {}, " 1 12345|"},
      {"(I2,I2)", {1, 12345}, {}, " 1 12345|"},
      // run-time counts and reversion
      {"(\"v\",<>(1X,I2))", {7, 123, 4}, {3}, "v  7 123  4|"},
      {"(I2)", {5, 12345}, {}, " 5|12345|"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(written(recordio::parseCountLayout(c.layout), c.values, c.counts), c.expected);
  }
}

TEST(CountFields, OtherLayoutsStillWriteAsterisks) {
  EXPECT_EQ(written(recordio::parseLayout("(\"n =\",T10,I6)"), {1000000}, {}), "n =      ******|");
  EXPECT_EQ(written(recordio::parseCountLayout("(I0,1X,F4.1)"), {1234567}, {}), "1234567|");
  RecordingSink sink;
  LineWriter writer(sink);
  const OutputValue values[] = {std::int64_t{5}, 12345.0};
  ASSERT_TRUE(writer.write(recordio::parseCountLayout("(I2,F4.1)"), values));
  EXPECT_EQ(sink.lines().at(0), " 5****");
}

TEST(CountFields, ALineLeftOpenKeepsWhatTheSinkHasSeen) {
  // The part of a line that a '$' write already put to the sink cannot be taken back.
  RecordingSink sink;
  LineWriter writer(sink);
  ASSERT_TRUE(writer.write(recordio::parseLayout("(\"ab  \",$)"), {}));
  const OutputValue values[] = {std::int64_t{123456}};
  ASSERT_TRUE(writer.write(recordio::parseCountLayout("(1X,I3)"), values));
  EXPECT_EQ(sink.lines().at(0), "ab  123456");
}

TEST(CountFields, FormatCountGivesTheWholeNumber) {
  EXPECT_EQ(recordio::formatCount(1000000, 6), "1000000");
  EXPECT_EQ(recordio::formatCount(999999, 6), "999999");
  EXPECT_EQ(recordio::formatCount(12, 6), "    12");
  EXPECT_EQ(recordio::formatCount(12, 0), "12");
  EXPECT_EQ(recordio::formatCount(7, 2, 4), "0007");
  EXPECT_EQ(recordio::formatCount(0, 2, 0), "  ");
}

}  // namespace
