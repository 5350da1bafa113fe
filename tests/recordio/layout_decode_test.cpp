// Decoding records held in memory: integer fields of data records, reals, texts, moves, short
// records and the fields or layouts that cannot fill their targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

using recordio::decodeIntegers;
using recordio::decodeRecord;
using recordio::DecodeStatus;
using recordio::InputTarget;
using recordio::parseLayout;
using recordio::TextTarget;

// The length of expected steers each case. A list shorter than the layout's fields shows that
// decoding stops early, and a longer one shows what happens when the layout runs out.
struct IntegerCase {
  const char* layout;
  const char* record;
  DecodeStatus status;
  std::vector<int16> expected;  // the targets after the decode; their number is the target count
};

// Short names keep each row of the tables on one line.
constexpr DecodeStatus ok = DecodeStatus::Ok;
constexpr DecodeStatus bad = DecodeStatus::BadField;
constexpr DecodeStatus exhausted = DecodeStatus::RecordExhausted;

TEST(DecodeIntegers, ReadsFieldsByColumn) {
  // T moves to an absolute column, so fields may be read in any order. In the first row columns
  // 1-3 give 1, columns 4-5 give 2 and columns 6-10 give one digit each; the second row reads
  // columns 10-11 before it goes back to column 1. Blanks inside a field are dropped, which turns
  // " 1 2" into 12. A literal skips as many columns as it has characters, without comparing them.
  // A slash ends the only record there is, so targets still open after it give RecordExhausted.
  const IntegerCase cases[] = {
      {"(T1,I3,T4,I2,T6,5I1)", "  1 212345", ok, {1, 2, 1, 2, 3, 4, 5}},
      {"(T10,I2,T1,I1,T21,5I2)", "3        12          1 2 3 4 5", ok, {12, 3, 1, 2, 3, 4, 5}},
      // blanks and signs
      {"(I4)", " 1 2", ok, {12}},
      {"(I4)", "    ", ok, {0}},
      {"(I4)", " -12", ok, {-12}},
      {"(I4)", "+  7", ok, {7}},
      {"(I4)", "- 12", ok, {-12}},
      {"(i2, 2 I1)", "1234", ok, {12, 3, 4}},
      // the 16-bit range
      {"(I6)", " 32767", ok, {32767}},
      {"(I6)", "-32768", ok, {-32768}},
      {"(I6)", " 32768", bad, {0}},
      {"(I6)", "-32769", bad, {0}},
      {"(I9)", "000032767", ok, {32767}},
      {"(I9)", "999999999", bad, {0}},
      // anything else in a field
      {"(I4)", "12-3", bad, {0}},
      {"(I4)", "  1a", bad, {0}},
      {"(I4)", "   -", bad, {0}},
      {"(I4)", " +-1", bad, {0}},
      {"(I4)", "1.0 ", bad, {0}},
      {"(I4)", "\t  1", bad, {0}},
      {"(I1,I1,I1)", "1x3", bad, {1, 0, 0}},
      // short records: the missing columns are blanks
      {"(I2,I2,I2)", "1", ok, {1, 0, 0}},
      {"(T10,I2)", "abc", ok, {0}},
      {"(I1,T8,I3)", "5      4", ok, {5, 4}},
      // moves and skipped literals
      {"(I1,1X,I1,TL3,I1,T5,I2)", "5 6 78", ok, {5, 6, 5, 78}},
      {"(TR2,I1)", "ab3", ok, {3}},
      {"(\"ab\",I1)", "xy7", ok, {7}},
      {"(I1,$,I1)", "12", ok, {1, 2}},
      // decoding stops once the targets are filled
      {"(I1,I1,F5.2)", "12xxxxx", ok, {1, 2}},
      {"(I1/I1)", "12", ok, {1}},
      {"(5I1,I1)", "12345", ok, {1, 2, 3}},
      {"(2I1,I2)", "1234", ok, {1, 2, 34}},
      {"(2(I1,\"-\"),I1)", "1x2y3", ok, {1, 2, 3}},
      // runs of one-column fields: digits, blanks, the record's end, a bad column in the run
      {"(8I1)", "9 8", ok, {9, 0, 8, 0, 0, 0, 0, 0}},
      {"(T3,6I1)", "xx10 2", ok, {1, 0, 0, 2, 0, 0}},
      {"(6I1)", "12a456", bad, {1, 2, 0, 0, 0, 0}},
      {"(4I1)", "1-34", bad, {1, 0, 0, 0}},
      {"(4I1)", "12+", bad, {1, 2, 0, 0}},
      {"(3I1,2I2)", "12 3 45", ok, {1, 2, 0, 3, 45}},
      {"(3I2)", " 1 2-3", ok, {1, 2, -3}},
      // more targets than the record's fields
      {"(I1,I1)", "123", exhausted, {1, 2, 0}},
      {"(I1,(I1))", "123", exhausted, {1, 2, 0}},
      {"(I1/I1)", "12", exhausted, {1, 0}},
      {"", "12", exhausted, {0}},
      // items that cannot fill an integer
      {"(I0)", "1", bad, {0}},
      {"(F3.0)", "1", bad, {0}},
      {"(A1)", "1", bad, {0}},
      {"(<>I1)", "1", bad, {0}},
  };
  for (const IntegerCase& c : cases) {
    // A 0 left after a failed decode is this starting value: "1x3" stores 1, stops at the x and
    // never reaches the third target.
    std::vector<int16> targets(c.expected.size(), 0);
    EXPECT_EQ(decodeIntegers(parseLayout(c.layout), c.record, targets), c.status)
        << c.layout << " on '" << c.record << "'";
    // The targets are compared after failures too, because fields decoded before the bad one must
    // keep their values.
    EXPECT_EQ(targets, c.expected) << c.layout << " on '" << c.record << "'";
  }
}

// The table above shows I0 refused for an integer target. With nothing to fill, decoding ends
// before that item matters, so the result is Ok.
TEST(DecodeIntegers, NoTargetsNeedNoFields) {
  EXPECT_EQ(decodeIntegers(parseLayout("(I0)"), "x", {}), DecodeStatus::Ok);
}

// When readable is false only the status is checked, and expected is a filler.
struct RealCase {
  const char* layout;
  const char* record;
  bool readable;
  double expected;
};

TEST(DecodeRecord, ReadsRealsWithImpliedDecimals) {
  // Digits without a point are scaled by the item's decimals: "  314" under F5.2 is 314 / 100 =
  // 3.14, while a written point overrides them. In "15E1" under F4.1 the scaling comes first,
  // giving 1.5 and then 15.0. An exponent may start with E, e, D or just a sign, so "1.5+2" is
  // 150.
  const RealCase cases[] = {
      {"(F5.2)", "  314", true, 3.14},
      {"(F5.2)", " 3.14", true, 3.14},
      {"(F5.2)", "3 1 4", true, 3.14},
      {"(F5.2)", "   -5", true, -0.05},
      {"(F5.0)", "1.5E2", true, 150.0},
      {"(F4.1)", "15E1", true, 15.0},  // the implied point comes before the exponent
      {"(F4.0)", "1D-1", true, 0.1},
      {"(F5.0)", "1.5+2", true, 150.0},
      {"(F5.0)", "1.5e2", true, 150.0},
      {"(F3.0)", "-.5", true, -0.5},
      {"(F3.0)", "+5.", true, 5.0},
      {"(F5.2)", "     ", true, 0.0},
      {"(F5.2)", "", true, 0.0},
      {"(E8.2)", " 1.5E3  ", true, 1500.0},
      {"(F5.2)", "1.2.3", false, 0},
      {"(F5.2)", "  1e ", false, 0},
      {"(F5.2)", " 1e+ ", false, 0},
      {"(F5.2)", "  abc", false, 0},
      {"(F5.2)", "    .", false, 0},
      {"(F5.2)", "   + ", false, 0},
      {"(F5.2)", "1e5x ", false, 0},
      {"(F6.0)", "1e999 ", false, 0},
      {"(I5)", "   12", false, 0},  // an integer item for a real target
  };
  for (const RealCase& c : cases) {
    // No row expects -1, so an Ok result that stored nothing would show up.
    double value = -1.0;
    const InputTarget targets[] = {&value};
    const DecodeStatus status = decodeRecord(parseLayout(c.layout), c.record, targets);
    EXPECT_EQ(status, c.readable ? DecodeStatus::Ok : DecodeStatus::BadField)
        << c.layout << " on '" << c.record << "'";
    if (c.readable) {
      EXPECT_DOUBLE_EQ(value, c.expected) << c.layout << " on '" << c.record << "'";
    }
  }
}

// The length is that of the target, not of the field, and expected always has exactly that many
// characters.
struct TextCase {
  const char* layout;
  const char* record;
  size_t length;
  const char* expected;
};

TEST(DecodeRecord, FitsTextFieldsToTheTargetLength) {
  // In the second row A5 covers "abcde" and a target of three keeps "cde". In the row with A,A1
  // the plain A takes both columns the target needs, so A1 is never used.
  const TextCase cases[] = {
      {"(A3)", "abcdef", 5, "abc  "},  // a longer target: the columns, then blanks
      {"(A5)", "abcdef", 3, "cde"},    // a shorter target: the rightmost columns
      {"(A4)", "abcd", 4, "abcd"},    {"(A4)", "ab", 4, "ab  "},
      {"(A)", "xy", 4, "xy  "},  // A takes as many columns as the target holds
      {"(A,A1)", "abcdef", 2, "ab"},  {"(T3,A2)", "abcdef", 2, "cd"},
  };
  for (const TextCase& c : cases) {
    // Old content must be replaced, not extended or left over.
    std::string text = "old";
    const InputTarget targets[] = {TextTarget{&text, c.length}};
    EXPECT_EQ(decodeRecord(parseLayout(c.layout), c.record, targets), DecodeStatus::Ok) << c.layout;
    EXPECT_EQ(text, c.expected) << c.layout << " on '" << c.record << "'";
  }
}

TEST(DecodeRecord, FillsMixedTargetsInOrder) {
  int16 number = 0;
  std::string text;
  double real = 0;
  const InputTarget targets[] = {&number, TextTarget{&text, 3}, &real};
  // The fields lie side by side: columns 1-2 hold " 7", columns 3-5 "abc" and columns 6-9 " 2.5".
  ASSERT_EQ(decodeRecord(parseLayout("(I2,A3,F4.1)"), " 7abc 2.5", targets), DecodeStatus::Ok);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(text, "abc");
  EXPECT_DOUBLE_EQ(real, 2.5);
}

TEST(DecodeRecord, RefusesTargetsOfTheWrongKind) {
  int16 number = 0;
  double real = 0;
  const InputTarget integerTarget[] = {&number};
  const InputTarget realTarget[] = {&real};
  EXPECT_EQ(decodeRecord(parseLayout("(A3)"), "abc", integerTarget), DecodeStatus::BadField);
  EXPECT_EQ(decodeRecord(parseLayout("(F3.0)"), "1.5", integerTarget), DecodeStatus::BadField);
  EXPECT_EQ(decodeRecord(parseLayout("(A3)"), "abc", realTarget), DecodeStatus::BadField);
  // The record holds a readable number, so the refusal comes from the item's kind alone: an
  // integer item is not converted for a real target.
  EXPECT_EQ(decodeRecord(parseLayout("(I3)"), "  1", realTarget), DecodeStatus::BadField);
}

// Each repeat count is legal alone, but nested they ask for 32767 cubed, about 35 trillion, moves
// before I1. The decoder has to give up instead of running them all, and it reports BadField
// although column 1 holds a valid digit.
TEST(DecodeRecord, GivesUpOnLayoutsThatNeverReachAField) {
  int16 number = 0;
  const InputTarget targets[] = {&number};
  EXPECT_EQ(decodeRecord(parseLayout("(32767(32767(32767(T1))),I1)"), "1", targets),
            DecodeStatus::BadField);
}

}  // namespace
