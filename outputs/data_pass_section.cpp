// The data pass's part of the web page's run summary.
#include "outputs/data_pass_section.h"

#include <algorithm>

#include "datapass/data_pass_warnings.h"
#include "outputs/markup_escape.h"

namespace {

// Turns the data pass's counts into HTML in a fixed order: the warning paragraphs, the table of
// failed estimates when there are any, then the table of items or the sentence that replaces it.
// dataPassSection puts the pieces together and only reads the counts, and nothing is kept between
// calls. Number cells are built from integers and need no escaping, while warning text passes
// through escapeMarkup first.
std::string number(int64 value) { return "<td class=\"num\">" + std::to_string(value) + "</td>"; }

std::string failureTable(const std::vector<EstimationFailure>& failures) {
  std::string out =
      "<table class=\"failures\">\n<caption>Failed Warm estimates</caption>\n<thead><tr>"
      "<th scope=\"col\" class=\"num\">Record</th><th scope=\"col\" class=\"num\">Code</th>"
      "</tr></thead>\n<tbody>\n";
  for (const EstimationFailure& failure : failures) {
    out += "<tr>" + number(failure.recordNumber) + number(failure.status) + "</tr>\n";
  }
  return out + "</tbody>\n</table>\n";
}

std::string responseTable(const DataPassCounts& counts) {
  const std::vector<int64>& excluded = counts.excludedResponses;
  const std::vector<int64>& outOfRange = counts.outOfRangeResponses;
  // The two vectors may differ in length: the longer one sets the range, and at() reads 0 past the
  // end of the shorter. With sizes 4 and 0, items 1 to 3 are looked at.
  const size_t items = std::max(excluded.size(), outOfRange.size());
  const auto at = [](const std::vector<int64>& v, size_t item) {
    return item < v.size() ? v[item] : 0;
  };
  std::string rows;
  int64 excludedSum = 0, outOfRangeSum = 0;
  // Items count from 1, so slot 0 is passed over and vectors of size 0 or 1 yield no rows.
  for (size_t item = 1; item < items; ++item) {
    const int64 e = at(excluded, item), o = at(outOfRange, item);
    // Skipping an item with two zeros leaves the totals unchanged, so the last row still sums over
    // all items.
    if (e == 0 && o == 0) continue;
    rows += "<tr><th scope=\"row\">" + std::to_string(item) + "</th>" + number(e) + number(o) +
            "</tr>\n";
    excludedSum += e;
    outOfRangeSum += o;
  }
  if (rows.empty()) {
    return "<p class=\"note\">No response carried an exclusion code, and none was out of "
           "range.</p>\n";
  }
  return "<table class=\"responses\">\n<caption>Responses set aside or scored 0</caption>\n"
         "<thead><tr><th scope=\"col\">Item</th>"
         "<th scope=\"col\" class=\"num\">Exclusion code (not administered)</th>"
         "<th scope=\"col\" class=\"num\">Out of range (scored 0)</th></tr></thead>\n<tbody>\n" +
         rows + "<tr class=\"total\"><th scope=\"row\">All items</th>" + number(excludedSum) +
         number(outOfRangeSum) +
         "</tr>\n</tbody>\n</table>\n<p class=\"note\">Items not listed had neither. Responses "
         "to items not in use score 0 and are not counted as out of range.</p>\n";
}

}  // namespace

std::string dataPassSection(const DataPassCounts& counts) {
  std::string out;
  for (const DataPassWarning& warning : dataPassWarnings(counts)) {
    out += "<p class=\"warning\">Warning: " + escapeMarkup(warning.what + " " + warning.where) +
           "</p>\n";
  }
  if (!counts.estimationFailures.empty()) out += failureTable(counts.estimationFailures);
  return out + responseTable(counts);
}
