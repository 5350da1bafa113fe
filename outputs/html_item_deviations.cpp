// The tables of the items' deviations, per category and group, sorted by |z|.
#include "outputs/html_item_deviations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "outputs/markup_escape.h"
#include "recordio/layout.h"

namespace {

// Writes, for each category and each group, a table of the items' deviations from the item rows of
// one categorization. A first pass over the rows finds the highest category and group; then each
// pair of them collects pointers to its rows, sorts them with before() and formats them. Rows of
// other test kinds are skipped throughout. The adjusted values come ready in pHolm, and
// `adjustment` only selects the wording.
std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

// Inserts markup as it is, which the entity in pText's result relies on.
std::string cell(const std::string& text) { return "<td class=\"num\">" + text + "</td>"; }
std::string head(const char* text) {
  return "<th scope=\"col\" class=\"num\">" + std::string(text) + "</th>";
}

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  return trimBlanks(recordio::formatFixed(value, 40, decimals));
}

// A p-value with four decimals, and the small ones with three significant digits, as the
// tables of the tests show them.
std::string pText(double p) {
  if (std::isnan(p)) return "NaN";
  // NaN is gone by this point, and fixed() handles the rest: 0.0312 stays 0.0312, while 0.0000456
  // falls through to 4.56e-05.
  if (p >= 0.0001) return fixed(p, 4);
  if (p == 0.0) return "&lt; 5e-324";
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, p, std::chars_format::scientific, 2);
  // The end pointer gives the length, as to_chars adds no terminating zero.
  return std::string(digits, result.ptr);
}

// The order of the table: the largest |z| first, a z that is not a number last; ties by item.
bool before(const GroupTestRow* a, const GroupTestRow* b) {
  // The sign is dropped for the order, so a z of -3.2 comes before one of 2.9.
  const double x = std::abs(a->z);
  const double y = std::abs(b->z);
  // When just one z is NaN, the other row goes first. Two NaNs compare as equivalent further down,
  // since x != y holds and x > y does not, which keeps the order valid for a sort.
  if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
  if (x != y) return x > y;
  return a->item < b->item;
}

}  // namespace

std::string itemDeviationTables(std::span<const GroupTestRow> rows,
                                std::span<const std::string> categoryLabels,
                                const LabelTable& labels, PAdjustment adjustment) {
  // The item rows themselves give the ranges, and both numbers count from 1, so 0 means that no
  // item row was found.
  int ncat = 0;
  int groups = 0;
  for (const GroupTestRow& row : rows) {
    if (row.test != GroupTestKind::Item) continue;
    ncat = std::max(ncat, row.category);
    groups = std::max(groups, row.group);
  }
  if (ncat == 0) return "";
  const char* adjusted = adjustment == PAdjustment::holm ? "Holm p" : "BH q";
  std::string out = "<h3>Items inside the categories</h3>\n";
  std::vector<const GroupTestRow*> shown;
  for (int k = 1; k <= ncat; ++k) {
    // A category beyond the end of the labels gets an empty label, and its heading is then just
    // the number, without the colon.
    const std::string category =
        static_cast<size_t>(k) < categoryLabels.size()
            ? escapeMarkup(trimmedLabel(categoryLabels[static_cast<size_t>(k)]))
            : std::string();
    out +=
        "<h4>Category " + std::to_string(k) + (category.empty() ? "" : ": " + category) + "</h4>\n";
    for (int g = 1; g <= groups; ++g) {
      // The vector is reused for each table and must be emptied, or rows of the previous group
      // would appear again.
      shown.clear();
      bool notes = false;
      for (const GroupTestRow& row : rows) {
        if (row.test != GroupTestKind::Item || row.category != k || row.group != g) continue;
        shown.push_back(&row);
        notes = notes || !row.note.empty();
      }
      // A group without items in this category gets no table; this also guarantees that
      // shown.front() below exists.
      if (shown.empty()) continue;
      // Sorts the pointers only, leaving the caller's rows in place; being stable, it keeps rows
      // with NaN z in their original order.
      std::stable_sort(shown.begin(), shown.end(), before);
      const std::string group =
          escapeMarkup(trimmedLabel(labels.groupLabels[static_cast<size_t>(g)]));
      // The caption takes its number of persons from the first row after sorting, so the rows of
      // one group and category are expected to share the same n.
      out += "<table class=\"tests items\">\n<caption>" + group + " (" +
             std::to_string(shown.front()->n) + " persons)</caption>\n<thead><tr>" +
             "<th scope=\"col\">Item</th>" + head("Mean deviation") + head("Standard error") +
             head("z") + head("p") + head(adjusted);
      if (notes) out += "<th scope=\"col\">Note</th>";
      out += "</tr></thead>\n<tbody>\n";
      for (const GroupTestRow* row : shown) {
        out += "<tr><th scope=\"row\">" + std::to_string(row->item) + "</th>" +
               cell(fixed(row->mean, 4)) + cell(fixed(row->standardError, 4)) +
               cell(fixed(row->z, 2)) + cell(pText(row->pValue)) + cell(pText(row->pHolm));
        // Written for each row once the column exists, even for an empty note, to keep the table
        // rectangular.
        if (notes) out += "<td>" + escapeMarkup(row->note) + "</td>";
        out += "</tr>\n";
      }
      out += "</tbody>\n</table>\n";
    }
  }
  // The choice of adjustment supplies the start of the last sentence, and both forms must read on
  // into the common ending.
  return out +
         std::string(
             "<p class=\"note\">Each item's mean deviation is the mean over the "
             "group's persons in the analyses of the item's score less its "
             "expectation given the person's items and total score (0 for a "
             "person who did not have the item), so that the items of a category "
             "add up to the category's mean deviation; the standard error comes "
             "from the conditional variances of the items' scores, and p is the "
             "two-sided normal p-value of z. ") +
         (adjustment == PAdjustment::holm ? "Holm p adjusts"
                                          : "BH q holds the Benjamini-Hochberg q-values of") +
         " the p-values of each group's items of all categories of the categorization.</p>\n";
}
