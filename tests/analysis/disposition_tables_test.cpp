// The disposition table and the items-per-category table, line by line.
#include "analysis/disposition_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/layout.h"
#include "support/lines.h"

namespace {

using recordio::LineWriter;
using recordio::RecordingSink;
using support::marked;

// The count must not be negative: the cast to size_t would turn -1 into a huge length and the
// string constructor would throw.
std::string b(int n) { return std::string(static_cast<size_t>(n), ' '); }
// A group or category label padded on the right to 16 characters, so "Algebra" gets nine blanks. A
// text longer than 16 would ask b for a negative count.
std::string label(const std::string& text) { return text + b(16 - static_cast<int>(text.size())); }

// The arguments stand in the order of the table's columns, so a call reads like the line it leads
// to. The other fields of the tally keep their defaults.
GroupTally tally(int in, int extreme, int missing, int notApplicable) {
  GroupTally t;
  t.inAnalyses = in;
  t.extremeScore = extreme;
  t.tooManyMissings = missing;
  t.notApplicable = notApplicable;
  return t;
}

// The header is 91 characters long, one more than a group line with a total of up to seven digits,
// which ends in column 90. The closing bar is the end mark that the expected texts carry to make
// trailing blanks show; it is not counted here.
const std::string dispositionHeader = b(4) + "Group" + b(8) + "In the analyses" + b(3) +
                                      "Extreme score" + b(2) + "Too many missings" + b(2) +
                                      "Not applicable" + b(3) + "Total|";

TEST(WriteDispositionTable, WritesAGroupLineEachAndTheTotals) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;  // groups 1..G
    std::vector<GroupTally> tallies;  // groups 1..G
    std::vector<std::string> expected;
  };
  // A line's total adds up its four counts, for "female" 414 + 0 + 3 + 0 = 417, and the last line
  // adds up the groups, 417 + 666 = 1083. The case with 2000000000 twice needs sums wider than 32
  // bits, as 4000000000 exceeds 2147483647.
  const Case cases[] = {
      {"two groups",
       {label("female"), label("male")},
       {tally(414, 0, 3, 0), tally(656, 1, 2, 7)},
       {"|", dispositionHeader,
        "female                   414               0               3               0           "
        "417|",
        "male                     656               1               2               7           "
        "666|",
        "    Total               1070               1               5               7          "
        "1083|"}},
      {"a group without records gets a line of zeros",
       {label("empty")},
       {tally(0, 0, 0, 0)},
       {"|", dispositionHeader,
        "empty                      0               0               0               0             "
        "0|",
        "    Total                  0               0               0               0             "
        "0|"}},
      {"no groups: the total line alone",
       {},
       {},
       {"|", dispositionHeader,
        "    Total                  0               0               0               0             "
        "0|"}},
      {"a label of 16 characters fills its field; the group totals do not wrap and show in full",
       {"ABCDEFGHIJKLMNOP", label("x")},
       {tally(2000000000, 0, 0, 0), tally(2000000000, 0, 0, 0)},
       {"|", dispositionHeader,
        "ABCDEFGHIJKLMNOP  2000000000               0               0               0    "
        "2000000000|",
        "x                 2000000000               0               0               0    "
        "2000000000|",
        "    Total         4000000000               0               0               0    "
        "4000000000|"}},
      {"seven digits fit every column; eight take the blanks to the left of the total's",
       {label("a"), label("b")},
       {tally(1000000, 0, 0, 0), tally(9999999, 1, 0, 1234567)},
       {"|", dispositionHeader,
        "a                    1000000               0               0               0       "
        "1000000|",
        "b                    9999999               1               0         1234567      "
        "11234567|",
        "    Total           10999999               1               0         1234567      "
        "12234567|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Groups count from 1, so both vectors get a filler at index 0, which must not show as a line.
    // The case without groups therefore passes vectors of one element, not empty ones.
    std::vector<std::string> labels{""};
    labels.insert(labels.end(), c.labels.begin(), c.labels.end());
    std::vector<GroupTally> tallies{GroupTally{}};
    tallies.insert(tallies.end(), c.tallies.begin(), c.tallies.end());
    RecordingSink sink;
    LineWriter writer(sink);
    EXPECT_TRUE(writeDispositionTable(writer, tabulateDispositions(labels, tallies)));
    EXPECT_EQ(marked(sink.lines()), c.expected);
  }
}

// Booklets 1..3 of items in categorization 1 (two categories) and categorization 2 (three
// categories), with the counts of categorization 2 different from those of 1 so that a table
// of the wrong categorization shows. Booklet 2 lacks a category.
BookletTable bookletsWithCounts() {
  BookletTable t;
  t.bookletCount = 3;
  t.maxCategoryCount = 3;
  t.categorizationCount = 2;
  // The size is (3 booklets + 1) * (3 categories + 1) * 2 categorizations. Both zero indices carry
  // data: booklet 0 holds the counts over all items, category 0 those with code zero. The row of
  // booklet 0 is not the sum of the others: in categorization 1 category 2 has 9, while the
  // booklets add up to 3 + 0 + 3 = 6, so a writer that summed the booklets would fail.
  t.itemsPerCategoryTable.assign(4 * 4 * 2, 0);
  // categorization 1: booklet -> categories 0, 1, 2
  const int first[4][3] = {{0, 12, 9}, {1, 4, 3}, {0, 5, 0}, {0, 3, 3}};
  // categorization 2: booklet -> categories 0, 1, 2, 3
  const int second[4][4] = {{3, 1000, 5, 4}, {2, 3, 2, 1}, {5, 0, 0, 0}, {0, 1, 1, 4}};
  for (int booklet = 0; booklet <= 3; ++booklet) {
    // Categorization 1 stops at category 2; its place for category 3 keeps the zero from the
    // assign above.
    for (int k = 0; k <= 2; ++k)
      t.itemsPerCategory(booklet, k, 1) = static_cast<int16>(first[booklet][k]);
    for (int k = 0; k <= 3; ++k)
      t.itemsPerCategory(booklet, k, 2) = static_cast<int16>(second[booklet][k]);
  }
  return t;
}
// Indexed by booklet, with index 0 unused by a real booklet. The flag of booklet 2 puts the
// asterisk after its number in the expected lines.
const std::vector<bool> lacksCategory = {false, false, true, false};

// The counts 5, 3 and 6 differ, so two columns that changed places would show, which the many
// zeros of the cases above could hide.
TEST(WriteDispositionTable, EndsEachCountInItsColumn) {
  const std::vector<std::string> labels{"", label("female")};
  const std::vector<GroupTally> tallies{GroupTally{}, tally(414, 5, 3, 6)};
  RecordingSink sink;
  LineWriter writer(sink);
  ASSERT_TRUE(writeDispositionTable(writer, tabulateDispositions(labels, tallies)));
  const std::string& line = sink.lines().at(2);
  // The length is asserted first because the checks below index into the line and would read past
  // the end of a shorter one. Column c is index c - 1.
  ASSERT_EQ(line.size(), 90u);
  EXPECT_EQ(line.substr(25, 3), "414");  // columns 26 to 28
  EXPECT_EQ(line[43], '5');              // column 44
  EXPECT_EQ(line[59], '3');              // column 60
  EXPECT_EQ(line[75], '6');              // column 76
  // The total is 414 + 5 + 3 + 6 = 428.
  EXPECT_EQ(line.substr(87, 3), "428");  // columns 88 to 90
}

TEST(WriteItemsPerCategoryTable, WritesEveryBookletAndAllItems) {
  const BookletTable booklets = bookletsWithCounts();
  // There are three labels even for the case with two categories, so the table must stop at ncat
  // and leave "Numbers" out.
  const std::vector<std::string> labels{"", label("Algebra"), label("Geometry"), label("Numbers")};
  // A count ends six columns after its field begins: three blanks and three digits, or two blanks
  // and the four digits of 1000. The 11 blanks after it fill the 17 columns of a category.
  const std::string cell = b(3);  // the blanks before each count
  struct Case {
    const char* name;
    int j;
    int ncat;
    std::vector<std::string> expected;
  };
  // The row total includes the items with code zero: booklet 1 has 4 + 3 + 1 = 8 in the first
  // case. The "all items" line of the second case adds up 1000 + 5 + 4 + 3 = 1012.
  const Case cases[] = {
      {"two categories",
       1,
       2,
       {"|", "Number of items per category|", "----------------------------|", "|",
        "booklet" + b(2) + " " + label("Algebra") + " " + label("Geometry") +
            " code zero    Total|",
        "    1 " + b(3) + cell + "  4" + b(11) + cell + "  3" + b(11) + b(3) + "  1" + b(8) +
            "   8|",
        "    2*" + b(3) + cell + "  5" + b(11) + cell + "  0" + b(11) + b(3) + "  0" + b(8) +
            "   5|",
        "    3 " + b(3) + cell + "  3" + b(11) + cell + "  3" + b(11) + b(3) + "  0" + b(8) +
            "   6|",
        "all items" + cell + " 12" + b(11) + cell + "  9" + b(11) + b(3) + "  0" + b(8) + "  21|"}},
      {"three categories: a booklet with code zero only, a count above 999 in full",
       2,
       3,
       {"|", "Number of items per category|", "----------------------------|", "|",
        "booklet" + b(2) + " " + label("Algebra") + " " + label("Geometry") + " " +
            label("Numbers") + " code zero    Total|",
        "    1 " + b(3) + cell + "  3" + b(11) + cell + "  2" + b(11) + cell + "  1" + b(11) +
            b(3) + "  2" + b(8) + "   8|",
        "    2*" + b(3) + cell + "  0" + b(11) + cell + "  0" + b(11) + cell + "  0" + b(11) +
            b(3) + "  5" + b(8) + "   5|",
        "    3 " + b(3) + cell + "  1" + b(11) + cell + "  1" + b(11) + cell + "  4" + b(11) +
            b(3) + "  0" + b(8) + "   6|",
        "all items" + b(2) + "1000" + b(11) + cell + "  5" + b(11) + cell + "  4" + b(11) + b(3) +
            "  3" + b(8) + "1012|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    LineWriter writer(sink);
    // Both cases read the same booklets and flags; the categorization and its number of categories
    // alone select the counts.
    EXPECT_TRUE(writeItemsPerCategoryTable(
        writer, tabulateItemsPerCategory(booklets, c.j, c.ncat, labels, lacksCategory)));
    EXPECT_EQ(marked(sink.lines()), c.expected);
  }
}

// Checks positions instead of whole texts, so a shift of the header against the rows is reported
// by the column that moved.
TEST(WriteItemsPerCategoryTable, LinesUpTheBookletColumnsWithTheHeader) {
  const BookletTable booklets = bookletsWithCounts();
  const std::vector<std::string> labels{"", label("Algebra"), label("Geometry")};
  RecordingSink sink;
  LineWriter writer(sink);
  ASSERT_TRUE(writeItemsPerCategoryTable(
      writer, tabulateItemsPerCategory(booklets, 1, 2, labels, lacksCategory)));
  // Index 4 is the header, after a blank line, the title, its rule and another blank line. The
  // three booklets and the "all items" line follow from index 5.
  const std::vector<std::string>& lines = sink.lines();
  // Each category takes 17 columns from column 10; "code zero" stands in columns 45 to 53 and
  // "Total" in 58 to 62, above the row totals in 58 to 61.
  EXPECT_EQ(lines[4].find("Algebra"), 10u);
  // One category further on: 10 + 17 = 27, counted from zero as find does.
  EXPECT_EQ(lines[4].find("Geometry"), 27u);
  EXPECT_EQ(lines[4].find("code zero"), 44u);
  EXPECT_EQ(lines[4].size(), 62u);
  // Each row ends one column before the header does, whatever the number of digits; the row itself
  // is printed when its length is off.
  for (size_t row = 5; row < lines.size(); ++row) {
    EXPECT_EQ(lines[row].size(), 61u) << lines[row];
  }
}

}  // namespace
