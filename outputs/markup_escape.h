// User texts made safe inside the web page's HTML and SVG.
#pragma once

#include <string>
#include <string_view>

// Returns `text` made safe as HTML or SVG text or attribute value: &, <, >, " and ' become
// character references; a byte sequence that is not UTF-8 is read as Windows-1252 (the common
// encoding of older label files); control characters other than the tab become U+FFFD.
std::string escapeMarkup(std::string_view text);
