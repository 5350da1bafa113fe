// Parsing layout texts: the items a text gives, the reversion point, the texts that are refused,
// and that no text at all makes the parser (or a write or decode with its result) crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

using recordio::ItemKind;
using recordio::Layout;
using recordio::LayoutError;
using recordio::LayoutItem;
using recordio::parseLayout;

// A compact picture of the items: kind letter, then width.digits and xrepeat where they matter.
std::string describe(const Layout& layout) {
  std::string text;
  // Appends one piece at a time (GCC 12 warns falsely about chained string additions).
  auto put = [&text](const char* before, int number, const char* after) {
    text += before;
    text += std::to_string(number);
    text += after;
  };
  for (const LayoutItem& item : layout.items) {
    if (!text.empty()) text += ' ';
    if (item.runtimeRepeat) put("<", item.runtimeIndex, ">");
    if (item.repeat != 1) put("", item.repeat, "*");
    switch (item.kind) {
      case ItemKind::Literal:
        text += '\'';
        text += item.text;
        text += '\'';
        break;
      case ItemKind::Integer: put("I", item.width, ""); break;
      case ItemKind::IntegerMinimal: text += "I0"; break;
      case ItemKind::Fixed: put("F", item.width, ""); break;
      case ItemKind::Exponent: put("E", item.width, ""); break;
      case ItemKind::TextWidth: put("A", item.width, ""); break;
      case ItemKind::TextWhole: text += "A"; break;
      case ItemKind::Skip: put("", item.width, "X"); break;
      case ItemKind::Column: put("T", item.width, ""); break;
      case ItemKind::ColumnLeft: put("TL", item.width, ""); break;
      case ItemKind::ColumnRight: put("TR", item.width, ""); break;
      case ItemKind::NewLine: text += "/"; break;
      case ItemKind::KeepLine: text += "$"; break;
      case ItemKind::GroupBegin: put("(", item.partner, ""); break;
      case ItemKind::GroupEnd: put("", item.partner, ")"); break;
    }
    if (item.digits >= 0) put(".", item.digits, "");
  }
  return text;
}

struct ParseCase {
  const char* text;
  const char* items;
  int reversion;
};

TEST(ParseLayout, GivesTheItemsAndTheReversionPoint) {
  const ParseCase cases[] = {
      {"(T1,I3,T4,I2,T6,40I1)", "T1 I3 T4 I2 T6 40*I1", 0},
      {"T1,I3,T4,I2,T6,40I1", "T1 I3 T4 I2 T6 40*I1", 0},
      {"( t 1 , i 3 , 4 0 i 1 )", "T1 I3 40*I1", 0},
      {"(I5.3,I0,i0.2,F10.2,e12.5,A16,a,3X,x,TL2,tr3)",
       "I5.3 I0 I0.2 F10.2 E12.5 A16 A 3X 1X TL2 TR3", 0},
      {"(\"Total =\",F10.2,\" s.\")", "'Total =' F10.2 ' s.'", 0},
      {"\"it\"\"s\",'a''b','  x  '", "'it\"s' 'a'b' '  x  '", 0},
      {"('a(,)b')", "'a(,)b'", 0},
      {"(I2,I1/40I1)", "I2 I1 / 40*I1", 0},
      {"(/,\"x\",2/\"y\",$)", "/ 'x' 2*/ 'y' $", 0},
      {"(\"a\"/)", "'a' /", 0},
      // groups: partners, and the last top-level group as the reversion point
      {"(I3,2(1X,I2))", "I3 2*(4 1X I2 1)", 1},
      {"I3,2(1X,I2)", "I3 2*(4 1X I2 1)", 1},
      {"((I1),I2,(I3,(I4)))", "(2 I1 0) I2 (9 I3 (8 I4 6) 4)", 4},
      {"(I1),(I2)", "(2 I1 0) (5 I2 3)", 3},
      {"1(I3,2(I1))", "(5 I3 2*(4 I1 2) 0)", 0},
      {"(1(I3,2(I1)))", "(5 I3 2*(4 I1 2) 0)", 0},
      // run-time counts, numbered in order of appearance
      {"(\"Group\",11X,<>(1X,A16))", "'Group' 11X <0>(5 1X A16 2)", 2},
      {"(<>I2,< >(I1),<>A3)", "<0>I2 <1>(3 I1 1) <2>A3", 1},
      // empty
      {"", "", 0},
      {"   ", "", 0},
  };
  for (const ParseCase& c : cases) {
    const Layout layout = parseLayout(c.text);
    EXPECT_EQ(describe(layout), c.items) << c.text;
    EXPECT_EQ(layout.reversionIndex, c.reversion) << c.text;
  }
}

TEST(ParseLayout, RefusesMalformedTexts) {
  const std::string deep = std::string(40, '(') + "I1" + std::string(40, ')');
  const char* const cases[] = {
      "(I3",   "I3)",   "(I3))",   "((I3)",    ")(",     "()",    "(I3,())", "I",     "I,",
      "I3.",   "F8",    "F8.",     "F0.2",     "E10",    "E10.0", "A0",      "0X",    "0I3",
      "0(I3)", "T",     "T0",      "TL",       "TR0",    "TX3",   "Q3",      "D10.2", "G10.2",
      "H",     "I3 I4", "I3\"a\"", "(I3)(I4)", "I3,,I4", ",I3",   "I3,",     "(,I3)", "(I3,)",
      "'abc",  "\"abc", "2'ab'",   "3T5",      "3$",     "<>X",   "<>/",     "<>'a'", "<I3",
      "<>",    "<>,I3", "99999I1", "I32768",   "I3.5",   "I3.x",  "I3 junk", "I3;",   "I3\n",
  };
  for (const char* text : cases) {
    EXPECT_THROW(parseLayout(text), LayoutError) << text;
  }
  EXPECT_THROW(parseLayout(deep), LayoutError);
  EXPECT_THROW(parseLayout(std::string_view("I3\0I4", 5)), LayoutError);
  EXPECT_NO_THROW(parseLayout(std::string(31, '(') + "I1" + std::string(31, ')')));
}

TEST(ParseLayout, NamesTheColumnOfTheFault) {
  try {
    parseLayout("(I3,Q2)");
    FAIL() << "no LayoutError";
  } catch (const LayoutError& error) {
    EXPECT_STREQ(error.what(), "bad layout at column 5: unknown descriptor 'Q'");
  }
}

// Random texts from the characters layouts are made of: each one either parses or is refused,
// and what parses can be written and decoded without harm.
TEST(ParseLayout, SurvivesArbitraryTexts) {
  const std::string alphabet = "()(),,,''\"\"<>/$.0123456789IiFfEeAaXxTtLlR  Q";
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  const std::vector<recordio::OutputValue> values(3, recordio::OutputValue(std::int64_t{1}));
  const int counts[] = {2, 0, 1};
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = length(random);
    for (int i = 0; i < n; ++i) text += alphabet[pick(random)];
    Layout layout;
    try {
      layout = parseLayout(text);
    } catch (const LayoutError&) {
      continue;
    }
    ++parsed;
    recordio::RecordingSink sink;
    recordio::LineWriter writer(sink);
    writer.write(layout, values, counts);
    std::vector<int16> targets(3);
    recordio::decodeIntegers(layout, "12 34 5678", targets);
  }
  EXPECT_GT(parsed, 0);  // the alphabet does produce layouts, so the second half ran
}

}  // namespace
