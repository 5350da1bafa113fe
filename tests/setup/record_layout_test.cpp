// Tests of the data record layout: the text built from six numbers and the trial write.
#include "setup/record_layout.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace {

using catalogue_test::errorLines;

TEST(BuildRecordFormat, WritesEveryNumberInItsShortestForm) {
  struct Case {
    std::array<int16, 6> numbers;
    int fields;
    std::string text;
  };
  const Case cases[] = {
      {{1, 3, 4, 2, 6, 1}, 40, "(T1,I3,T4,I2,T6,40I1)"},
      {{10, 2, 1, 1, 21, 2}, 5, "(T10,I2,T1,I1,T21,5I2)"},
      {{1000, 10, 1010, 10, 1020, 3}, 300, "(T1000,I10,T1010,I10,T1020,300I3)"},  // over 31
      {{-1, 0, 3, 1, 5, 1}, 0, "(T-1,I0,T3,I1,T5,0I1)"},
  };
  for (const Case& c : cases) {
    const std::string text = buildRecordFormat(c.numbers, c.fields);
    EXPECT_EQ(text.size(), static_cast<size_t>(fileNameLength));
    EXPECT_EQ(trimmed(text), c.text);
  }
}

TEST(TryRecordLayout, RecordLengthIsTheLastColumnWritten) {
  struct Case {
    std::string format;
    int fields;
    int length;
  };
  const Case cases[] = {
      {"(T1,I3,T4,I2,T6,40I1)", 40, 45},
      {"(T10,I2,T1,I1,T21,5I2)", 5, 30},
      {"(5X,I1,1X,I1,1X,30I1)", 30, 39},
      {"(T6,I1,T8,I1,T10,30I1)", 30, 39},
      {"(I2,I1,40I1)", 20, 23},  // more response fields than needed: ends at the last written
      {"(T1000,I10,T1010,I10,T1020,300I3)", 300, 1919},
      {"(I1,I1,2045I1)", 2045, 2047},
  };
  for (const Case& c : cases) {
    std::string format = c.format;
    format.resize(fileNameLength, ' ');
    const RecordLayout layout = tryRecordLayout(format, c.fields);
    EXPECT_EQ(layout.recordLength, c.length) << c.format;
    EXPECT_FALSE(layout.layout.items.empty()) << c.format;
  }
}

TEST(TryRecordLayout, UnusableLayoutsFail) {
  struct Case {
    std::string format;
    int fields;
  };
  const Case cases[] = {
      {"(I2,I1/40I1)", 40},      // a slash starts a second line
      {"(I2,I1,30I1)", 40},      // too few fields: the layout starts over on a new line
      {"(F3.0,I1,40I1)", 40},    // a real descriptor cannot take the booklet number
      {"(A3,I1,40I1)", 40},      // nor a text descriptor
      {"(I1,I1,2046I1)", 2046},  // 2048 characters
      {"(T2047,I1,I1,I1)", 1},   // past the end of the line
      {"(I3,I2,40I1", 40},       // not a layout
      {"(I3,Q2,40I1)", 40},     {"()", 40}, {"", 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorLines([&] { tryRecordLayout(c.format, c.fields); }),
              std::vector<std::string>{" ***Error in format specification"})
        << c.format;
  }
}

// A layout built from six numbers passes its trial, and the layout returned decodes records
// from the columns the numbers give: booklet at 10-11, group at 1, responses from 21 on.
TEST(TryRecordLayout, BuiltLayoutDecodesItsColumns) {
  const RecordLayout layout = tryRecordLayout(buildRecordFormat({10, 2, 1, 1, 21, 2}, 5), 5);
  EXPECT_EQ(layout.recordLength, 30);
  std::string record(30, ' ');
  record.replace(0, 1, "3");             // group
  record.replace(9, 2, "12");            // booklet
  record.replace(20, 10, "0102030405");  // five responses
  std::vector<int16> fields(7, -1);
  ASSERT_EQ(recordio::decodeIntegers(layout.layout, record, fields), recordio::DecodeStatus::Ok);
  EXPECT_EQ(fields, (std::vector<int16>{12, 3, 1, 2, 3, 4, 5}));
}

}  // namespace
