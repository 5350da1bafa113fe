// The tables of the items' deviations on the web page: one per category and group, the items
// sorted by |z| with the largest first, the adjusted column named by the method, escaped labels,
// and nothing at all without item rows.
#include "outputs/html_item_deviations.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

GroupTestRow itemRow(int group, int category, int item, double z) {
  GroupTestRow row;
  row.categorization = 1;
  row.test = GroupTestKind::Item;
  row.group = group;
  row.category = category;
  row.item = item;
  row.n = 50;
  row.hasMean = true;
  row.hasItemP = true;
  row.mean = 0.01 * z;
  row.standardError = 0.01;
  row.z = z;
  row.pValue = 0.5;
  row.pHolm = 0.75;
  return row;
}

struct Fixture {
  LabelTable labels;
  std::vector<std::string> categoryLabels = {"", "  Algebra & co  ", "Geometry"};

  Fixture() { labels.groupLabels = {"", "girls", "boys <12>"}; }
};

// The rows of the table whose caption starts with `caption`, by the item in their first cell.
std::vector<std::string> itemsOf(const std::string& html, const std::string& caption) {
  std::vector<std::string> items;
  size_t at = html.find("<caption>" + caption);
  if (at == std::string::npos) return items;
  const size_t end = html.find("</table>", at);
  const std::string row = "<tr><th scope=\"row\">";
  for (at = html.find(row, at); at < end; at = html.find(row, at + 1)) {
    const size_t from = at + row.size();
    items.push_back(html.substr(from, html.find('<', from) - from));
  }
  return items;
}

TEST(ItemDeviationTables, ItemsSortedByTheSizeOfZ) {
  const Fixture f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<GroupTestRow> rows = {
      itemRow(1, 1, 1, 0.5), itemRow(1, 1, 2, -3.0), itemRow(1, 1, 5, nan),  itemRow(1, 1, 7, 2.0),
      itemRow(1, 2, 3, 1.0), itemRow(1, 2, 4, -1.0), itemRow(2, 1, 1, -0.1), itemRow(2, 1, 2, 0.2),
  };
  const std::string html = itemDeviationTables(rows, f.categoryLabels, f.labels, PAdjustment::holm);
  EXPECT_NE(html.find("<h4>Category 1: Algebra &amp; co</h4>"), std::string::npos);
  EXPECT_NE(html.find("<h4>Category 2: Geometry</h4>"), std::string::npos);
  EXPECT_EQ(itemsOf(html, "girls"), (std::vector<std::string>{"2", "7", "1", "5"}));
  // Equal |z|: the smaller item number first.
  EXPECT_EQ(itemsOf(html.substr(html.find("Category 2")), "girls"),
            (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(itemsOf(html, "boys &lt;12&gt;"), (std::vector<std::string>{"2", "1"}));
  EXPECT_NE(html.find(">Holm p<"), std::string::npos);
  EXPECT_NE(html.find("<caption>girls (50 persons)</caption>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"num\">-0.0300</td><td class=\"num\">0.0100</td><td "
                      "class=\"num\">-3.00</td><td class=\"num\">0.5000</td><td "
                      "class=\"num\">0.7500</td>"),
            std::string::npos);

  const std::string bh =
      itemDeviationTables(rows, f.categoryLabels, f.labels, PAdjustment::benjaminiHochberg);
  EXPECT_NE(bh.find(">BH q<"), std::string::npos);
  EXPECT_EQ(bh.find(">Holm p<"), std::string::npos);
}

TEST(ItemDeviationTables, NothingWithoutItemRows) {
  const Fixture f;
  GroupTestRow mean;
  mean.test = GroupTestKind::Mean;
  mean.group = 1;
  mean.category = 1;
  EXPECT_EQ(itemDeviationTables(std::vector<GroupTestRow>{mean}, f.categoryLabels, f.labels,
                                PAdjustment::holm),
            "");
}

}  // namespace
