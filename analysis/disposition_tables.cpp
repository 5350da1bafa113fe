// The disposition table and the items-per-category table of one categorization, as lines of
// the report.
#include "analysis/disposition_tables.h"

#include <algorithm>

namespace {

using recordio::Layout;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;

// Writes the two tables line by line through layouts parsed once, on first use, and gives up at
// the first refused write. The values of a line go into a flat array in column order, since the
// layout pairs them by position alone. putItemCounts serves both the booklet lines and the closing
// line of the items table, so their count columns keep the same order.
const Layout& dispositionHeaderLayout() {
  static const Layout layout = parseLayout(
      "(/,4X,\"Group\",8X,\"In the analyses\",3X,\"Extreme score\",2X,\"Too many missings\",2X,"
      "\"Not applicable\",3X,\"Total\")");
  return layout;
}
const Layout& dispositionGroupLayout() {
  static const Layout layout = recordio::parseCountLayout("(A16,3(I12,4X),4X,I8,7X,I7)");
  return layout;
}
// The literal takes 4 + 5 + 7 = 16 columns, the width of A16 in the group layout, so the totals
// stand under the group counts.
const Layout& dispositionTotalLayout() {
  static const Layout layout =
      recordio::parseCountLayout("(4X,\"Total\",7X,3(I12,4X),4X,I8,7X,I7)");
  return layout;
}
const Layout& itemsHeaderLayout() {
  static const Layout layout = parseLayout(
      "(/,\"Number of items per category\",/,\"----------------------------\",/,/,\"booklet\",2X,"
      "<>(1X,A16),\" code zero    Total\")");
  return layout;
}
const Layout& itemsBookletLayout() {
  static const Layout layout = recordio::parseCountLayout("(I5,A1,3X,<>(3X,I3,11X),3X,I3,8X,I4)");
  return layout;
}
// "all items" is 9 characters, as wide as the booklet number, mark and gap (5 + 1 + 3) of a
// booklet line.
const Layout& itemsAllLayout() {
  static const Layout layout =
      recordio::parseCountLayout("(\"all items\",<>(3X,I3,11X),3X,I3,8X,I4)");
  return layout;
}

// The counts of a line in categories 1..ncat, then category 0, then their sum, into `values`
// from position `first`. Returns the position after the last.
size_t putItemCounts(const ItemCountRow& row, int ncat, OutputValue* values, size_t first) {
  for (int k = 1; k <= ncat; ++k) values[first++] = std::int64_t{row.items[k]};
  // Category 0 follows the others because its heading, "code zero", stands just before "Total".
  // With ncat 3 and first 2, the categories fill places 2 to 4, this count 5 and the total 6, and
  // 7 is returned.
  values[first++] = std::int64_t{row.items[0]};
  values[first++] = std::int64_t{row.total};
  return first;
}

}  // namespace

bool writeDispositionTable(LineWriter& report, const DispositionTable& table) {
  if (!report.write(dispositionHeaderLayout(), {})) return false;
  for (const DispositionRow& row : table.groups) {
    const DispositionCounts& c = row.counts;
    const OutputValue line[] = {std::string_view(row.groupLabel),
                                c.inAnalyses,
                                c.extremeScore,
                                c.tooManyMissings,
                                c.notApplicable,
                                c.total()};
    if (!report.write(dispositionGroupLayout(), line)) return false;
  }
  const DispositionCounts& c = table.total;
  // One value fewer than a group line, as the layout itself prints the label.
  const OutputValue total[] = {c.inAnalyses, c.extremeScore, c.tooManyMissings, c.notApplicable,
                               c.total()};
  return report.write(dispositionTotalLayout(), total);
}

bool writeItemsPerCategoryTable(LineWriter& report, const ItemsPerCategoryTable& table) {
  // No row holds more categories than maxCategories; the bound keeps `values` in range.
  const int ncat = std::min(table.ncat, maxCategories);
  // The repeat count for `<>` in all three layouts; it must match the number of category values
  // stored.
  const int counts[] = {ncat};
  // Room for the longest line: booklet number and mark, the categories, then code zero and total.
  OutputValue values[2 + maxCategories + 2];
  for (int k = 1; k <= ncat; ++k) values[k - 1] = std::string_view(table.categoryLabels[k]);
  if (!report.write(itemsHeaderLayout(), std::span<const OutputValue>(values, ncat), counts)) {
    return false;
  }
  for (const ItemCountRow& row : table.booklets) {
    values[0] = std::int64_t{row.booklet};
    // The blank is stored as well: leaving it out would shift every count one field to the left.
    values[1] = std::string_view(row.lacksCategory ? "*" : " ");
    const size_t n = putItemCounts(row, ncat, values, 2);
    if (!report.write(itemsBookletLayout(), std::span<const OutputValue>(values, n), counts)) {
      return false;
    }
  }
  // Starts at place 0, as this line has neither number nor mark. Values left from the last booklet
  // line may remain beyond n, and the span cuts them off.
  const size_t n = putItemCounts(table.allItems, ncat, values, 0);
  return report.write(itemsAllLayout(), std::span<const OutputValue>(values, n), counts);
}
