// The weighted section of the web page.
#include "outputs/html_weighted.h"

#include <cmath>

#include "outputs/html_markup.h"
#include "outputs/weighted_outputs.h"

namespace {

// Adds the weighted results to a finished page by inserting text at known places in its markup.
// withWeightedResults takes the page by value, puts a sentence before the end of the header, a
// link at the end of the contents and a new section before the footer, then returns it. The
// adjusted rows come as one list per categorization, and each list is split by test kind:
// meansTable shows the Mean rows and testsTable all others. The helpers above the tables turn
// numbers, p-values and group numbers into cell text, with non-finite numbers spelled as NaN, Inf
// or -Inf.
std::string number(double value, int decimals) {
  return std::isfinite(value) ? html::fixed(value, decimals)
                              : std::string(std::isnan(value) ? "NaN"
                                            : value > 0       ? "Inf"
                                                              : "-Inf");
}

// Four decimals would show 0.00003 as 0.0000, so small p-values switch to exponent form. Exactly 0
// has no useful exponent and stays 0.0000, while 0.0001 is still written with decimals.
std::string pText(double p) { return p >= 0.0001 || p == 0.0 ? number(p, 4) : html::exponent(p); }

// Group numbers count from 1, and a number outside the labels gives an empty name instead of
// reading past the span. The name comes back already escaped, so the tables insert it as it is.
std::string groupName(std::span<const std::string> labels, int g) {
  return g >= 1 && static_cast<size_t>(g) < labels.size()
             ? html::escaped(trimmedLabel(labels[static_cast<size_t>(g)]))
             : std::string();
}

std::string meansTable(const std::vector<WeightedGroupRow>& rows,
                       std::span<const std::string> labels) {
  std::string out = "<table class=\"weighted-means\">\n<thead><tr>" + html::head("Group") +
                    html::headNum("Category") + html::headNum("Persons") +
                    html::headNum("Sum of weights") + html::headNum("Mean deviation") +
                    html::headNum("SE") + html::headNum("z") + html::head("Note") +
                    "</tr></thead>\n<tbody>\n";
  for (const WeightedGroupRow& row : rows) {
    if (row.test != GroupTestKind::Mean) continue;
    // A group without a mean keeps its row, with the persons, the sum of weights and the note
    // filled in and the three derived cells empty.
    out += html::row({html::rowHead(groupName(labels, row.group)),
                      html::num(html::integer(row.category)), html::num(html::integer(row.n)),
                      html::num(number(row.weightSum, 2)),
                      html::num(row.hasMean ? number(row.mean, 4) : ""),
                      html::num(row.hasMean ? number(row.standardError, 4) : ""),
                      html::num(row.hasMean ? number(row.z, 2) : ""),
                      "<td>" + html::escaped(row.note) + "</td>"});
  }
  return out + "</tbody>\n</table>\n";
}

std::string testsTable(const std::vector<WeightedGroupRow>& rows,
                       std::span<const std::string> labels, PAdjustment method) {
  // The heading of the adjusted column follows the method, while the cells below read pHolm under
  // either heading.
  std::string out = "<table class=\"weighted-tests\">\n<thead><tr>" + html::head("Test") +
                    html::head("Groups") + html::headNum("df") + html::headNum("Chi-square") +
                    html::headNum("p") +
                    html::headNum(method == PAdjustment::holm ? "Holm p" : "BH q") +
                    html::head("Note") + "</tr></thead>\n<tbody>\n";
  for (const WeightedGroupRow& row : rows) {
    if (row.test == GroupTestKind::Mean) continue;
    // An equality test covers every group and so reads "all". A difference shows both names with a
    // minus sign, such as "A &minus; B" for group A against otherGroup B; other kinds name one
    // group.
    std::string groups = row.test == GroupTestKind::Equality ? "all" : groupName(labels, row.group);
    if (row.test == GroupTestKind::Difference)
      groups += " &minus; " + groupName(labels, row.otherGroup);
    out += html::row({html::rowHead(groupTestName(row.test)), "<td>" + groups + "</td>",
                      html::num(row.hasTest ? html::integer(row.df) : ""),
                      html::num(row.hasTest ? number(row.chiSquare, 2) : ""),
                      html::num(row.hasTest ? pText(row.pValue) : ""),
                      html::num(row.hasTest ? pText(row.pHolm) : ""),
                      "<td>" + html::escaped(row.note) + "</td>"});
  }
  return out + "</tbody>\n</table>\n";
}

// Inserts at the first match only, and leaves the page as it was when the marker does not occur.
// The markers therefore have to agree character for character with the text that the page is built
// from, line breaks included.
void insertBefore(std::string& page, const std::string& marker, const std::string& text) {
  const size_t at = page.find(marker);
  if (at != std::string::npos) page.insert(at, text);
}

}  // namespace

std::string withWeightedResults(std::string page, const PersonVariables& variables,
                                std::span<const WeightedCategorization> categorizations,
                                std::span<const std::string> groupLabels, PAdjustment method) {
  const std::string description = html::escaped(weightingDescription(variables));
  // Each insertion searches the page anew, so the text added earlier cannot leave a stale position
  // behind.
  insertBefore(page, "</header>",
               "<p class=\"weighting\">Weighted results (in their own section): " + description +
                   ". The other tables describe the sample, unweighted.</p>\n");
  // The two closing tags are matched together, so that an ordered list elsewhere in the page is
  // not taken for the contents.
  insertBefore(page, "</ol>\n</nav>",
               "<li><a href=\"#weighted\">Weighted group results</a></li>\n");
  // All categorizations go into one call, and rows[i] belongs to categorizations[i], which the
  // loop below uses to pair the headings with their tables.
  const std::vector<std::vector<WeightedGroupRow>> rows =
      weightedRowsAdjusted(variables, categorizations, method);
  std::string section =
      "<section id=\"weighted\">\n<h2>Weighted group results</h2>\n<p>" + description + ".</p>\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    section += "<h3>Categorization " + html::integer(categorizations[i].categorization) + "</h3>\n";
    section += meansTable(rows[i], groupLabels) + testsTable(rows[i], groupLabels, method);
  }
  section += "</section>\n";
  // The marker leaves the tag open, so it also matches a footer element that has attributes.
  insertBefore(page, "<footer", section);
  return page;
}
