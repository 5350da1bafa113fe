// The web page of the report: its frame and stylesheet, the run summary, and the tables and
// charts of every categorization.
#include "outputs/html_report_writer.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/contingency_tables.h"
#include "conditional/category_counts.h"
#include "conditional/mean_deviation.h"
#include "outputs/svg_charts.h"
#include "recordio/layout.h"

namespace {

// Renders the analysis results as one HTML page built up in strings. Each call of onCategorization
// bundles its outcome with the labels and booklets into a Section, hands that to the table
// builders, and appends a link to contents_ and the finished HTML to sections_. A later call of
// page wraps what those two strings hold by then in the head, the run summary and the footer, so
// categorizations must be delivered before it and appear in the order of delivery. Groups and
// categories count from 1 in the tallies and labels, while the vectors handed to the charts count
// from 0.
constexpr std::string_view monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Goes unchanged into the style element of the page, so the class names here have to agree with
// those the builders below write, such as num, total, expected and matrices. The print rules drop
// the navigation, start each categorization on a new page and let wide tables overflow, since
// paper cannot scroll.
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

// Strips trailing blanks only; leading ones stay. A text of nothing but blanks has no last
// character to find and gives an empty string, which onCategorization relies on to leave out the
// colon when a categorization has no label.
std::string trimmedText(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// Trims first and escapes second, so the result can go straight into element text or an attribute
// value. Escaping it a second time would turn the ampersands of its own references into text.
std::string esc(std::string_view text) { return escapeMarkup(trimmedText(text)); }

// Counterpart of trimmedText for right-aligned numbers, where the padding stands in front.
std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

// Numbers as the report writes them, without the field's padding.
std::string fixed(double value, int decimals) {
  // The field of 60 positions leaves room for values too wide for the report's own fields; the
  // positions left over are trimmed off again.
  return trimBlanks(recordio::formatFixed(value, 60, decimals));
}
std::string exponent(double value) { return trimBlanks(recordio::formatExponent(value, 20, 5)); }
std::string integer(long long value) { return std::to_string(value); }

// Inserts its text as it stands, which suits the output of fixed, exponent and integer. The
// heading helpers below take user texts and escape them.
std::string num(const std::string& text) { return "<td class=\"num\">" + text + "</td>"; }
std::string head(std::string_view text) { return "<th scope=\"col\">" + esc(text) + "</th>"; }
std::string headNum(std::string_view text) {
  return "<th scope=\"col\" class=\"num\">" + esc(text) + "</th>";
}
// The extra text is copied directly behind the scope attribute, so it has to bring its own leading
// blank, as the rowspan in contingencyTables does.
std::string rowHead(std::string_view text, std::string_view extra = {}) {
  return "<th scope=\"row\"" + std::string(extra) + ">" + esc(text) + "</th>";
}

// Expects complete cells, already wrapped and escaped by the helpers above, and only joins them.
// An empty cls leaves the class attribute out.
std::string row(std::initializer_list<std::string> cells, std::string_view cls = {}) {
  std::string out = cls.empty() ? "<tr>" : "<tr class=\"" + std::string(cls) + "\">";
  for (const std::string& c : cells) out += c;
  return out + "</tr>\n";
}

// Neither name nor value is escaped here: callers escape file names themselves, which lets the
// record layout row pass a code element inside its value.
std::string fieldRow(std::string_view name, const std::string& value) {
  return "<tr><th scope=\"row\">" + std::string(name) + "</th><td>" + value + "</td></tr>\n";
}

// Everything a categorization's section reads.
struct Section {
  // A Section refers to the outcome, the tables and the label arrays without owning them, so it
  // must not be kept beyond the onCategorization call that builds it.
  const CategorizationOutcome& outcome;
  const LabelTable& labels;
  const BookletTable& booklets;
  int k;
  int ncat;
  std::span<const GroupTally> tallies;          // [1..G]
  std::span<const std::string> categoryLabels;  // [1..ncat]
  // Slot 0 of the tallies is not a group: a span of 3 entries means groups 1 and 2.
  int groupCount() const { return static_cast<int>(tallies.size()) - 1; }
  const std::string& groupLabel(int g) const { return labels.groupLabels[g]; }
};

std::string dispositionTable(const Section& s) {
  std::string out = "<h3>Disposition of the records</h3>\n<table class=\"dispositions\">\n<thead>";
  out += row({head("Group"), headNum("In the analyses"), headNum("Extreme score"),
              headNum("Too many missings"), headNum("Not applicable"), headNum("Total")});
  out += "</thead>\n<tbody>\n";
  // Column sums for the total row, in the order of the counts array below; that order also has to
  // match the headings above.
  long long sums[4] = {0, 0, 0, 0};
  for (int g = 1; g <= s.groupCount(); ++g) {
    const GroupTally& t = s.tallies[g];
    const long long counts[4] = {t.inAnalyses, t.extremeScore, t.tooManyMissings, t.notApplicable};
    std::string cells = rowHead(s.groupLabel(g));
    for (int c = 0; c < 4; ++c) {
      cells += num(integer(counts[c]));
      sums[c] += counts[c];
    }
    // The row total is computed from the four cells just written, so every row adds up by
    // construction.
    cells += num(integer(counts[0] + counts[1] + counts[2] + counts[3]));
    out += "<tr>" + cells + "</tr>\n";
  }
  std::string cells = rowHead("Total");
  for (const long long sum : sums) cells += num(integer(sum));
  cells += num(integer(sums[0] + sums[1] + sums[2] + sums[3]));
  out += "<tr class=\"total\">" + cells + "</tr>\n</tbody>\n</table>\n";
  return out;
}

std::string itemsPerCategoryTable(const Section& s) {
  std::string out = "<h3>Number of items per category</h3>\n<table class=\"items\">\n<thead><tr>";
  out += head("Booklet");
  for (int j = 1; j <= s.ncat; ++j) out += headNum(s.categoryLabels[j]);
  out += headNum("code zero") + headNum("Total") + "</tr></thead>\n<tbody>\n";
  bool anyMarked = false;
  // Builds the cells of one booklet: the categories from 1, then code zero, then the total. The
  // total loop starts at 0, so items coded zero count in it although their column comes last.
  const auto countCells = [&](int b) {
    std::string cells;
    int total = 0;
    for (int j = 0; j <= s.ncat; ++j) total += s.booklets.itemsPerCategory(b, j, s.k);
    for (int j = 1; j <= s.ncat; ++j) cells += num(integer(s.booklets.itemsPerCategory(b, j, s.k)));
    cells += num(integer(s.booklets.itemsPerCategory(b, 0, s.k)));
    return cells + num(integer(total));
  };
  for (int b = 1; b <= s.booklets.bookletCount; ++b) {
    // The marks are optional: the pointer may be null and the vector may be shorter than the
    // booklet list. Both checks must come before the indexing, and a booklet without an entry
    // stays unmarked.
    const bool marked = s.outcome.lacksCategory != nullptr &&
                        b < static_cast<int>(s.outcome.lacksCategory->size()) &&
                        (*s.outcome.lacksCategory)[b];
    anyMarked = anyMarked || marked;
    out += "<tr>" + rowHead(integer(b) + (marked ? " *" : "")) + countCells(b) + "</tr>\n";
  }
  // The last row is not summed from the rows above but read from entry 0 of the booklet table,
  // which stands for all items. An item that occurs in several booklets could otherwise be counted
  // more than once.
  out +=
      "<tr class=\"total\">" + rowHead("all items") + countCells(0) + "</tr>\n</tbody>\n</table>\n";
  // The footnote appears only if at least one row carries the asterisk it explains.
  if (anyMarked) {
    out +=
        "<p class=\"note\">* The booklet has no item in some category: its records are not "
        "applicable.</p>\n";
  }
  return out;
}

std::string contingencyTables(const Section& s, const std::string& chartId) {
  const int types = profileTypeCount(s.ncat);
  // The types are numbered with the non-trivial ones in 1 to half and the trivial ones in half + 1
  // to types. With 12 types, half is 6 and the two tables start at types 1 and 7.
  const int half = types / 2;
  const std::array<std::string, 7> typeLabels = buildTypeLabels(s.ncat, s.categoryLabels);
  std::string out = "<h3>Contingency tables</h3>\n";
  // The non-trivial and the trivial types in tables of their own, so that three categories
  // still fit the width of a page.
  for (const int first : {1, half + 1}) {
    out += "<div class=\"scroll\"><table class=\"types\">\n<caption>" +
           std::string(first == 1 ? "Non-trivial" : "Trivial") +
           " profiles</caption>\n<thead><tr>" + head("Group") + "<td></td>";
    // Both halves share one set of labels, so the label index starts again at 1 in the second
    // table: with half equal to 6, type 7 gets label 7 - 7 + 1 = 1.
    for (int t = first; t < first + half; ++t) out += headNum(typeLabels[t - first + 1]);
    out += "</tr></thead>\n<tbody>\n";
    for (int g = 1; g <= s.groupCount(); ++g) {
      const GroupTally& tally = s.tallies[g];
      // The group heading spans two rows, so the expected row that follows must not bring a
      // heading cell of its own, or its numbers would shift one column to the right.
      out += "<tr>" + rowHead(s.groupLabel(g), " rowspan=\"2\"") + "<td>observed</td>";
      for (int t = first; t < first + half; ++t) out += num(integer(tally.typeCount[t]));
      out += "</tr>\n<tr class=\"expected\"><td>expected</td>";
      // Expected counts are fractional and get two decimals, unlike the whole observed counts
      // above them.
      for (int t = first; t < first + half; ++t) out += num(fixed(tally.expectedTypeCount[t], 2));
      out += "</tr>\n";
    }
    out += "</tbody>\n</table></div>\n";
  }
  // The chart takes all types of a group in one run, non-trivial before trivial, where the tables
  // split them. Type t ends up at position t - 1 of the vectors.
  std::vector<TypeCountSeries> series;
  for (int g = 1; g <= s.groupCount(); ++g) {
    const GroupTally& tally = s.tallies[g];
    TypeCountSeries counts;
    counts.label = trimmedText(s.groupLabel(g));
    for (int t = 1; t <= types; ++t) {
      counts.observed.push_back(tally.typeCount[t]);
      counts.expected.push_back(tally.expectedTypeCount[t]);
    }
    series.push_back(std::move(counts));
  }

  std::vector<std::string> chartLabels;
  // Repeats the labels for the trivial half. With 12 types, t = 0 and t = 6 both give label 1, and
  // t = 11 gives label 6.
  for (int t = 0; t < types; ++t) chartLabels.push_back(typeLabels[t % half + 1]);
  const std::string title =
      "Observed and expected numbers of persons per profile type, "
      "categorization " +
      integer(s.k);
  out += "<figure>\n" + typeCountChart(chartId, title, chartLabels, half, series) +
         "\n<figcaption>Observed (bars, with their counts) and expected (diamonds) numbers of "
         "persons of each profile type, per group. A type is named after the category that "
         "alone lies above its expectation (+) or alone does not (&#8722;); hatched bars are "
         "the trivial profiles.</figcaption>\n</figure>\n";
  return out;
}

std::string meanDeviationSection(const Section& s, const std::string& chartId) {
  const int groups = s.groupCount();
  // One slot more than there are groups, so that the group number is the index; slot 0 is never
  // filled or shown. The table, the chart and the matrices all read these profiles, so each is
  // computed once.
  std::vector<MeanDeviationProfile> profiles(static_cast<size_t>(groups) + 1);
  for (int g = 1; g <= groups; ++g) profiles[g] = meanDeviationProfile(s.tallies[g], s.ncat);

  std::string out = "<h3>Mean deviation profiles</h3>\n<table class=\"profiles\">\n<thead><tr>";
  out += head("Group");
  for (int j = 1; j <= s.ncat; ++j) out += headNum(s.categoryLabels[j]);
  // Only two categories get these two columns. The same condition guards the cells below, and the
  // two have to change together to keep headings and numbers aligned.
  if (s.ncat == 2) out += headNum("Standard error") + headNum("z");
  out += "</tr></thead>\n<tbody>\n";
  for (int g = 1; g <= groups; ++g) {
    const MeanDeviationProfile& p = profiles[g];
    std::string cells = rowHead(s.groupLabel(g));
    for (int j = 1; j <= s.ncat; ++j) cells += num(fixed(p.meanDeviation[j], 4));
    if (s.ncat == 2) cells += num(fixed(p.standardError, 4)) + num(fixed(p.z, 4));
    out += "<tr>" + cells + "</tr>\n";
  }
  // The comparison row needs exactly two groups and two categories; its four numbers fill the two
  // category columns, the standard error and z.
  if (s.ncat == 2 && groups == 2) {
    const MeanDeviationProfile& a = profiles[1];
    const MeanDeviationProfile& b = profiles[2];
    const double d1 = a.meanDeviation[1] - b.meanDeviation[1];
    const double d2 = a.meanDeviation[2] - b.meanDeviation[2];
    // The variance of a difference between independent means is the sum of their variances.
    // Variances of 0.0009 and 0.0016 give a standard error of 0.05, so a difference d1 of 0.10 has
    // z = 2. Only category 1 enters the test.
    const double se = std::sqrt(a.meanCovariance[1] + b.meanCovariance[1]);
    out += "<tr class=\"total\">" + rowHead("Difference") + num(fixed(d1, 4)) + num(fixed(d2, 4)) +
           num(fixed(se, 4)) + num(fixed(d1 / se, 4)) + "</tr>\n";
  }
  out += "</tbody>\n</table>\n";

  std::vector<ProfileSeries> series;
  std::vector<std::string> categories;
  // Moves the labels from positions 1 to ncat down to 0 to ncat - 1, the order in which the means
  // and standard errors are pushed below.
  for (int j = 1; j <= s.ncat; ++j) categories.push_back(s.categoryLabels[j]);
  for (int g = 1; g <= groups; ++g) {
    const MeanDeviationProfile& p = profiles[g];
    ProfileSeries line;
    line.label = trimmedText(s.groupLabel(g));
    for (int j = 1; j <= s.ncat; ++j) {
      line.means.push_back(p.meanDeviation[j]);
      // Category 1 of two categories has the report's standard error; every category has the
      // square root of its diagonal entry of the covariance matrix of the means.
      line.standardErrors.push_back(
          s.ncat == 2 && j == 1 ? p.standardError : std::sqrt(p.meanCovariance[pairIndex(j, j)]));
    }
    series.push_back(std::move(line));
  }
  const std::string title = "Mean deviation profiles of the groups, categorization " + integer(s.k);
  out +=
      "<figure>\n" + profileChart(chartId, title, categories, series) +
      "\n<figcaption>Mean deviation (observed minus expected score) of every group in every "
      "category. The error bars reach 1.96 standard errors of the mean to either side.</figcaption>"
      "\n</figure>\n";

  // With two categories the table above already shows the standard error, so the full matrices
  // follow only from three categories on.
  if (s.ncat >= 3) {
    out += "<h3>Variances and covariances of the means</h3>\n<div class=\"matrices\">\n";
    for (int g = 1; g <= groups; ++g) {
      out += "<table class=\"matrix\"><caption>" + esc(s.groupLabel(g)) +
             "</caption>\n<thead><tr>" + "<td></td>";
      for (int j = 1; j <= s.ncat; ++j) out += headNum(s.categoryLabels[j]);
      out += "</tr></thead>\n<tbody>\n";
      for (int a = 1; a <= s.ncat; ++a) {
        std::string cells = rowHead(s.categoryLabels[a]);
        // Writes the full square, not just one triangle; pairIndex maps the row and column to the
        // entry of the stored covariances.
        for (int b = 1; b <= s.ncat; ++b) {
          cells += num(exponent(profiles[g].meanCovariance[pairIndex(a, b)]));
        }
        out += "<tr>" + cells + "</tr>\n";
      }
      out += "</tbody>\n</table>\n";
    }
    out += "</div>\n";
  }
  return out;
}

}  // namespace

HtmlReportWriter::HtmlReportWriter(const JobSettings& settings, const LabelTable& labels,
                                   const BookletTable& booklets)
    : settings_(settings), labels_(labels), booklets_(booklets) {}

void HtmlReportWriter::onCategorization(const CategorizationOutcome& outcome) {
  const Section s{outcome,
                  labels_,
                  booklets_,
                  outcome.categorization,
                  outcome.ncat,
                  outcome.tallies,
                  outcome.categoryLabels};
  // The link in the contents and the section have to use this same id, or the entry would lead
  // nowhere. The categorization number keeps it unique within the page.
  const std::string id = "categorization-" + integer(s.k);
  // Already trimmed and escaped, so it can be inserted twice below as it is; a blank label comes
  // out empty and drops the colon with it.
  const std::string label = esc(labels_.categorizationLabels[s.k]);
  contents_ += "<li><a href=\"#" + id + "\">Categorization " + integer(s.k) +
               (label.empty() ? "" : ": " + label) + "</a></li>\n";

  // Just a shorter name for the member: everything below appends directly to the stored sections.
  std::string& out = sections_;
  out += "<section class=\"categorization\" id=\"" + id + "\">\n<h2>Categorization " +
         integer(s.k) + (label.empty() ? "" : ": " + label) + "</h2>\n";
  out += "<table class=\"categories\">\n<thead>" + row({headNum("Category"), head("Label")}) +
         "</thead>\n<tbody>\n";
  for (int j = 1; j <= s.ncat; ++j) {
    out += row({num(integer(j)), "<td>" + esc(s.categoryLabels[j]) + "</td>"});
  }
  out += "</tbody>\n</table>\n";
  out += dispositionTable(s);
  out += itemsPerCategoryTable(s);
  // Without profile types there is nothing to tabulate or chart, so the contingency part is left
  // out. The prefixes types and profile keep the two chart ids of a categorization apart from each
  // other and from the section's id.
  if (outcome.profileTypeCount > 0) out += contingencyTables(s, "types-" + integer(s.k));
  out += meanDeviationSection(s, "profile-" + integer(s.k));
  out += "</section>\n";
}

// Changes no member, so it can be called repeatedly, and each call shows the categorizations
// received up to then.
std::string HtmlReportWriter::page(const DataPassCounts& counts, float elapsedSeconds,
                                   const CalendarTime& date) const {
  const JobSettings& s = settings_;
  const std::string reportName = esc(s.reportFileName);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Profile analysis: " +
      reportName + "</title>\n<style>" + std::string(styleSheet) +
      "</style>\n</head>\n<body>\n<header>\n"
      "<h1>Profile analysis</h1>\n<p class=\"file\">Report file " +
      reportName + "</p>\n</header>\n";
  out += "<nav>\n<h2>Contents</h2>\n<ol>\n<li><a href=\"#summary\">Run summary</a></li>\n" +
         contents_ + "</ol>\n</nav>\n";

  out +=
      "<section id=\"summary\">\n<h2>Run summary</h2>\n<table class=\"files\">\n"
      "<caption>Input files</caption>\n<tbody>\n";
  out += fieldRow("Job definition file", esc(s.jobFileName));
  out += fieldRow("Label file", esc(s.labelFileName));
  out += fieldRow("Item and category file", esc(s.itemFileName));
  out += fieldRow("Booklet definition file", esc(s.bookletFileName));
  out += fieldRow("Data file", esc(s.dataFileName));
  out += "</tbody>\n</table>\n<table class=\"counts\">\n<caption>Records</caption>\n<tbody>\n";
  const auto countRow = [](std::string_view name, long long value) {
    return "<tr><th scope=\"row\">" + std::string(name) + "</th>" + num(integer(value)) + "</tr>\n";
  };
  out += countRow("Records with booklet number out of range", counts.bookletOutOfRangeCount);
  out += countRow("Records with group number out of range", counts.groupOutOfRangeCount);
  out += countRow("Number of valid records", counts.validRecordCount);
  out += countRow("Total number of records", counts.totalRecordCount);
  out +=
      "</tbody>\n</table>\n<table class=\"settings\">\n<caption>Set by the "
      "user</caption>\n<tbody>\n";
  out += fieldRow("MAXEXCL", integer(s.MAXEXCL));
  out += fieldRow("MINSC", integer(s.MINSC));
  std::string codes;
  // The bound is the smaller of the given count and the capacity of the code array, so a count
  // beyond the array is never used as an index.
  for (int c = 0; c < std::min<int>(s.exclusionCodeCount, maxExclusionCodes); ++c) {
    if (c > 0) codes += ' ';
    codes += integer(s.exclusionCodes[static_cast<size_t>(c)]);
  }
  out += fieldRow("Responses coded as not-administered", codes.empty() ? "none" : codes);
  // The settings carry either a format text or layout numbers, and formatGiven decides which is
  // shown. The format comes from the user and is escaped before it goes inside the code element.
  if (s.formatGiven) {
    out += fieldRow("Record layout", "FORTRAN format <code>" + esc(s.recordFormat) + "</code>");
  } else {
    std::string numbers;
    for (const int16 n : s.layoutNumbers) {
      if (!numbers.empty()) numbers += ' ';
      numbers += integer(n);
    }
    out += fieldRow("Record layout", "a sequence of 6 numbers: " + numbers);
  }
  out += "</tbody>\n</table>\n";
  // Tests the value as it was given: a MINSC of 0 is listed as 0 in the table above, and this
  // warning tells that 1 was used.
  if (s.MINSC < 1) {
    out +=
        "<p class=\"warning\">Warning: the variable MINSC is out of range and has been set "
        "to 1.</p>\n";
  }
  // A limit on excluded items has no effect when no response code marks an item as excluded.
  if (s.MAXEXCL > 0 && s.exclusionCodeCount == 0) {
    out +=
        "<p class=\"warning\">Warning: no codes for exclusion of item responses were "
        "provided. No records can be excluded.</p>\n";
  }
  out += "</section>\n";

  out += sections_;

  // A month outside 1 to 12 falls back to January, which keeps the offset below inside the name
  // string. Month 3 gives offset 6 and so the three letters Mar.
  const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  // Day and time parts are written without leading zeros, so five minutes and seven seconds past
  // nine reads 9:5:7.
  out += "<footer>\n<p>Total computation time = " + fixed(elapsedSeconds, 2) +
         " seconds.</p>\n<p>File creation date: " +
         std::string(monthNames.substr(static_cast<size_t>(3 * (month - 1)), 3)) + " " +
         integer(date.day) + " " + integer(date.year) + " at " + integer(date.hour) + ":" +
         integer(date.minute) + ":" + integer(date.second) + "</p>\n</footer>\n</body>\n</html>\n";
  return out;
}
