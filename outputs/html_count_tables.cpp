// The web page's disposition and items-per-category tables.
#include <string>

#include "outputs/html_markup.h"
#include "outputs/html_sections.h"

namespace html {
namespace {

// Renders two tables of counts, one of records per group and one of items per booklet, each closed
// by a total row. A helper for the cells serves both the body rows and the total row of its table,
// so their columns cannot drift apart. The headings are written separately and must list the
// columns in the helper's order.
std::string countCells(const DispositionCounts& c) {
  return num(integer(c.inAnalyses)) + num(integer(c.extremeScore)) +
         num(integer(c.tooManyMissings)) + num(integer(c.notApplicable)) + num(integer(c.total()));
}

// Slot 0 of `items` counts code zero and is written after categories 1..ncat, to stand under the
// "code zero" heading. `items` must therefore reach index ncat.
std::string itemCells(const ItemCountRow& row, int ncat) {
  std::string cells;
  for (int k = 1; k <= ncat; ++k) cells += num(integer(row.items[k]));
  cells += num(integer(row.items[0]));
  return cells + num(integer(row.total));
}

}  // namespace

std::string dispositionTable(const DispositionTable& table) {
  std::string out = "<h3>Disposition of the records</h3>\n<table class=\"dispositions\">\n<thead>";
  // The columns are fixed here, so row() can take them as one list; the table below depends on
  // ncat and builds its heading row in a loop.
  out += row({head("Group"), headNum("In the analyses"), headNum("Extreme score"),
              headNum("Too many missings"), headNum("Not applicable"), headNum("Total")});
  out += "</thead>\n<tbody>\n";
  for (const DispositionRow& group : table.groups) {
    out += "<tr>" + rowHead(group.groupLabel) + countCells(group.counts) + "</tr>\n";
  }
  out += "<tr class=\"total\">" + rowHead("Total") + countCells(table.total) +
         "</tr>\n</tbody>\n</table>\n";
  return out;
}

std::string itemsPerCategoryTable(const ItemsPerCategoryTable& table) {
  std::string out = "<h3>Number of items per category</h3>\n<table class=\"items\">\n<thead><tr>";
  out += head("Booklet");
  for (int k = 1; k <= table.ncat; ++k) out += headNum(table.categoryLabels[k]);
  out += headNum("code zero") + headNum("Total") + "</tr></thead>\n<tbody>\n";
  for (const ItemCountRow& booklet : table.booklets) {
    // The star ends the text, so the trimming in rowHead keeps the blank before it: booklet 12
    // shows as "12 *".
    out += "<tr>" + rowHead(integer(booklet.booklet) + (booklet.lacksCategory ? " *" : "")) +
           itemCells(booklet, table.ncat) + "</tr>\n";
  }
  out += "<tr class=\"total\">" + rowHead("all items") + itemCells(table.allItems, table.ncat) +
         "</tr>\n</tbody>\n</table>\n";
  // The note explains the star and is left out when anyLacking() reports no such booklet.
  if (table.anyLacking()) {
    out +=
        "<p class=\"note\">* The booklet has no item in some category: its records are not "
        "applicable.</p>\n";
  }
  return out;
}

}  // namespace html
