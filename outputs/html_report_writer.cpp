// The web page of the report, one categorization's section at a time as the analysis hands
// them over, and the whole page at the end.
#include "outputs/html_report_writer.h"

#include <string>

#include "outputs/html_group_tests.h"
#include "outputs/html_markup.h"
#include "outputs/html_page.h"
#include "outputs/html_sections.h"

HtmlReportWriter::HtmlReportWriter(const JobSettings& settings, const LabelTable& labels)
    : settings_(settings), labels_(labels) {}

void HtmlReportWriter::onCategorization(const CategorizationOutcome& outcome) {
  using html::integer;
  const int j = outcome.categorization;
  const ReportTables& tables = *outcome.tables;
  const std::string id = "categorization-" + integer(j);
  const std::string label = html::escaped(labels_.categorizationLabels[j]);
  const std::string heading = "Categorization " + integer(j) + (label.empty() ? "" : ": " + label);
  contents_ += "<li><a href=\"#" + id + "\">" + heading + "</a></li>\n";

  std::string& out = sections_;
  out += "<section class=\"categorization\" id=\"" + id + "\">\n<h2>" + heading + "</h2>\n";
  out += "<table class=\"categories\">\n<thead>" +
         html::row({html::headNum("Category"), html::head("Label")}) + "</thead>\n<tbody>\n";
  for (int k = 1; k <= outcome.ncat; ++k) {
    out += html::row(
        {html::num(integer(k)), "<td>" + html::escaped(outcome.categoryLabels[k]) + "</td>"});
  }
  out += "</tbody>\n</table>\n";
  out += html::dispositionTable(tables.dispositions);
  out += html::itemsPerCategoryTable(tables.itemsPerCategory);
  const GroupTestsHtml tests = groupTestsHtml(outcome, labels_);
  if (outcome.profileTypeCount > 0) {
    out += html::contingencyTables(tables.contingency, j, "types-" + integer(j)) + tests.typeCounts;
  }
  out += html::meanDeviationSection(outcome, labels_.groupLabels, "profile-" + integer(j)) +
         tests.profiles;
  out += "</section>\n";
}

std::string HtmlReportWriter::page(const DataPassCounts& counts, float elapsedSeconds,
                                   const CalendarTime& date) const {
  return html::page(settings_, contents_, sections_, counts, elapsedSeconds, date);
}
