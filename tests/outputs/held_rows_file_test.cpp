#include "outputs/held_rows_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// A row to hold: its text, its p-value when it has one (a negative value: none) and the place
// of its q-value (npos: at the end).
struct HeldRow {
  std::string text;
  double p;
  size_t qAt = std::string::npos;
};

// Holds the rows, checks the p-values kept, and returns what writeTo writes with q = 10 p.
std::string roundTrip(HeldRowsFile& held, const std::vector<HeldRow>& rows) {
  std::vector<double> expectedP;
  for (const HeldRow& row : rows) {
    if (row.p < 0) {
      held.hold(row.text);
    } else {
      held.hold(row.text, row.qAt == std::string::npos ? row.text.size() : row.qAt, row.p);
      expectedP.push_back(row.p);
    }
  }
  EXPECT_EQ(held.empty(), rows.empty());
  const std::span<const double> p = held.pValues();
  EXPECT_EQ(std::vector<double>(p.begin(), p.end()), expectedP);
  std::vector<double> q;
  for (const double value : expectedP) q.push_back(10 * value);
  std::ostringstream out;
  held.writeTo(out, q);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.pValues().empty());
  return out.str();
}

// The rows come back in order, each with its q-value in its place (at the end, or before the
// columns that follow it) or without, whatever they hold: a quoted line break, nothing at all,
// more than the file's buffer; and a second, shorter categorization written over the first
// reads back none of the first's rows.
TEST(HeldRowsFile, GivesBackEveryRowInOrderWithItsQValue) {
  const std::string longRow(300000, 'x');
  HeldRowsFile held("persons.csv");
  const std::string first = roundTrip(held, {{"1,a,0.5,", 0.5},
                                             {"2,\"b\r\nc\",,", -1},
                                             {"", -1},
                                             {longRow + ",", 0.025},
                                             {"5,e,0.125,", 0.125}});
  EXPECT_EQ(first, "1,a,0.5,5\r\n2,\"b\r\nc\",,\r\n\r\n" + longRow + ",0.25\r\n5,e,0.125,1.25\r\n");
  EXPECT_EQ(roundTrip(held, {{"6,f,", -1}, {"7,g,0.0625,,2.5", 0.0625, 11}}),
            "6,f,\r\n7,g,0.0625,0.625,2.5\r\n");
  EXPECT_EQ(roundTrip(held, {}), "");
}

}  // namespace
