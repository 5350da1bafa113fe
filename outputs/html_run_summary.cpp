// The web page's run summary: input files, record counts, settings and their warnings.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "datapass/data_pass_warnings.h"
#include "outputs/data_pass_section.h"
#include "outputs/html_markup.h"
#include "outputs/html_page.h"
#include "outputs/markup_escape.h"

namespace html {
namespace {

std::string countRow(std::string_view name, long long value) {
  return "<tr><th scope=\"row\">" + std::string(name) + "</th>" + num(integer(value)) + "</tr>\n";
}

// Lists the codes separated by spaces, such as "7 8 9", or "none" when the count is zero or
// negative. The minimum keeps the loop within maxExclusionCodes even if the count in the settings
// is larger.
std::string exclusionCodes(const JobSettings& s) {
  std::string codes;
  for (int c = 0; c < std::min<int>(s.exclusionCodeCount, maxExclusionCodes); ++c) {
    if (c > 0) codes += ' ';
    codes += integer(s.exclusionCodes[static_cast<size_t>(c)]);
  }
  return codes.empty() ? "none" : codes;
}

// Returns HTML rather than plain text: the format is escaped here and wrapped in a code element,
// so the caller must not escape the result again.
std::string recordLayout(const JobSettings& s) {
  if (s.formatGiven) return "FORTRAN format <code>" + escaped(s.recordFormat) + "</code>";
  std::string numbers;
  for (const int16 n : s.layoutNumbers) {
    if (!numbers.empty()) numbers += ' ';
    numbers += integer(n);
  }
  return "a sequence of 6 numbers: " + numbers;
}

// Joins what and where with a space and escapes them together. An empty span gives an empty
// string, so no markup is left behind when there are no warnings.
std::string warningParagraphs(std::span<const JobWarning> warnings) {
  std::string out;
  for (const JobWarning& warning : warnings) {
    out += "<p class=\"warning\">Warning: " + escapeMarkup(warning.what + " " + warning.where) +
           "</p>\n";
  }
  return out;
}

// The shortest decimal form that reads back as the same double: the value as it was read.
std::string shortestNumber(double value) {
  // The longest shortest form of a double takes 24 characters, as in -1.7976931348623157e+308, so
  // 32 are enough. to_chars writes no terminating zero, hence the string is built from the end
  // pointer. A value of 1.0 comes out as "1".
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace

std::string runSummary(const JobSettings& s, const DataPassCounts& counts,
                       std::span<const JobWarning> laterWarnings) {
  std::string out =
      "<section id=\"summary\">\n<h2>Run summary</h2>\n<table class=\"files\">\n"
      "<caption>Input files</caption>\n<tbody>\n";
  out += fieldRow("Job definition file", escaped(s.jobFileName));
  out += fieldRow("Label file", escaped(s.labelFileName));
  out += fieldRow("Item and category file", escaped(s.itemFileName));
  out += fieldRow("Booklet definition file", escaped(s.bookletFileName));
  out += fieldRow("Data file", escaped(s.dataFileName));
  out += "</tbody>\n</table>\n";
  out += warningParagraphs(jobFileWarnings(s));
  // Line 1 as read, so that a slip in it (a decimal comma, a value too many) can be seen.
  out += "<table class=\"settings\">\n<caption>Job definition, line 1</caption>\n<tbody>\n";
  out += fieldRow("Booklets", integer(s.bookletCount));
  out += fieldRow("Items", integer(s.itemCount));
  out += fieldRow("Categorizations", integer(s.categorizationCount));
  out += fieldRow("Model code", integer(s.modelCode));
  out += fieldRow("Record layout code", integer(s.recordLayoutCode));
  out += fieldRow("Discrimination scale", shortestNumber(s.discriminationScale));
  out += "</tbody>\n</table>\n<table class=\"counts\">\n<caption>Records</caption>\n<tbody>\n";
  out += countRow("Records with booklet number out of range", counts.bookletOutOfRangeCount);
  out += countRow("Records with group number out of range", counts.groupOutOfRangeCount);
  out += countRow("Number of valid records", counts.validRecordCount);
  out += countRow("Total number of records", counts.totalRecordCount);
  out += "</tbody>\n</table>\n";
  out += warningParagraphs(recordCountWarnings(s, counts));
  out += warningParagraphs(laterWarnings);
  out +=
      "<table class=\"settings\">\n<caption>Set by the "
      "user</caption>\n<tbody>\n";
  out += fieldRow("MAXEXCL", integer(s.MAXEXCL));
  out += fieldRow("MINSC", integer(s.MINSC));
  out += fieldRow("Responses coded as not-administered", exclusionCodes(s));
  out += fieldRow("Record layout", recordLayout(s));
  out += "</tbody>\n</table>\n";
  // The settings are const here, so the MINSC row above shows the value as they hold it, for
  // instance 0, and this paragraph explains it.
  if (s.MINSC < 1) {
    out +=
        "<p class=\"warning\">Warning: the variable MINSC is out of range and has been set "
        "to 1.</p>\n";
  }
  // Warns only when exclusion was asked for: with MAXEXCL at 0 an empty code list needs no remark,
  // and the row above simply reads "none".
  if (s.MAXEXCL > 0 && s.exclusionCodeCount == 0) {
    out +=
        "<p class=\"warning\">Warning: no codes for exclusion of item responses were "
        "provided. No records can be excluded.</p>\n";
  }
  // Comes before the closing tag, so the data pass details stay inside the summary section.
  out += dataPassSection(counts);
  return out + "</section>\n";
}

}  // namespace html
