// Standard output, standard error and standard input as the run driver uses them.
#include "driver/console.h"

#include <cstdio>

#include "recordio/job_error.h"
#include "setup/job_tables.h"

namespace {

const char* const nameTooLong =
    " ***Error: the name of the job definition file is longer than 255 characters";

// The layout is parsed at the first call and kept for later ones.
void writeText(recordio::LineWriter& writer, std::string_view text) {
  static const recordio::Layout layout = recordio::parseLayout("(A)");
  const recordio::OutputValue values[] = {text};
  writer.write(layout, values);
}

}  // namespace

void Console::prompt() {
  static const recordio::Layout layout =
      recordio::parseLayout("(\" Name of Job Definition File (incl. path) = \",$)");
  out_.write(layout, {});
  std::fflush(stdout);
}

void Console::message(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const bool toError = messages_ == Messages::onStandardError;
  // Flushed even when the lines go to standard error, so that what standard output still buffers
  // comes before them when both lead to the same place.
  std::fflush(stdout);
  for (const std::string& line : lines) writeText(toError ? err_ : out_, line);
  std::fflush(toError ? stderr : stdout);
}

void Console::status(std::string_view text) {
  std::fflush(stdout);
  writeText(err_, text);
  std::fflush(stderr);
}

std::string readJobFileNameAnswer() {
  std::string line;
  int c = std::getchar();
  // Only an end of input before any character is an error; one that comes after part of a name
  // ends the line, and the name counts.
  if (c == EOF) {
    throw JobError(
        " ***Error: end of standard input; expected the name of the job definition file");
  }
  while (c != EOF && c != '\n') {
    // Room for the name and the CR of a CR LF line end.
    if (line.size() <= static_cast<size_t>(fileNameLength)) {
      // Up to fileNameLength + 1 characters are kept, so a name one too long, with no CR, passes
      // here and is left to checkedJobFileName.
      line.push_back(static_cast<char>(c));
    } else if (c != ' ' && c != '\r') {
      throw JobError(nameTooLong);
    }
    c = std::getchar();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string checkedJobFileName(std::string_view name) {
  const size_t end = name.find_last_not_of(' ');
  if (end == std::string_view::npos) return std::string();
  // end is an index, so a name of exactly fileNameLength characters has end one less and passes.
  if (end >= static_cast<size_t>(fileNameLength)) throw JobError(nameTooLong);
  return std::string(name.substr(0, end + 1));
}
