// The column labels of the profile types and the contingency tables, line by line.
#include "analysis/contingency_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/layout.h"
#include "support/lines.h"

namespace {

using recordio::LineWriter;
using recordio::RecordingSink;
using support::marked;

// A negative n must not get here: the cast would turn it into a huge size_t and the string
// constructor would throw.
std::string b(int n) { return std::string(static_cast<size_t>(n), ' '); }
// Fills up to width in bytes, not characters, and text may not be longer than width. A two-byte
// UTF-8 letter would therefore cost one blank, which is why the UTF-8 cases below spell out their
// blanks: "Kultür" is 6 characters but 7 bytes, and needs b(10) to reach 16 characters.
std::string pad(const std::string& text, int width) {
  return text + b(width - static_cast<int>(text.size()));
}
std::string label(const std::string& text) { return pad(text, 16); }

// An expected text is 17 characters wide, 16 for the label and one for the sign. The sign comes
// before the label's trailing blanks: "Reading" becomes "Reading+" and nine blanks.
TEST(BuildTypeLabels, PutsTheSignRightAfterTheLabel) {
  struct Case {
    const char* name;
    int ncat;
    std::vector<std::string> labels;    // categories 1..ncat
    std::vector<std::string> expected;  // types 1..ncat (and 4..6 for three categories)
  };
  const Case cases[] = {
      {"three categories: plus, then minus",
       3,
       {label("A"), label("B"), label("C")},
       {pad("A+", 17), pad("B+", 17), pad("C+", 17), pad("A-", 17), pad("B-", 17), pad("C-", 17)}},
      {"two categories: plus only",
       2,
       {label("Reading"), label("Nat Sci")},
       {pad("Reading+", 17), pad("Nat Sci+", 17)}},
      {"a label of 16 characters gets its sign in column 17",
       2,
       {"ABCDEFGHIJKLMNOP", label("x")},
       {"ABCDEFGHIJKLMNOP+", pad("x+", 17)}},
      {"UTF-8 labels are measured in characters, other bytes one by one",
       2,
       {"Geschichte+Kult\xC3\xBC", "Kult\xC3\xBCr" + b(10)},
       {"Geschichte+Kult\xC3\xBC+", "Kult\xC3\xBCr+" + b(10)}},
      {"a label that is not UTF-8 keeps its bytes",
       2,
       {"Geschichte+Kult\xFC", label("Kult\xFCr")},
       {"Geschichte+Kult\xFC+", pad("Kult\xFCr+", 17)}},
      {"an all-blank label is the sign alone; a short text is padded first",
       3,
       {b(16), "Q", label("Z")},
       {pad("+", 17), pad("Q+", 17), pad("Z+", 17), pad("-", 17), pad("Q-", 17), pad("Z-", 17)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Categories count from 1, so place 0 holds a filler.
    std::vector<std::string> labels{""};
    labels.insert(labels.end(), c.labels.begin(), c.labels.end());
    const std::array<std::string, 7> typeLabels = buildTypeLabels(c.ncat, labels);
    // Only the types a case lists are compared; with two categories, entries 3 to 6 of the array
    // are not looked at.
    for (size_t t = 0; t < c.expected.size(); ++t)
      EXPECT_EQ(typeLabels[t + 1], c.expected[t]) << t + 1;
  }
}

// Builds a tally from lists that start at type 1, hence the shift by one. The count array has 13
// places with place 0 unused, so a list may hold at most 12 values. Types beyond the list keep the
// tally's initial value.
GroupTally types(std::vector<int> observed, std::vector<double> expected) {
  GroupTally t;
  for (size_t i = 0; i < observed.size(); ++i) t.typeCount[i + 1] = observed[i];
  for (size_t i = 0; i < expected.size(); ++i) t.expectedTypeCount[i + 1] = expected[i];
  return t;
}

// The two lists run in parallel, one tally for each group name, and both get a filler at place 0
// because groups count from 1. The returned lines end in a bar, so that missing or extra trailing
// blanks make a comparison fail.
std::vector<std::string> writeTables(int ncat, const std::vector<std::string>& groupNames,
                                     const std::vector<GroupTally>& groupTallies) {
  // Three categories are passed even when ncat is 2; the two-category test expects no column for
  // the third.
  const std::vector<std::string> categories{"", label("Reading"), label("Writing"), label("Maths")};
  std::vector<std::string> labels{""};
  labels.insert(labels.end(), groupNames.begin(), groupNames.end());
  std::vector<GroupTally> tallies{GroupTally{}};
  tallies.insert(tallies.end(), groupTallies.begin(), groupTallies.end());
  RecordingSink sink;
  LineWriter writer(sink);
  EXPECT_TRUE(
      writeContingencyTables(writer, tabulateTypeCounts(ncat, categories, labels, tallies)));
  // Text written after the last finished line would not show among the lines, so it is checked
  // separately.
  EXPECT_EQ(sink.pending(), "");
  return marked(sink.lines());
}

// Columns repeat every 20 characters after a 16-character margin: a count takes 8 and 12 blanks,
// an expected count 11 and 9 blanks. The units digits of both thus stand under each other, as the
// 3 above the 1 of 1.25.
TEST(WriteContingencyTables, TwoCategories) {
  const std::string nonTrivial = " Non-trivial     ";
  const std::string trivial = " Trivial         ";
  const std::vector<std::string> expected{
      "|",
      "Contingency tables|",
      "------------------|",
      b(16) + nonTrivial + b(3) + nonTrivial + b(3) + trivial + b(3) + trivial + "|",
      b(4) + "Group" + b(7) + " " + pad("Reading+", 17) + b(2) + " " + pad("Writing+", 17) + b(2) +
          " " + pad("Reading+", 17) + b(2) + " " + pad("Writing+", 17) + "|",
      label("Boys") + "       3" + b(12) + "       0" + b(12) + "       5" + b(12) + "       2|",
      b(16) + "       1.25" + b(9) + "       0.50" + b(9) + "       4.75" + b(9) + "       3.50|",
      label("Nobody") + "       0" + b(12) + "       0" + b(12) + "       0" + b(12) + "       0|",
      b(16) + "       0.00" + b(9) + "       0.00" + b(9) + "       0.00" + b(9) + "       0.00|",
  };
  // The group without persons must still get its two rows, filled with zeros.
  EXPECT_EQ(writeTables(2, {label("Boys"), label("Nobody")},
                        {types({3, 0, 5, 2}, {1.25, 0.5, 4.75, 3.5}), GroupTally{}}),
            expected);
}

TEST(WriteContingencyTables, ThreeCategories) {
  std::string firstHeader = b(16);
  std::string secondHeader = b(4) + "Group" + b(7);
  const char* signs[] = {"Reading+", "Writing+", "Maths+", "Reading-", "Writing-", "Maths-"};
  // The six labels appear twice, first for the non-trivial types and then for the trivial ones: t
  // = 8 gives "Trivial" over "Maths+". Gaps go between columns, so the first has none before it.
  for (int t = 0; t < 12; ++t) {
    firstHeader += (t > 0 ? b(3) : "") + (t < 6 ? " Non-trivial     " : " Trivial         ");
    secondHeader += (t > 0 ? b(2) : "") + " " + pad(signs[t % 6], 17);
  }
  // Each type gets its own value, so two swapped columns would be noticed. Multiples of 1.25 are
  // exact in binary and need no more than two decimals, so rounding plays no part.
  std::vector<int> observed;
  std::vector<double> expected;
  for (int t = 1; t <= 12; ++t) {
    observed.push_back(100 * t);
    expected.push_back(1.25 * t);
  }
  const std::vector<std::string> lines =
      writeTables(3, {label("Girls")}, {types(observed, expected)});
  // Five header lines and two for the one group; stopping here on another size keeps the indexing
  // below within bounds.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], firstHeader + "|");
  EXPECT_EQ(lines[4], secondHeader + "|");
  EXPECT_EQ(lines[5], label("Girls") + "     100" + b(12) + "     200" + b(12) + "     300" +
                          b(12) + "     400" + b(12) + "     500" + b(12) + "     600" + b(12) +
                          "     700" + b(12) + "     800" + b(12) + "     900" + b(12) +
                          "    1000" + b(12) + "    1100" + b(12) + "    1200|");
  EXPECT_EQ(lines[6], b(16) + "       1.25" + b(9) + "       2.50" + b(9) + "       3.75" + b(9) +
                          "       5.00" + b(9) + "       6.25" + b(9) + "       7.50" + b(9) +
                          "       8.75" + b(9) + "      10.00" + b(9) + "      11.25" + b(9) +
                          "      12.50" + b(9) + "      13.75" + b(9) + "      15.00|");
}

// A wide count grows to the left and its right edge stays put: "Everyone", 7 blanks and 9 digits
// end at column 24, just as a 16-character label and an 8-wide count do. The 8 digits of the last
// count fill their column exactly and take no blanks.
TEST(WriteContingencyTables, CountsWiderThanTheirColumnShowInFull) {
  const std::vector<std::string> lines = writeTables(
      2, {label("Everyone")}, {types({123456789, 1, 2000000000, 12345678}, {1.0, 2.0, 3.0, 4.0})});
  ASSERT_EQ(lines.size(), 7u);
  // Each takes the blanks before its column (the label's padding too), one blank kept.
  EXPECT_EQ(lines[5], "Everyone" + b(7) + "123456789" + b(12) + "       1" + b(10) + "2000000000" +
                          b(12) + "12345678|");
}

// The five lines are the blank line, the title, its rule and the two rows of column headings.
TEST(WriteContingencyTables, NoGroupsGiveTheHeaderAlone) {
  EXPECT_EQ(writeTables(2, {}, {}).size(), 5u);
}

}  // namespace
