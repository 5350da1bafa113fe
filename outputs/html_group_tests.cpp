// The tables of the group tests on the web page.
#include "outputs/html_group_tests.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "analysis/group_tests.h"
#include "outputs/markup_escape.h"
#include "recordio/layout.h"

namespace {

// Turns the group test rows of one categorization into three pieces of HTML: the profile and
// difference tables, the type count table and the person fit table. groupTestsHtml builds a Tables
// object for a single render() call, and each builder picks its rows by test kind, settles which
// optional columns are needed, then writes head and body. The statistics arrive computed and
// adjusted in the rows; here they are only formatted. The cell helpers insert their text as it is,
// so labels and notes must be escaped before they reach them.
std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

// Takes markup, not plain text: pText passes an entity through here, which a second escaping would
// show literally.
std::string cell(const std::string& text) { return "<td class=\"num\">" + text + "</td>"; }
std::string textCell(const std::string& text) { return "<td>" + text + "</td>"; }
// Headings are markup as well, since some callers pass entities for the chi-square sign and the
// less-than sign.
std::string head(const char* text) {
  return "<th scope=\"col\" class=\"num\">" + std::string(text) + "</th>";
}

// A statistic with two decimals, as the report writes its counts.
std::string statistic(double value) { return trimBlanks(recordio::formatFixed(value, 40, 2)); }

// A p-value with four decimals, and the small ones with three significant digits, so that a
// p-value is never shown as 0 unless it is below the smallest double.
std::string pText(double p) {
  // NaN has to be caught first: it fails both comparisons below and would otherwise reach
  // to_chars.
  if (std::isnan(p)) return "NaN";
  // From 0.0001 up, four decimals show at least one digit that is not zero: 0.01234 gives 0.0123,
  // while 0.00001234 goes on to the exponent form and gives 1.23e-05.
  if (p >= 0.0001) return trimBlanks(recordio::formatFixed(p, 20, 4));
  if (p == 0.0) return "&lt; 5e-324";
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, p, std::chars_format::scientific, 2);
  // to_chars writes no terminating zero, so the string's length comes from the end pointer it
  // returns.
  return std::string(digits, result.ptr);
}

// Holds a reference to the labels and a view of the rows, not copies, so both must outlive the
// object.
class Tables {
 public:
  Tables(std::span<const GroupTestRow> rows, int testCount, const LabelTable& labels,
         PAdjustment adjustment)
      : labels_(labels), rows_(rows), tests_(testCount), adjustment_(adjustment) {}

  // The profiles part is written in every case, with tables that have only a head when no row
  // matches; typeCounts and personFit stay empty without rows of their kind, so a caller can test
  // them for emptiness.
  GroupTestsHtml render() const {
    GroupTestsHtml html;
    html.profiles =
        "<h3>Tests of the mean deviation profiles</h3>\n" +
        table({GroupTestKind::Profile}, "Group", "profile-tests") +
        "<h3>Differences between the groups</h3>\n" +
        table({GroupTestKind::Difference, GroupTestKind::Equality}, "Groups", "difference-tests") +
        "<p class=\"note\">Wald tests of the mean deviations (observed minus expected "
        "scores) against zero, of each difference between two groups, and of the "
        "equality of all groups, on all categories but the last; df is the number of "
        "categories less one (times the number of groups less one for the equality "
        "of all). " +
        adjustedNote() + " for the " + std::to_string(tests_) +
        " tests of all categorizations, as the --groups file does.</p>\n";
    // Goes in front because its note speaks of "the tests below", which are the tables already
    // built in html.profiles.
    html.profiles = parameterShares() + html.profiles;
    bool types = false;
    for (const GroupTestRow& row : rows_) types = types || row.test == GroupTestKind::Types;
    if (types) {
      html.typeCounts = "<h3>Tests of the type counts</h3>\n" +
                        table({GroupTestKind::Types}, "Group", "type-tests") +
                        "<p class=\"note\">Wald tests of the observed against the expected "
                        "numbers of persons of each profile type, with the covariances of the "
                        "counts that the persons' own type probabilities give; df is the number "
                        "of types with a positive expected count less one. " +
                        adjustedNote() + " for the " + std::to_string(tests_) +
                        " tests of all categorizations.</p>\n";
    }
    html.personFit = personFitTable();
    return html;
  }

 private:
  // The groups' shares of persons whose p-value of the profile is below personFitAlpha, beside
  // the share the model expects.
  std::string personFitTable() const {
    // Pointers into rows_ avoid copying the rows and stay valid as long as the caller's rows do.
    std::vector<const GroupTestRow*> shown;
    bool notes = false;
    for (const GroupTestRow& row : rows_) {
      if (row.test != GroupTestKind::PersonFit) continue;
      shown.push_back(&row);
      // One row with a note is enough to add the column, and then each row gets a note cell, blank
      // or not, so that the columns line up.
      notes = notes || !row.note.empty();
    }
    if (shown.empty()) return "";
    std::string out =
        "<h3>Persons with an unusual profile</h3>\n<table class=\"tests person-fit\">\n"
        "<thead><tr><th scope=\"col\">Group</th>" +
        head("Persons") + head("Share p &lt; 0.05") + head("Expected share") + head("z");
    if (notes) out += "<th scope=\"col\">Note</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const GroupTestRow* row : shown) {
      out +=
          "<tr><th scope=\"row\">" + groupName(row->group) + "</th>" + cell(std::to_string(row->n));
      if (row->hasMean) {
        out += cell(share(row->mean)) + cell(share(row->expected)) + cell(statistic(row->z));
      } else {
        // Three blank cells stand for the share, the expected share and z, which keeps a following
        // note under its own heading.
        out += cell("") + cell("") + cell("");
      }
      if (notes) out += textCell(escapeMarkup(row->note));
      out += "</tr>\n";
    }
    return out +
           "</tbody>\n</table>\n<p class=\"note\">Each person's p-value is the exact "
           "probability, given the person's items and total score, of a profile statistic at "
           "least as large as the person's. As the statistic takes few values, fewer than 5% of "
           "the persons are expected below 0.05 where the model holds: the expected share is "
           "computed from the persons' items and scores. z compares the two shares; the "
           "per-person file holds each p-value with its Benjamini-Hochberg q-value.</p>\n";
  }

  // Shares of persons are shown as proportions, 0.0437 and not 4.37 %, unlike the parameters'
  // share below.
  static std::string share(double value) { return trimBlanks(recordio::formatFixed(value, 20, 4)); }

  // Under --item-covariance: every mean's standard error of the persons alone, with the item
  // parameters' error, and the parameters' share of its square; empty otherwise.
  std::string parameterShares() const {
    // The rows are collected before any heading is written, so that an empty body can suppress the
    // whole section.
    std::string body;
    for (const GroupTestRow& row : rows_) {
      if (row.test != GroupTestKind::Mean || !row.hasParameterShare) continue;
      // parameterShare is a fraction and is shown as a percentage with one decimal: 0.254 becomes
      // 25.4 %.
      body += "<tr><th scope=\"row\">" + groupName(row.group) + "</th>" +
              cell(std::to_string(row.category)) + cell(fixed4(row.mean)) +
              cell(fixed4(row.personsStandardError)) + cell(fixed4(row.standardError)) +
              cell(trimBlanks(recordio::formatFixed(100.0 * row.parameterShare, 20, 1)) + " %") +
              "</tr>\n";
    }
    if (body.empty()) return std::string();
    return "<h3>Standard errors with the item parameters' error</h3>\n"
           "<table class=\"tests parameter-shares\">\n<thead><tr><th scope=\"col\">Group</th>" +
           head("Category") + head("Mean") + head("Standard error, persons") +
           head("Standard error, with parameters") + head("Parameters' share") +
           "</tr></thead>\n<tbody>\n" + body +
           "</tbody>\n</table>\n"
           "<p class=\"note\">The item parameters are estimates: with their covariance matrix "
           "(--item-covariance) each group's covariance matrix of its means adds the "
           "parameters' part to the persons' part, and the tests below take the sum (the "
           "groups' means then correlate through the common estimates). The share is the "
           "parameters' part of the squared standard error. The report's table of the mean "
           "deviation profiles keeps the persons' part alone; the type count tests do not "
           "take in the parameters' error.</p>\n";
  }

  static std::string fixed4(double value) {
    return trimBlanks(recordio::formatFixed(value, 40, 4));
  }

  // The group number indexes groupLabels directly with no range check, so each row's group must
  // have an entry there. The result is escaped and ready for a cell.
  std::string groupName(int g) const {
    return escapeMarkup(trimmedLabel(labels_.groupLabels[static_cast<size_t>(g)]));
  }

  std::string rowName(const GroupTestRow& row) const {
    // Answered before any label is looked up, as the equality test concerns all groups and not
    // one.
    if (row.test == GroupTestKind::Equality) return "all groups equal";
    if (row.test == GroupTestKind::Difference) {
      return groupName(row.group) + " &#8722; " + groupName(row.otherGroup);
    }
    return groupName(row.group);
  }

  // Shared by the profile, difference and type count tables. `firstColumn` and `cls` go into the
  // markup unescaped, so they must be plain literals.
  std::string table(std::initializer_list<GroupTestKind> kinds, const char* firstColumn,
                    const char* cls) const {
    std::vector<const GroupTestRow*> shown;
    bool notes = false;
    bool leftOut = false;
    for (const GroupTestRow& row : rows_) {
      // With the rows in the outer loop, the table keeps their order even when two kinds are asked
      // for. A kind listed twice would show its rows twice.
      for (const GroupTestKind kind : kinds) {
        if (row.test == kind) shown.push_back(&row);
      }
    }
    // Both flags must be known before the head is written, because head and body have to agree on
    // the optional columns.
    for (const GroupTestRow* row : shown) {
      notes = notes || !row->note.empty();
      leftOut = leftOut || !row->leftOut.empty();
    }
    // The headings must stay in the order in which the loop below adds the cells: persons,
    // chi-square, df, p, adjusted p, then types left out, then note.
    std::string out = std::string("<table class=\"tests ") + cls +
                      "\">\n<thead><tr><th scope=\"col\">" + firstColumn + "</th>" +
                      head("Persons") + head("&#967;&#178;") + head("df") + head("p") +
                      head(adjustment_ == PAdjustment::holm ? "Holm p" : "BH q");
    if (leftOut) out += "<th scope=\"col\">Types left out (expected 0)</th>";
    if (notes) out += "<th scope=\"col\">Note</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const GroupTestRow* row : shown) {
      std::string persons = std::to_string(row->n);
      // A difference has two groups and shows both counts, such as 120 / 95, in the order of the
      // groups in its row name.
      if (row->test == GroupTestKind::Difference) persons += " / " + std::to_string(row->otherN);
      out += "<tr><th scope=\"row\">" + rowName(*row) + "</th>" + cell(persons);
      if (row->hasTest) {
        // pHolm holds the adjusted value under either adjustment; with Benjamini-Hochberg it is
        // the q-value, and only the heading differs.
        out += cell(statistic(row->chiSquare)) + cell(std::to_string(row->df)) +
               cell(pText(row->pValue)) + cell(pText(row->pHolm));
      } else {
        // Four blanks replace chi-square, df, p and the adjusted p, so the optional cells after
        // them keep their columns.
        out += cell("") + cell("") + cell("") + cell("");
      }
      if (leftOut) out += textCell(escapeMarkup(row->leftOut));
      if (notes) out += textCell(escapeMarkup(row->note));
      out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n";
  }

  // What the adjusted column holds.
  std::string adjustedNote() const {
    // Both texts are the start of a sentence that render() completes with the number of tests, so
    // neither may end in a full stop.
    return adjustment_ == PAdjustment::holm
               ? "Holm p adjusts the p-values"
               : "BH q holds the Benjamini-Hochberg q-values (the adjusted p-values that bound "
                 "the expected share of false findings) of the p-values";
  }

  const LabelTable& labels_;
  std::span<const GroupTestRow> rows_;
  // Only quoted in the notes; changing it does not change an adjusted value.
  int tests_ = 0;
  PAdjustment adjustment_;
};

}  // namespace

GroupTestsHtml groupTestsHtml(std::span<const GroupTestRow> rows, int testCount,
                              const LabelTable& labels, PAdjustment adjustment) {
  return Tables(rows, testCount, labels, adjustment).render();
}
