// Cells, headings and rows of the web page's tables.
#include "outputs/html_markup.h"

#include "outputs/markup_escape.h"
#include "recordio/layout.h"

namespace html {
namespace {

// Makes the small strings from which the web page's tables are put together. Text takes one of two
// ways: the heading functions trim and escape what they get, while num, row and fieldRow insert it
// unchanged and expect finished markup. Passing text that is already escaped to a heading function
// would escape it twice.
std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

}  // namespace

// Only blanks at the end go; those in front stay. Text of blanks alone finds no last character and
// gives an empty string.
std::string trimmedText(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string escaped(std::string_view text) { return escapeMarkup(trimmedText(text)); }

// The wide field leaves room for large values, and the blanks that pad it in front are cut off
// again.
std::string fixed(double value, int decimals) {
  return trimBlanks(recordio::formatFixed(value, 60, decimals));
}
std::string exponent(double value) { return trimBlanks(recordio::formatExponent(value, 20, 5)); }
std::string integer(long long value) { return std::to_string(value); }

std::string num(const std::string& text) { return "<td class=\"num\">" + text + "</td>"; }
std::string head(std::string_view text) { return "<th scope=\"col\">" + escaped(text) + "</th>"; }
std::string headNum(std::string_view text) {
  return "<th scope=\"col\" class=\"num\">" + escaped(text) + "</th>";
}
// `extra` goes into the tag unescaped, so it must be markup written by the program, never text
// from a file.
std::string rowHead(std::string_view text, std::string_view extra) {
  return "<th scope=\"row\"" + std::string(extra) + ">" + escaped(text) + "</th>";
}

std::string row(std::initializer_list<std::string> cells, std::string_view cls) {
  std::string out = cls.empty() ? "<tr>" : "<tr class=\"" + std::string(cls) + "\">";
  for (const std::string& c : cells) out += c;
  return out + "</tr>\n";
}

std::string fieldRow(std::string_view name, const std::string& value) {
  return "<tr><th scope=\"row\">" + std::string(name) + "</th><td>" + value + "</td></tr>\n";
}

}  // namespace html
