// Text fields in characters: valid UTF-8 is cut at a character and padded by characters, any
// other text byte by byte, in labels (fitText) and in the Aw items of a layout.
#include "recordio/text_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

using recordio::cutText;
using recordio::fitText;

struct CutCase {
  std::string text;
  size_t width;
  size_t bytes;
  size_t characters;
};

TEST(TextWidth, CutsValidUtf8AtACharacterAndOtherTextByBytes) {
  const CutCase cases[] = {
      {"", 4, 0, 0},
      {"abc", 0, 0, 0},
      {"abc", 2, 2, 2},
      {"abc", 5, 3, 3},
      {"Kult\xC3\xBCr", 5, 6, 5},                  // ü: two bytes
      {"Kult\xC3\xBCr", 4, 4, 4},                  // cut before it
      {"Kult\xC3\xBCr", 9, 7, 6},                  //
      {"\xE2\x82\xAC\xF0\x9F\x99\x82x", 2, 7, 2},  // three and four bytes
      {"\xE2\x82\xAC\xF0\x9F\x99\x82x", 9, 8, 3},  //
      {"Kult\xFCr", 5, 5, 5},                      // Latin-1 ü: bytes
      {"Kult\xFCr", 9, 6, 6},                      //
      {"ab\xC3", 4, 3, 3},                         // sequence cut short
      {"ab\xC3(", 4, 4, 4},                        // bad continuation byte
      {"\x80z", 4, 2, 2},                          // stray continuation byte
      {"\xC0\xAF", 4, 2, 2},                       // overlong form of '/'
      {"\xE0\x80\xAF", 4, 3, 3},                   // overlong three-byte form
      {"\xED\xA0\x80", 4, 3, 3},                   // surrogate
      {"\xF4\x90\x80\x80", 4, 4, 4},               // above U+10FFFF
      {"\xF5\x80\x80\x80", 4, 4, 4},               //
      {"ab\xC3\xBC\xFF", 3, 4, 3},  // the bad byte lies beyond the cut: not looked at
      {"ab\xFF\xC3\xBC", 3, 3, 3},  // within it: bytes
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " width " + std::to_string(c.width));
    const recordio::TextCut cut = cutText(c.text, c.width);
    EXPECT_EQ(cut.bytes, c.bytes);
    EXPECT_EQ(cut.characters, c.characters);
  }
}

TEST(TextWidth, FitTextPadsToTheWidthInCharacters) {
  EXPECT_EQ(fitText("Boys", 6), "Boys  ");
  EXPECT_EQ(fitText("Geschichte+Kultur", 16), "Geschichte+Kultu");
  EXPECT_EQ(fitText("Geschichte+Kult\xC3\xBCr", 16), "Geschichte+Kult\xC3\xBC");
  EXPECT_EQ(fitText("Kult\xC3\xBCr", 8), "Kult\xC3\xBCr  ");
  EXPECT_EQ(fitText("Kult\xFCr", 8), "Kult\xFCr  ");
  EXPECT_EQ(fitText("Geschichte+Kult\xFCr", 16), "Geschichte+Kult\xFC");
  EXPECT_EQ(fitText("", 3), "   ");
}

TEST(TextWidth, TextItemsCountCharacters) {
  struct WriteCase {
    const char* layout;
    std::vector<std::string> texts;
    std::string expected;
  };
  const WriteCase cases[] = {
      {"(A6,\"|\")", {"Boys"}, "  Boys|"},
      {"(A6,\"|\")", {"M\u00E4dchen"}, "M\u00E4dche|"},
      {"(A6,\"|\")", {"Kult\xC3\xBCr"}, "Kult\xC3\xBCr|"},
      {"(A8,\"|\")", {"Kult\xC3\xBCr"}, "  Kult\xC3\xBCr|"},
      {"(A8,\"|\")", {"Kult\xFCr"}, "  Kult\xFCr|"},
      {"(A3,\"|\")", {"Kult\xFCr"}, "Kul|"},
      {"(A,\"|\")", {"Kult\xC3\xBCr  "}, "Kult\xC3\xBCr  |"},
      {"(2(1X,A4),\"|\")", {"\xC3\xA4\xC3\xB6", "ab"}, "   \xC3\xA4\xC3\xB6   ab|"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.layout);
    std::vector<recordio::OutputValue> values;
    for (const std::string& text : c.texts) values.emplace_back(std::string_view(text));
    recordio::RecordingSink sink;
    recordio::LineWriter writer(sink);
    ASSERT_TRUE(writer.write(recordio::parseLayout(c.layout), values));
    ASSERT_EQ(sink.lines().size(), 1u);
    EXPECT_EQ(sink.lines()[0], c.expected);
  }
}

}  // namespace
