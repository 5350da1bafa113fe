// The pieces of markup the web page's tables are made of: cells, headings, rows, and numbers
// in the forms the report writes them. Every text from the user's files goes through escaped(),
// which trims its trailing blanks and escapes it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace html {

// `text` without its trailing blanks.
std::string trimmedText(std::string_view text);
// `text` trimmed and escaped.
std::string escaped(std::string_view text);

// Numbers as the report writes them, without the field's padding: fixed with `decimals`
// decimals, the exponent form with five digits, and whole numbers.
std::string fixed(double value, int decimals);
std::string exponent(double value);
std::string integer(long long value);

// A number cell, from the number's text.
std::string num(const std::string& text);
// Column headings: of a text column, and of a number column.
std::string head(std::string_view text);
std::string headNum(std::string_view text);
// A row heading, with `extra` attributes (from a blank) if any.
std::string rowHead(std::string_view text, std::string_view extra = {});
// A row of the cells, of class `cls` if given.
std::string row(std::initializer_list<std::string> cells, std::string_view cls = {});
// A row of a name and its value, both markup already.
std::string fieldRow(std::string_view name, const std::string& value);

}  // namespace html
