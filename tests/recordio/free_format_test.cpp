// Tests of free-format number input and whole-line text input: separators, continuation over
// lines, slash, nulls, repeat counts, value forms and ranges, and the error lines.
#include "recordio/free_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "recordio/job_error.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using recordio::FreeFormatRead;
using recordio::FreeFormatResult;
using recordio::LineReader;
using recordio::NumericTarget;
using Status = FreeFormatResult::Status;

// The value is not 0, so a null or a slash that wrote 0 instead of leaving its target alone shows
// up in the comparison.
constexpr int16 unset = -1;  // what every integer target holds before a read

// GoogleTest builds a new fixture for each test, so tests share no file. The cases within one test
// do share it: each call of open writes the same path again.
class FreeFormatTest : public ::testing::Test {
 protected:
  // Opens a reader on a file holding `bytes`.
  void open(LineReader& reader, const std::string& bytes) {
    path_ = folder_.at("input.txt");
    support::writeFile(path_, bytes);
    // ASSERT_TRUE compiles only in a function returning void, which is why the reader comes in by
    // reference. When it fails it leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(reader.open(path_));
  }

  // Reads `count` integers from a file holding `bytes`, every target starting at `unset`.
  FreeFormatResult readIntegers(const std::string& bytes, size_t count,
                                std::vector<int16>& values) {
    LineReader reader;
    open(reader, bytes);
    // The vector must have its final size before the span below is made, since the span refers to
    // its elements and a later resize could move them.
    values.assign(count, unset);
    // One target spans the whole vector, so a single entry asks for `count` values.
    const NumericTarget targets[] = {NumericTarget::of(std::span<int16>(values))};
    return recordio::readFreeFormat(reader, targets);
  }

  support::TempFolder folder_{"free-format"};
  // Kept as a member because the expected error lines contain the path; it is empty until open has
  // run.
  std::string path_;
};

TEST_F(FreeFormatTest, FillsIntegerTargets) {
  struct Case {
    const char* bytes;
    // The three targets after the read, with `unset` where the input must leave a target alone.
    std::vector<int16> values;
  };
  // Each input has to serve three targets. In "1,\n,3" the comma before the line end closes the 1
  // and the comma opening the next line stands for a null, so the 3 lands in the third target.
  // "12*3" offers twelve values, of which three are used. In "1 2*" the repeat without a value
  // gives two nulls, which completes the read.
  const Case cases[] = {
      // separators: blanks, a comma with blanks around it, tabs, the end of a line
      {"3, 2 ,4\n", {3, 2, 4}},
      {"3\n2\n4\n", {3, 2, 4}},
      {"3\r\n2\r\n4\r\n", {3, 2, 4}},
      {"  3   2\t4  \n", {3, 2, 4}},
      {"3 2\n\n\n4\n", {3, 2, 4}},
      {"3,\n2,4\n", {3, 2, 4}},       // a comma before a line end is one separator, no null
      {"3 2 4 5 junk\n", {3, 2, 4}},  // the rest of the line is never looked at
      // slash: the targets after it keep their values
      {"5/\n7\n", {5, unset, unset}},
      {"5 / 7\n", {5, unset, unset}},
      {"/\n", {unset, unset, unset}},
      {"5,/\n", {5, unset, unset}},
      // nulls
      {"1,,3\n", {1, unset, 3}},
      {"1 , , 3\n", {1, unset, 3}},
      {",2,3\n", {unset, 2, 3}},
      {"1,\n,3\n", {1, unset, 3}},
      {"1,,,\n", {1, unset, unset}},
      // repeats
      {"2*0 7\n", {0, 0, 7}},
      {"3*9\n", {9, 9, 9}},
      {"12*3\n", {3, 3, 3}},  // the whole digit run is the count
      {"007*1\n", {1, 1, 1}},
      {"2* 7\n", {unset, unset, 7}},
      {"2*,7\n", {unset, unset, 7}},
      {"1 2*\n", {1, unset, unset}},
      {"1 2 3*\n", {1, 2, unset}},  // nulls from a repeat need no further line
      {"1*-4 2*+5\n", {-4, 5, 5}},
      // signs and the 16-bit range
      {"+5 -0 -32768\n", {5, 0, -32768}},
      {"32767 00000000000000000000012 -00001\n", {32767, 12, -1}},
  };
  for (const Case& c : cases) {
    std::vector<int16> values;
    const FreeFormatResult result = readIntegers(c.bytes, 3, values);
    // Nulls and a slash count as success: the status is Ok even for "/", which sets no target.
    EXPECT_EQ(result.status, Status::Ok) << c.bytes;
    EXPECT_EQ(values, c.values) << c.bytes;
  }
}

TEST_F(FreeFormatTest, RefusesBadIntegerValues) {
  struct Case {
    const char* bytes;
    long line;
    // The text reported as unreadable. After a valid repeat count it is the value alone, "x" for
    // "2*x"; when the count itself is bad it is the whole item, such as "0*1".
    const char* token;
    const char* reason;
  };
  // An item is judged up to its separator, so "3junk" is refused as a whole and not read as 3. The
  // integer targets take -32768 to 32767, and the cases 32768 and -32769 are the first values
  // outside. "2.0" is refused although its value is whole.
  const Case cases[] = {
      {"1 x 3\n", 1, "x", "not a number"},
      {"1\n2.0 3\n", 2, "2.0", "not an integer"},
      {"1 1e3 3\n", 1, "1e3", "not an integer"},
      {"1 32768 3\n", 1, "32768", "out of range"},
      {"1 -32769 3\n", 1, "-32769", "out of range"},
      {"99999999999999999999999999 1 1\n", 1, "99999999999999999999999999", "out of range"},
      {"1 2 3junk\n", 1, "3junk", "not a number"},
      {"1 2; 3\n", 1, "2;", "not a number"},
      {"+ 1 2\n", 1, "+", "not a number"},
      {"1 -- 2\n", 1, "--", "not a number"},
      {"1 \"2\" 3\n", 1, "\"2\"", "not a number"},
      {"0*1 2 3\n", 1, "0*1", "not a valid repeat count"},
      {"-2*1 2 3\n", 1, "-2*1", "not a valid repeat count"},
      {"*5 1 1\n", 1, "*5", "not a valid repeat count"},
      {"2*3*4 1\n", 1, "2*3*4", "not a valid repeat count"},
      {"40000*1\n", 1, "40000*1", "not a valid repeat count"},
      {"2*x\n", 1, "x", "not a number"},
  };
  for (const Case& c : cases) {
    std::vector<int16> values;
    const FreeFormatResult result = readIntegers(c.bytes, 3, values);
    EXPECT_EQ(result.status, Status::BadValue) << c.bytes;
    EXPECT_EQ(result.lineNumber, c.line) << c.bytes;
    EXPECT_EQ(result.badToken, c.token) << c.bytes;
    EXPECT_EQ(result.reason, c.reason) << c.bytes;
  }
}

TEST_F(FreeFormatTest, ReportsTheEndOfTheFile) {
  struct Case {
    const char* bytes;
    // The number of the last line read: 0 when the file has none, and 4 for "1\n\n2\n\n", because
    // empty lines count too.
    long line;
    std::vector<int16> values;
  };
  const Case cases[] = {
      {"", 0, {unset, unset, unset}},
      {"1 2\n", 1, {1, 2, unset}},
      {"1\n\n2\n\n", 4, {1, 2, unset}},
  };
  for (const Case& c : cases) {
    std::vector<int16> values;
    const FreeFormatResult result = readIntegers(c.bytes, 3, values);
    EXPECT_EQ(result.status, Status::EndOfFile) << c.bytes;
    EXPECT_EQ(result.lineNumber, c.line) << c.bytes;
    // Values read before the file ended stay in their targets: "1 2" leaves 1 and 2 there and only
    // the third target unset.
    EXPECT_EQ(values, c.values) << c.bytes;
  }
}

TEST_F(FreeFormatTest, ReadsRealValues) {
  struct Case {
    const char* text;
    double value;
  };
  // The exponent letter may be e or d in either case, so "1.5D-2" is 0.015. With one target,
  // "2*1.25" uses the first of its two copies.
  const Case cases[] = {
      {"7", 7.0},        {"-7", -7.0},    {"1.5", 1.5},    {"-.5", -0.5},   {"5.", 5.0},
      {"+2.5e+1", 25.0}, {"1E3", 1000.0}, {"1e-2", 0.01},  {"1d3", 1000.0}, {"1.5D-2", 0.015},
      {"-2.5d0", -2.5},  {"0.000", 0.0},  {"1e-400", 0.0},  // too small to hold: the nearest value
      {"2*1.25", 1.25},  {"1,5e", 1.0},  // the comma separates: "5e" is never read
  };
  for (const Case& c : cases) {
    LineReader reader;
    open(reader, std::string(c.text) + "\n");
    // No case expects -99, so a target that was never written fails the comparison.
    double value = -99.0;
    const NumericTarget targets[] = {NumericTarget::of(value)};
    const FreeFormatResult result = recordio::readFreeFormat(reader, targets);
    EXPECT_EQ(result.status, Status::Ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

TEST_F(FreeFormatTest, RefusesBadRealValues) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Names and hexadecimal forms that the C library's strtod would accept, "inf", "nan" and "0x10",
  // are refused here. "1e999" is well formed but beyond the largest double, about 1.8e308, hence
  // the other reason.
  const Case cases[] = {
      {"1.2.3", "not a number"}, {"e5", "not a number"},     {"1e", "not a number"},
      {"1e+", "not a number"},   {".", "not a number"},      {"1.5x", "not a number"},
      {"inf", "not a number"},   {"nan", "not a number"},    {"0x10", "not a number"},
      {"1e999", "out of range"}, {"-1D400", "out of range"},
  };
  for (const Case& c : cases) {
    LineReader reader;
    open(reader, std::string(c.text) + "\n");
    double value = -99.0;
    const NumericTarget targets[] = {NumericTarget::of(value)};
    const FreeFormatResult result = recordio::readFreeFormat(reader, targets);
    EXPECT_EQ(result.status, Status::BadValue) << c.text;
    EXPECT_EQ(result.reason, c.reason) << c.text;
    EXPECT_EQ(value, -99.0) << c.text;  // a refused value leaves the target alone
  }
}

TEST_F(FreeFormatTest, FillsMixedTargetsInOrder) {
  LineReader reader;
  open(reader, "3 2.5 1\n2 3\n");
  int16 count = 0;
  double real = 0.0;
  int16 list[3] = {};
  const NumericTarget targets[] = {NumericTarget::of(count), NumericTarget::of(real),
                                   NumericTarget::of(std::span<int16>(list))};
  ASSERT_TRUE(recordio::readFreeFormat(reader, targets).ok());
  EXPECT_EQ(count, 3);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 3);
}

TEST_F(FreeFormatTest, EachReadStartsOnANewLine) {
  LineReader reader;
  open(reader, "7 8 9\n10 11\n\n12\n");
  int16 a = 0;
  int16 b = 0;
  const NumericTarget two[] = {NumericTarget::of(a), NumericTarget::of(b)};
  ASSERT_TRUE(recordio::readFreeFormat(reader, two).ok());
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  const NumericTarget one[] = {NumericTarget::of(a)};
  ASSERT_TRUE(recordio::readFreeFormat(reader, one).ok());  // 9 is left unread
  EXPECT_EQ(a, 10);
  // A read without targets still takes its line.
  ASSERT_TRUE(recordio::readFreeFormat(reader, {}).ok());
  EXPECT_EQ(reader.lineNumber(), 3);
  ASSERT_TRUE(recordio::readFreeFormat(reader, one).ok());
  EXPECT_EQ(a, 12);
  // Wanting no values does not help at the end of the file: the read still needs a line to take.
  EXPECT_EQ(recordio::readFreeFormat(reader, {}).status, Status::EndOfFile);
}

TEST_F(FreeFormatTest, AReadCanBeFilledInSteps) {
  struct Case {
    const char* bytes;
    int16 count;
    std::vector<int16> codes;
  };
  const Case cases[] = {
      {"2 8 9 5\n", 2, {8, 9, unset}},
      {"0 8 9\n", 0, {unset, unset, unset}},
      {"3 7\n8,9\n", 3, {7, 8, 9}},
      {"4*3\n", 3, {3, 3, 3}},  // a repeat serves the following fill
      {"3 1 /\n", 3, {1, unset, unset}},
  };
  for (const Case& c : cases) {
    LineReader reader;
    open(reader, c.bytes);
    // One object must serve both fills, because it carries the place in the line and any
    // unfinished repeat from the first to the second.
    FreeFormatRead read(reader);
    int16 count = unset;
    const NumericTarget head[] = {NumericTarget::of(count)};
    // This must stop the test on failure, since the count becomes a span length below: an `unset`
    // of -1 cast to size_t would be enormous.
    ASSERT_TRUE(read.fill(head).ok()) << c.bytes;
    EXPECT_EQ(count, c.count) << c.bytes;
    // Three elements match the largest count among the cases; a case with a larger count needs a
    // longer vector, or the span would run past its end.
    std::vector<int16> codes(3, unset);
    const NumericTarget rest[] = {
        NumericTarget::of(std::span<int16>(codes.data(), static_cast<size_t>(count)))};
    ASSERT_TRUE(read.fill(rest).ok()) << c.bytes;
    EXPECT_EQ(codes, c.codes) << c.bytes;
  }
}

// What a read of two values leaves on its last line: the numbers up to a comment or a slash.
TEST_F(FreeFormatTest, ValuesLeftOnTheLineAreTheNumbersBeforeAComment) {
  struct Case {
    const char* bytes;
    std::vector<std::string> left;
  };
  // Collecting stops at the first item that is not a number, so the 6 after "words" is not listed.
  // The items come back as written, "-4.5e1" and not -45.
  const Case cases[] = {
      {"1 2\n", {}},
      {"1 2   \n", {}},
      {"1 2,7\n", {"7"}},  // a decimal comma
      {"1 2 3 -4.5e1 words 6\n", {"3", "-4.5e1"}},
      {"1 2 ; a comment 3\n", {}},
      {"1 2 categories 3\n", {}},
      {"1 2 / 3\n", {}},
      {"1 / 3 4\n", {}},  // the slash ended the read
      {"1\n2 3\n", {"3"}},
      {"1 2\n3\n", {}},  // the next line is the next read's
  };
  for (const Case& c : cases) {
    LineReader reader;
    open(reader, c.bytes);
    FreeFormatRead read(reader);
    double values[2] = {};
    const NumericTarget targets[] = {NumericTarget::of(std::span<double>(values))};
    ASSERT_TRUE(read.fill(targets).ok()) << c.bytes;
    EXPECT_EQ(read.valuesLeftOnLine(), c.left) << c.bytes;
  }
}

TEST_F(FreeFormatTest, ErrorLinesNameTheFileTheLineAndWhatWasExpected) {
  struct Case {
    const char* bytes;
    std::string message;  // after " ***Error in file <path>"
  };
  // The wording has three forms: a bad value names its line, the text and the reason; an early end
  // names the last line read; a file without lines is called empty.
  const Case cases[] = {
      {"1 2\nx 3\n", ", line 2: cannot read \"x\" (not a number); expected three numbers"},
      {"1 2\n", ": end of file after line 1; expected three numbers"},
      {"", ": the file is empty; expected three numbers"},
      {"1 2 70000\n", ", line 1: cannot read \"70000\" (out of range); expected three numbers"},
  };
  for (const Case& c : cases) {
    LineReader reader;
    open(reader, c.bytes);
    int16 values[3] = {};
    const NumericTarget targets[] = {NumericTarget::of(std::span<int16>(values))};
    try {
      recordio::readFreeFormatOrThrow(reader, targets, "three numbers");
      // ADD_FAILURE records the failure and lets the loop go on to the remaining cases, where FAIL
      // would end the test.
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(), std::vector<std::string>{" ***Error in file " + path_ + c.message});
    }
  }
}

TEST_F(FreeFormatTest, LongBadTokensAreCutInTheMessage) {
  std::vector<int16> values;
  const FreeFormatResult result = readIntegers(std::string(5000, 'x') + "\n", 1, values);
  // Of the 5000 characters the first 40 are kept and three dots added, 43 in all.
  EXPECT_EQ(result.badToken, std::string(40, 'x') + "...");
}

TEST_F(FreeFormatTest, TextLinesAreTakenWholeAndCutOrPadded) {
  LineReader reader;
  // The first line has 13 characters and gets three blanks to reach 16, the second has 15 and gets
  // one. Quotes, commas and the slash are plain text here, and the CR is not part of the line.
  open(reader, "  my file.txt\r\n'quoted', 1 2 /\r\nabcdefghij\r\n");
  EXPECT_EQ(recordio::readTextLine(reader, 16, "a name"), "  my file.txt   ");
  EXPECT_EQ(recordio::readTextLine(reader, 16, "a name"), "'quoted', 1 2 / ");
  EXPECT_EQ(recordio::readTextLine(reader, 4, "a name"), "abcd");
  try {
    // The six characters cut from "abcdefghij" are gone with their line, so this read meets the
    // end of the file and not "efghij".
    recordio::readTextLine(reader, 16, "the label of group 2");
    ADD_FAILURE() << "no error at the end of the file";
  } catch (const JobError& error) {
    EXPECT_EQ(error.lines(), std::vector<std::string>{
                                 " ***Error in file " + path_ +
                                 ": end of file after line 3; expected the label of group 2"});
  }
}

// Any bytes at all give a value, an end of file or a refusal, never a crash or a hang.
TEST_F(FreeFormatTest, SurvivesArbitraryBytes) {
  // The first input needs its length given, since a string built from the bare literal would stop
  // at the first zero byte and be empty. None of these inputs ends in a line feed, so the last
  // line is also read without one.
  const std::string inputs[] = {
      std::string("\0\0\0", 3),
      "*****",
      "1*",
      "***1",
      ",,,,,,,,",
      "//",
      "-",
      "1e99999999999999",
      std::string(10000, '9'),
      "1*1*1*1",
      "\xff\xfe\r\r\r",
      "2*" + std::string(3000, '1'),
  };
  for (const std::string& input : inputs) {
    LineReader reader;
    open(reader, input);
    int16 integers[4] = {};
    double reals[4] = {};
    const NumericTarget targets[] = {NumericTarget::of(std::span<int16>(integers)),
                                     NumericTarget::of(std::span<double>(reals))};
    const FreeFormatResult result = recordio::readFreeFormat(reader, targets);
    // Which of the three outcomes an input gets is left open; the test asks only that the read
    // returns with one of them.
    EXPECT_TRUE(result.status == Status::Ok || result.status == Status::EndOfFile ||
                result.status == Status::BadValue);
  }
}

}  // namespace
