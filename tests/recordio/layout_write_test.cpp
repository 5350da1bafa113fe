// Writing with layouts: the lines a layout and its values give, the writes that must fail, the
// continuation of a line left open, and the one-line trial of a data record layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "recordio/layout.h"
#include "support/lines.h"

namespace {

using recordio::BoundedLineSink;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;
using recordio::RecordingSink;
using support::marked;

OutputValue I(std::int64_t value) { return OutputValue(value); }
OutputValue R(double value) { return OutputValue(value); }
OutputValue S(std::string_view text) { return OutputValue(text); }

std::vector<OutputValue> ones(int n) {
  return std::vector<OutputValue>(static_cast<size_t>(n), I(1));
}

struct WriteCase {
  const char* layout;
  std::vector<OutputValue> values;
  std::vector<int> counts;
  std::vector<std::string> expected;  // each line ends with '|'
};

TEST(LineWriter, WritesTheLinesOfEachLayout) {
  const std::string twelve(12, ' ');
  const std::string eleven(11, ' ');
  const WriteCase cases[] = {
      // single items
      {"(I6)", {I(1234567)}, {}, {"******|"}},
      {"(I0)", {I(-15)}, {}, {"-15|"}},
      {"(F10.2)", {R(3.14159)}, {}, {"      3.14|"}},
      {"(F8.4)", {R(-0.5)}, {}, {" -0.5000|"}},
      {"(F8.4)", {R(1000)}, {}, {"********|"}},
      {"(A16)", {S("Boys")}, {}, {twelve + "Boys|"}},
      {"(A3)", {S("abcdef")}, {}, {"abc|"}},
      {"(A)", {S("ab  ")}, {}, {"ab  |"}},
      {"(E12.5)", {R(1.5)}, {}, {" 0.15000E+01|"}},
      {"(E12.5)", {R(-0.000123)}, {}, {"-0.12300E-03|"}},
      {"(F5.2)", {R(0.125)}, {}, {" 0.12|"}},
      {"(F6.2)", {R(-0.001)}, {}, {" -0.00|"}},
      {"(F6.2)", {R(-0.0)}, {}, {"  0.00|"}},
      {"(F6.2,E9.2)",
       {R(std::numeric_limits<double>::quiet_NaN()), R(-std::numeric_limits<double>::infinity())},
       {},
       {"   NaN     -Inf|"}},
      {"(I5.3,I0.2)", {I(-7), I(3)}, {}, {" -00703|"}},
      // run-time counts
      {"(\"Group\",11X,<>(1X,A16))",
       {S("Boys"), S("Girls")},
       {2},
       {"Group" + eleven + " " + twelve + "Boys" + " " + eleven + "Girls|"}},
      {"(\"all items\",<>(3X,I3,11X),3X,I3,8X,I4)",
       {I(1), I(2), I(3), I(4)},
       {2},
       {"all items     1" + std::string(16, ' ') + "2" + std::string(16, ' ') + "3" +
        std::string(11, ' ') + "4|"}},
      {"(\"x\",<>(I2),\"y\")", {}, {0}, {"xy|"}},
      {"(\"x\",<>(I2),\"y\")", {}, {-3}, {"xy|"}},
      {"(\"v\",<>I2)", {I(1), I(2), I(3)}, {3}, {"v 1 2 3|"}},
      {"(<>(I1),\"|\",<>(I1))", {I(1), I(2), I(3)}, {2, 1}, {"12|3|"}},
      // values used up: literals and moves up to the next data item are still written
      {"(\"Total computation time =\",F10.2,\" seconds.\")",
       {R(1.5)},
       {},
       {"Total computation time =      1.50 seconds.|"}},
      {"\"Total computation time =\",F10.2,\" seconds.\"",
       {R(12.25)},
       {},
       {"Total computation time =     12.25 seconds.|"}},
      {"(\"a\",I2,\"b\",I2,\"c\")", {I(5)}, {}, {"a 5b|"}},
      {"(\"Heading\",I3)", {}, {}, {"Heading|"}},
      {"(I3)", {}, {}, {"|"}},
      {"(\"a\",5X)", {}, {}, {"a|"}},  // a move alone leaves no blanks at the end
      {"(5X,I3,4X)", {I(1)}, {}, {"       1|"}},
      // moves
      {"(\"abcdef\",T3,\"X\")", {}, {}, {"abXdef|"}},
      {"(\"abc\",TL2,\"Z\")", {}, {}, {"aZc|"}},
      {"(\"abc\",TL9,\"Z\")", {}, {}, {"Zbc|"}},
      {"(\"a\",TR2,\"b\",X,\"c\")", {}, {}, {"a  b c|"}},
      {"(T10,I2,T1,I1)", {I(1), I(2)}, {}, {"2         1|"}},
      // line ends
      {"(/,\"x\")", {}, {}, {"|", "x|"}},
      {"(\"a\",2/,\"b\")", {}, {}, {"a|", "|", "b|"}},
      {"(\"a\"/\"b\")", {}, {}, {"a|", "b|"}},
      {"", {}, {}, {"|"}},
      // reversion: to the last top-level group with its repeat count, else to the start
      {"(I3,2(1X,I2))",
       {I(1), I(2), I(3), I(4), I(5), I(6), I(7)},
       {},
       {"  1  2  3|", "  4  5|", "  6  7|"}},
      {"(I2,I3)", {I(1), I(2), I(3)}, {}, {" 1  2|", " 3|"}},
      {"(\"h\",<>(I2))", {I(1), I(2), I(3), I(4)}, {2}, {"h 1 2|", " 3 4|"}},
      {"(\"n\",(I2),\"e\")", {I(1), I(2)}, {}, {"n 1e|", " 2e|"}},
      {"(1(I3,2(I1)))", {I(1), I(2), I(3), I(4)}, {}, {"  123|", "  4|"}},
      // notation
      {"(  i 3 , f 6 . 2 , A 2 )", {I(5), R(1.25), S("x")}, {}, {"  5  1.25 x|"}},
      {"(\"it\"\"s\",'a''b')", {}, {}, {"it\"sa'b|"}},
  };
  for (const WriteCase& c : cases) {
    RecordingSink sink;
    LineWriter writer(sink);
    EXPECT_TRUE(writer.write(parseLayout(c.layout), c.values, c.counts)) << c.layout;
    EXPECT_EQ(marked(sink.lines()), c.expected) << c.layout;
    EXPECT_EQ(sink.pending(), "") << c.layout;
  }
}

struct FailCase {
  const char* layout;
  std::vector<OutputValue> values;
  std::vector<int> counts;
};

TEST(LineWriter, RefusesValuesThatDoNotSuitTheirItems) {
  const FailCase cases[] = {
      {"(I3)", {R(1.0)}, {}},  {"(I0)", {S("1")}, {}},          {"(F5.2)", {I(1)}, {}},
      {"(E10.3)", {I(1)}, {}}, {"(F5.2)", {S("1.0")}, {}},      {"(A5)", {I(1)}, {}},
      {"(A)", {R(1.0)}, {}},   {"(I2,F5.1)", {I(1), I(2)}, {}},
  };
  for (const FailCase& c : cases) {
    RecordingSink sink;
    LineWriter writer(sink);
    EXPECT_FALSE(writer.write(parseLayout(c.layout), c.values, c.counts)) << c.layout;
  }
}

TEST(LineWriter, GivesUpOnLayoutsThatCannotFinish) {
  const FailCase cases[] = {
      {"(<>(I2))", {I(1)}, {}},                      // no run-time count given
      {"(\"x\",<>(I2))", {I(1)}, {0}},               // the only value item is never reached
      {"(\"x\")", {I(1)}, {}},                       // no value item at all
      {"(32767(32767(32767(T1))),I1)", {I(1)}, {}},  // billions of idle moves
      {"(32767(32767X),\"a\")", {}, {}},             // a line of a billion columns
  };
  for (const FailCase& c : cases) {
    RecordingSink sink;
    LineWriter writer(sink);
    EXPECT_FALSE(writer.write(parseLayout(c.layout), c.values, c.counts)) << c.layout;
  }
}

TEST(LineWriter, DollarLeavesTheLineOpenForTheNextWrite) {
  RecordingSink sink;
  LineWriter writer(sink);
  ASSERT_TRUE(writer.write(parseLayout("(\" Name = \",$)"), {}));
  EXPECT_EQ(sink.pending(), " Name = ");  // already with the sink, as a prompt must be
  EXPECT_TRUE(sink.lines().empty());
  const OutputValue value = I(42);
  ASSERT_TRUE(writer.write(parseLayout("(I3)"), {&value, 1}));
  ASSERT_TRUE(writer.write(parseLayout("(\"ab\",$)"), {}));
  ASSERT_TRUE(writer.write(parseLayout("(T5,\"x\")"), {}));  // columns count from the line start
  EXPECT_EQ(marked(sink.lines()), (std::vector<std::string>{" Name =  42|", "ab  x|"}));
  EXPECT_EQ(sink.pending(), "");
}

TEST(LineWriter, ReportsASinkThatRefusesText) {
  BoundedLineSink sink(4);
  LineWriter writer(sink);
  EXPECT_FALSE(writer.write(parseLayout("(\"abcde\")"), {}));
}

struct TrialCase {
  const char* layout;
  int values;
  bool passes;
  size_t lastColumn;  // of the last non-blank character, when the trial passes
};

// The trial of a data record layout: 1 for every field into one line of 2047 characters.
TEST(LineWriter, TrialOfARecordLayoutInOneBoundedLine) {
  const TrialCase cases[] = {
      {"(T1,I3,T4,I2,T6,40I1)", 42, true, 45},
      {"(T10,I2,T1,I1,T21,5I2)", 7, true, 30},
      {"(T1,I3,T4,I2,T6,50I1)", 42, true, 45},  // more fields than values
      {"(I2,I1/40I1)", 42, false, 0},
      {"(I3,/)", 1, false, 0},                  // a slash after the last value
      {"(T1,I3,T4,I2,T6,39I1)", 42, false, 0},  // reversion would need a second line
      {"(T1,F3.0,T4,I2,T6,40I1)", 42, false, 0},
      {"(T1,A3,T4,I2,T6,40I1)", 42, false, 0},
      {"(2100I1)", 2100, false, 0},  // longer than 2047 characters
      {"(T2047,I1)", 1, true, 2047},
      {"(T2048,I1)", 1, false, 0},
  };
  for (const TrialCase& c : cases) {
    BoundedLineSink sink(2047);
    LineWriter writer(sink);
    const std::vector<OutputValue> values = ones(c.values);
    const bool passed = writer.write(parseLayout(c.layout), values);
    EXPECT_EQ(passed, c.passes) << c.layout;
    if (passed && c.passes) {
      EXPECT_EQ(sink.text().find_last_not_of(' ') + 1, c.lastColumn) << c.layout;
    }
  }
  BoundedLineSink sink(2047);
  LineWriter writer(sink);
  ASSERT_TRUE(writer.write(parseLayout("(T10,I2,T1,I1,T21,5I2)"), ones(7)));
  EXPECT_EQ(sink.text().substr(0, 11), "1         1");
}

}  // namespace
