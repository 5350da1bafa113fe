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

// Every unusable layout fails with the same first line and a second one that says what to
// correct.
TEST(TryRecordLayout, UnusableLayoutsFailSayingWhy) {
  struct Case {
    std::string format;
    int fields;
    std::string why;
  };
  const std::string notInteger = ": every field of a data record is an integer, read with Iw";
  const std::string tooLong =
      "    The format reaches beyond column 2047, the last column of a data record that is read";
  const Case cases[] = {
      {"(I2,I1/40I1)", 40,
       "    The format starts a second line with /, but a data record is one line"},
      {"(I2,I1,40I1/)", 40,  // after the last field too
       "    The format starts a second line with /, but a data record is one line"},
      // too few fields: the layout starts over on a new line
      {"(I2,I1,30I1)", 40, "    The format has 30 response fields where the job needs 40"},
      {"(T1,I3,T4,I2,T6,2(10I1))", 45,
       "    The format has 20 response fields where the job needs 45"},
      {"(I3)", 4, "    The format has no field for the group number"},
      {"()", 40, "    The format cannot be read at column 2: empty group"},
      {"", 40, "    The format has no field for the booklet number"},
      // a real or text descriptor cannot take a number
      {"(F3.0,I1,40I1)", 40, "    The descriptor F3.0 cannot read the booklet number" + notInteger},
      {"(I1,A3,40I1)", 40, "    The descriptor A3 cannot read the group number" + notInteger},
      {"(I1,I1,2I1,E9.2,I1)", 3, "    The descriptor E9.2 cannot read response 3" + notInteger},
      {"(32767(32767(TL1)),I1,I1,3I1)", 3,
       "    The format goes on without end and never reaches its fields"},
      {"(I1,I1,<>I1)", 3,
       "    The format has a run-time repeat count <>, which a data record layout cannot have"},
      {"(I1,I1,2046I1)", 2046, tooLong},  // 2048 characters
      {"(T2047,I1,I1,I1)", 1, tooLong},   // past the end of the line
      {"(I1,I1,I0,2I1)", 3,
       "    The descriptor I0 cannot read response 1: a field that is read needs a width of 1 or "
       "more"},
      {"(I1,I1,3I1,TL2,\"xx\")", 3,
       "    A record written with the format cannot be read back with it: a field overlaps a "
       "text or another field"},
      // not a layout
      {"(I3,I2,40I1", 40,
       "    The format cannot be read at column 12: unbalanced parentheses, a ) is missing"},
      {"(I3,I2),40I1)", 40,
       "    The format cannot be read at column 13: unbalanced parentheses, a ) without its ("},
      {"(I3,Q2,40I1)", 40, "    The format cannot be read at column 5: unknown descriptor 'Q'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorLines([&] { tryRecordLayout(c.format, c.fields); }),
              (std::vector<std::string>{" ***Error in format specification", c.why}))
        << c.format;
  }
}

// Each of the six numbers is a column or a width: one below 1 gives a layout that fails its
// trial, and the message names the number as the user wrote it.
TEST(TryRecordLayout, SixNumbersBelowOneAreNamed) {
  const char* const names[] = {
      "column of the booklet number", "width of the booklet number",  "column of the group number",
      "width of the group number",    "column of the first response", "width of each response",
  };
  const std::array<int16, 6> usable = {10, 2, 1, 1, 21, 2};
  EXPECT_NO_THROW(requireUsableLayoutNumbers(usable));
  for (size_t i = 0; i < usable.size(); ++i) {
    for (const int16 value : {int16{0}, int16{-3}}) {
      std::array<int16, 6> numbers = usable;
      numbers[i] = value;
      EXPECT_THROW(tryRecordLayout(buildRecordFormat(numbers, 5), 5), JobError) << i;
      EXPECT_EQ(errorLines([&] { requireUsableLayoutNumbers(numbers); }),
                (std::vector<std::string>{" ***Error in format specification",
                                          "    The " + std::string(names[i]) + " on line 10 is " +
                                              std::to_string(value) +
                                              "; each of the six numbers must be 1 or more"}));
    }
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
