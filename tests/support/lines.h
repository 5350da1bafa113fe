// Lines and words of texts, as the tests compare them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// The lines of a text, split at `end` (LF, or CR LF for the program's files) and without it;
// a text that does not end with `end` gives a last line with the rest.
std::vector<std::string> splitLines(std::string_view text, std::string_view end);

// The words of a text, split at white space.
std::vector<std::string> words(std::string_view text);

// How often `part` occurs in the text, overlapping occurrences counted.
size_t occurrences(std::string_view text, std::string_view part);

// The text without its lines that hold the time of the run ("Total computation time =" and
// "File creation date:", in a report or its web page), which differ from run to run; every
// other line is kept as it is, with its line end.
std::string withoutClock(std::string_view text);

// The lines of a report or its web page (split at CR LF) without those that hold the time of
// the run, which differ from run to run.
std::vector<std::string> steadyLines(std::string_view text);

// Every line with a '|' after it, so that a failure shows where each line ends.
std::vector<std::string> marked(const std::vector<std::string>& lines);

}  // namespace support
