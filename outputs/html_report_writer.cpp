// The web page of the report, one categorization's section at a time as the analysis hands
// them over, and the whole page at the end.
#include "outputs/html_report_writer.h"

#include <string>
#include <utility>
#include <vector>

#include "outputs/html_group_tests.h"
#include "outputs/html_item_deviations.h"
#include "outputs/html_markup.h"
#include "outputs/html_page.h"
#include "outputs/html_sections.h"

// Gathers HTML fragments while the analysis reports its categorizations and joins them into a page
// at the end. onCategorization renders at once what depends on one outcome alone, and stores it as
// a Section together with the unadjusted test rows. page() then adjusts the rows of all stored
// sections together, renders the tests from them and slots these between the stored fragments. The
// entries in contents_ and the elements of sections_ grow in the same call order, so the contents
// list matches the page. page() works on copies of the rows and changes no member.
HtmlReportWriter::HtmlReportWriter(const JobSettings& settings, const LabelTable& labels,
                                   PAdjustment adjustment)
    : settings_(settings), labels_(labels), adjustment_(adjustment) {}

void HtmlReportWriter::onCategorization(const CategorizationOutcome& outcome) {
  using html::integer;
  // The number j indexes the label table and also makes the ids unique: for j = 2 the section is
  // "categorization-2" and its charts start from "types-2", "profile-2" and "ability-2". The
  // contents link and the section must use the same id.
  const int j = outcome.categorization;
  const ReportTables& tables = *outcome.tables;
  const std::string id = "categorization-" + integer(j);
  const std::string label = html::escaped(labels_.categorizationLabels[j]);
  const std::string heading = "Categorization " + integer(j) + (label.empty() ? "" : ": " + label);
  contents_ += "<li><a href=\"#" + id + "\">" + heading + "</a></li>\n";

  Section section;
  // An alias for the first fragment of the local section, so it must not be used after the move
  // into sections_ below.
  std::string& out = section.beforeTypeTests;
  out += "<section class=\"categorization\" id=\"" + id + "\">\n<h2>" + heading + "</h2>\n";
  out += "<table class=\"categories\">\n<thead>" +
         html::row({html::headNum("Category"), html::head("Label")}) + "</thead>\n<tbody>\n";
  // Categories count from 1, so entry 0 of the labels is not shown.
  for (int k = 1; k <= outcome.ncat; ++k) {
    out += html::row(
        {html::num(integer(k)), "<td>" + html::escaped(outcome.categoryLabels[k]) + "</td>"});
  }
  out += "</tbody>\n</table>\n";
  out += html::dispositionTable(tables.dispositions);
  out += html::itemsPerCategoryTable(tables.itemsPerCategory);
  section.typeTests = outcome.profileTypeCount > 0;
  if (section.typeTests) {
    out += html::contingencyTables(tables.contingency, j, "types-" + integer(j));
  }
  section.beforeProfileTests =
      html::meanDeviationSection(outcome, labels_.groupLabels, "profile-" + integer(j));
  section.abilities = html::abilitySection(outcome, labels_.groupLabels, "ability-" + integer(j));
  section.tests = groupTestRows(outcome);
  // Copied, as page() needs the labels after this call, when only the Section is at hand.
  section.categoryLabels.assign(outcome.categoryLabels.begin(), outcome.categoryLabels.end());
  sections_.push_back(std::move(section));
}

std::string HtmlReportWriter::page(const DataPassCounts& counts, float elapsedSeconds,
                                   const CalendarTime& date,
                                   std::span<const JobWarning> laterWarnings) const {
  // One adjustment over the tests of every categorization, in their order, as the
  // --groups file makes it.
  std::vector<GroupTestRow> rows;
  // Rows are joined in section order, which the slicing below relies on to give each section its
  // own rows back.
  for (const Section& section : sections_) {
    rows.insert(rows.end(), section.tests.begin(), section.tests.end());
  }
  assignAdjusted(rows, adjustment_);
  // Counts the rows that hold a test over the whole page, not per section; each section's tables
  // get this same total.
  int testCount = 0;
  for (const GroupTestRow& row : rows) testCount += row.hasTest ? 1 : 0;

  std::string sections;
  size_t first = 0;
  for (const Section& section : sections_) {
    // Cuts out this section's rows without copying. With sections of 3 and 4 rows, the first slice
    // starts at 0 and the second at 3. The slices point into rows, so rows must not grow or shrink
    // inside this loop.
    const std::span<const GroupTestRow> adjusted(rows.data() + first, section.tests.size());
    first += section.tests.size();
    const GroupTestsHtml tests = groupTestsHtml(adjusted, testCount, labels_, adjustment_);
    sections += section.beforeTypeTests;
    if (section.typeTests) sections += tests.typeCounts + tests.personFit;
    // The closing tag here ends the section element that onCategorization opened in
    // beforeTypeTests.
    sections += section.beforeProfileTests + tests.profiles +
                itemDeviationTables(adjusted, section.categoryLabels, labels_, adjustment_) +
                section.abilities + "</section>\n";
  }
  return html::page(settings_, contents_, sections, counts, elapsedSeconds, date, laterWarnings);
}
