// The CSV row reader, one byte at a time through the stream's buffer.
#include "setup/csv_rows.h"

#include <streambuf>

int CsvRowReader::get() {
  const int c = in_.rdbuf()->sbumpc();
  if (c == std::char_traits<char>::eof()) return EOF;
  if (c == '\n') ++line_;
  return c;
}

int CsvRowReader::peek() {
  const int c = in_.rdbuf()->sgetc();
  return c == std::char_traits<char>::eof() ? EOF : c;
}

bool CsvRowReader::next(std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  error.clear();
  std::string field;
  if (!started_) {
    started_ = true;
    // A byte order mark, as spreadsheet programs write it, is no part of the first field;
    // bytes that only begin like one are.
    if (peek() == 0xEF) {
      for (int i = 0; i < 3 && peek() != EOF; ++i) field += static_cast<char>(get());
      if (field == "\xEF\xBB\xBF") field.clear();
    }
  }
  if (field.empty() && peek() == EOF) return false;
  rowLine_ = line_;
  const auto fail = [&](const char* why) {
    error = why;
    fields.push_back(field);
    for (int c = get(); c != EOF && c != '\n';) c = get();
    return true;
  };
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field's closing quote was read
  for (;;) {
    const int c = get();
    if (quoted) {
      if (c == EOF) {
        error = "a quoted field is not closed before the end of the file";
        fields.push_back(field);
        return true;
      }
      if (c != '"') {
        field += static_cast<char>(c);
      } else if (peek() == '"') {
        get();
        field += '"';
      } else {
        quoted = false;
      }
      continue;
    }
    const bool crLf = c == '\r' && peek() == '\n';
    if (c == EOF || c == '\n' || c == ',' || crLf) {
      if (crLf) get();
      fields.push_back(field);
      if (c != ',') return true;
      field.clear();
      wasQuoted = false;
      continue;
    }
    if (wasQuoted) return fail("text after the closing quote of a field");
    if (c == '"') {
      if (!field.empty()) return fail("a quote inside a field that does not begin with one");
      quoted = true;
      wasQuoted = true;
      continue;
    }
    field += static_cast<char>(c);
  }
}
