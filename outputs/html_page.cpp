// The web page's frame: head and stylesheet, table of contents, and the closing facts.
#include "outputs/html_page.h"

#include <string>
#include <string_view>

#include "outputs/html_markup.h"

namespace html {
namespace {

// Assembles the complete web page as one string: head with the stylesheet inside it, title, table
// of contents, run summary, the categorizations' sections and the footer. page() gets the contents
// and sections as finished markup and inserts them unchanged, while it escapes the report name
// itself. The month names are packed three letters each, so a month's name is found by its
// position.
constexpr std::string_view monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

// A raw string goes into the page exactly as written, so a C++ comment inside it would become part
// of the style sheet, and a closing parenthesis followed by a double quote would end it early. The
// class names must match those that the table and chart code writes.
constexpr std::string_view styleSheet = R"(
body { font-family: system-ui, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  color: #111; background: #fff; max-width: 1180px; margin: 1.5rem auto; padding: 0 1rem;
  line-height: 1.4; }
h1 { font-size: 1.7rem; margin-bottom: .2rem; }
h2 { font-size: 1.35rem; border-bottom: 2px solid #333; margin-top: 2.6rem; }
h3 { font-size: 1.1rem; margin: 1.6rem 0 .4rem; }
p.file { margin-top: 0; color: #333; }
nav ol { columns: 2; padding-left: 1.4rem; }
table { border-collapse: collapse; margin: .4rem 0 1rem; font-variant-numeric: tabular-nums; }
caption { text-align: left; font-weight: 600; padding: .2rem 0; }
th, td { border: 1px solid #aaa; padding: .2rem .55rem; vertical-align: top; }
thead th, tbody th { background: #eee; text-align: left; font-weight: 600; }
td.num, th.num { text-align: right; white-space: nowrap; }
tr.total > * { font-weight: 700; border-top: 2px solid #333; }
tr.expected > td { color: #333; font-style: italic; }
.scroll { overflow-x: auto; }
.matrices { display: flex; flex-wrap: wrap; gap: 0 2rem; }
.warning { font-weight: 700; border-left: 4px solid #D55E00; padding-left: .5rem; }
.note { font-size: .9rem; color: #333; }
figure { margin: .6rem 0 1.4rem; }
figcaption { font-size: .9rem; color: #333; max-width: 760px; }
svg.chart { display: block; max-width: 100%; height: auto; font-size: 12px; }
svg.chart text { fill: #111; }
svg.chart .tick, svg.chart .type-label { font-size: 11px; }
svg.chart .count { font-size: 10px; }
svg.chart .panel-title { font-weight: 700; font-size: 13px; }
svg.chart .half, svg.chart .note { font-style: italic; }
footer { margin-top: 3rem; border-top: 1px solid #aaa; padding-top: .5rem; }
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 10pt; }
  nav { display: none; }
  section.categorization { break-before: page; }
  h2, h3 { break-after: avoid; }
  table, figure, .matrices > table { break-inside: avoid; }
  .scroll { overflow: visible; }
  thead th, tbody th, svg.chart { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  a { color: inherit; text-decoration: none; }
}
)";

std::string footer(float elapsedSeconds, const CalendarTime& date) {
  // A month outside 1 to 12 is shown as January. This keeps the position below within the 36
  // letters: month 5 starts at 12 and gives May, month 12 starts at 33 and gives Dec. An unchecked
  // 0 would give -3, which turns into a huge size_t and makes substr throw.
  const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  return "<footer>\n<p>Total computation time = " + fixed(elapsedSeconds, 2) +
         " seconds.</p>\n<p>File creation date: " +
         std::string(monthNames.substr(static_cast<size_t>(3 * (month - 1)), 3)) + " " +
         integer(date.day) + " " + integer(date.year) + " at " + integer(date.hour) + ":" +
         integer(date.minute) + ":" + integer(date.second) + "</p>\n</footer>\n";
}

}  // namespace

// `contents` must be list items, as they land inside an open ordered list, and `sections` must be
// complete elements for the body.
std::string page(const JobSettings& settings, std::string_view contents, std::string_view sections,
                 const DataPassCounts& counts, float elapsedSeconds, const CalendarTime& date,
                 std::span<const JobWarning> laterWarnings) {
  // Escaped once here and used twice, in the title and under the main heading.
  const std::string reportName = escaped(settings.reportFileName);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Profile analysis: " +
      reportName + "</title>\n<style>" + std::string(styleSheet) +
      "</style>\n</head>\n<body>\n<header>\n"
      "<h1>Profile analysis</h1>\n<p class=\"file\">Report file " +
      reportName + "</p>\n</header>\n";
  // The first entry is fixed and leads to the run summary; it works only while the element that
  // runSummary writes carries the id "summary".
  out += "<nav>\n<h2>Contents</h2>\n<ol>\n<li><a href=\"#summary\">Run summary</a></li>\n" +
         std::string(contents) + "</ol>\n</nav>\n";
  // The later warnings are shown only here, so analysis must have finished collecting them before
  // the page is built.
  out += runSummary(settings, counts, laterWarnings);
  out += sections;
  // The footer goes inside the body, after the last section, and the tags opened at the start are
  // closed here.
  return out + footer(elapsedSeconds, date) + "</body>\n</html>\n";
}

}  // namespace html
