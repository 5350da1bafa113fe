// The web page's contingency tables and their chart of observed against expected counts.
#include <string>
#include <utility>
#include <vector>

#include "outputs/html_markup.h"
#include "outputs/html_sections.h"
#include "outputs/svg_charts.h"

namespace html {
namespace {

// The types first..first + nonTrivialCount - 1 of every group, observed above expected.
std::string typeTable(const ContingencyTable& table, int first) {
  // Each table shows half of the types, and `first` picks both the columns and the caption. With 6
  // non-trivial types, 1 gives types 1 to 6 and 7 gives types 7 to 12, so the count rows must
  // reach index 2 * half.
  const int half = table.nonTrivialCount();
  std::string out = "<div class=\"scroll\"><table class=\"types\">\n<caption>" +
                    std::string(first == 1 ? "Non-trivial" : "Trivial") +
                    " profiles</caption>\n<thead><tr>" + head("Group") + "<td></td>";
  for (int t = first; t < first + half; ++t) out += headNum(table.typeLabel(t));
  out += "</tr></thead>\n<tbody>\n";
  for (const TypeCountRow& group : table.groups) {
    // The group's heading spans two rows, so the row of expected counts starts directly with its
    // own name cell. The empty cell in the table head stands above these observed and expected
    // names.
    out += "<tr>" + rowHead(group.groupLabel, " rowspan=\"2\"") + "<td>observed</td>";
    for (int t = first; t < first + half; ++t) out += num(integer(group.observed[t]));
    out += "</tr>\n<tr class=\"expected\"><td>expected</td>";
    for (int t = first; t < first + half; ++t) out += num(fixed(group.expected[t], 2));
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table></div>\n";
}

// Copies the counts from slots 1..typeCount into vectors that start at 0, so type t ends up at
// position t - 1. The labels below are shifted in the same way and must stay in step with the
// counts.
std::string typeChart(const ContingencyTable& table, int j, const std::string& chartId) {
  std::vector<TypeCountSeries> series;
  for (const TypeCountRow& group : table.groups) {
    TypeCountSeries counts;
    counts.label = trimmedText(group.groupLabel);
    for (int t = 1; t <= table.typeCount; ++t) {
      counts.observed.push_back(group.observed[t]);
      counts.expected.push_back(group.expected[t]);
    }
    series.push_back(std::move(counts));
  }
  std::vector<std::string> chartLabels;
  for (int t = 1; t <= table.typeCount; ++t) chartLabels.push_back(table.typeLabel(t));
  const std::string title =
      "Observed and expected numbers of persons per profile type, categorization " + integer(j);
  // The series run through all types without a break; nonTrivialCount() is passed along because
  // nothing in them marks where the trivial types begin.
  return "<figure>\n" +
         typeCountChart(chartId, title, chartLabels, table.nonTrivialCount(), series) +
         "\n<figcaption>Observed (bars, with their counts) and expected (diamonds) numbers of "
         "persons of each profile type, per group. A type is named after the category that "
         "alone lies above its expectation (+) or alone does not (&#8722;); hatched bars are "
         "the trivial profiles.</figcaption>\n</figure>\n";
}

}  // namespace

// The second table starts one past the last non-trivial type, which also makes typeTable choose
// the "Trivial" caption.
std::string contingencyTables(const ContingencyTable& table, int j, const std::string& chartId) {
  // The non-trivial and the trivial types in tables of their own, so that three categories
  // still fit the width of a page.
  return "<h3>Contingency tables</h3>\n" + typeTable(table, 1) +
         typeTable(table, table.nonTrivialCount() + 1) + typeChart(table, j, chartId);
}

}  // namespace html
