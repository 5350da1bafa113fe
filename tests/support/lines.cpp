/*
 * Cuts text into lines or words and counts or drops parts of it, so that tests can compare output
 * that differs only in its time lines; the functions keep no state, and steadyLines builds on
 * splitLines.
 */
#include "support/lines.h"

#include <iterator>
#include <sstream>

namespace support {

std::vector<std::string> splitLines(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find(end, start);
    if (at == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, at - start));
    // `end` must not be empty, or start would never advance. A text that finishes with `end`
    // leaves start at its size, so no empty last line is added: "a\r\n\r\n" gives "a" and "".
    start = at + end.size();
  }
  return lines;
}

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  // The empty braces make the end-of-stream iterator.
  return std::vector<std::string>(std::istream_iterator<std::string>(in), {});
}

size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  // Stepping by one finds overlaps: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> marked(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  result.reserve(lines.size());
  for (const std::string& line : lines) result.push_back(line + "|");
  return result;
}

std::string withoutClock(std::string_view text) {
  std::string kept;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    // One past the LF, so a kept line carries its line end.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(begin, end - begin);
    if (line.find("Total computation time =") == std::string_view::npos &&
        line.find("File creation date:") == std::string_view::npos) {
      kept += line;
    }
    begin = end;
  }
  return kept;
}

std::vector<std::string> steadyLines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& line : splitLines(text, "\r\n")) {
    if (line.find("computation time") == std::string::npos &&
        line.find("creation date") == std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace support
