// The CSV row reader, over text in memory.
#include "setup/csv_rows.h"

CsvRowReader::CsvRowReader(std::string_view text, int32 firstLine, bool fileStart)
    : text_(text), line_(firstLine) {
  // A byte order mark, as spreadsheet programs write it, is no part of the first field.
  if (fileStart && text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

bool CsvRowReader::next(std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  error.clear();
  if (at_ >= text_.size()) return false;
  rowLine_ = line_;
  const size_t size = text_.size();
  std::string field;
  const auto fail = [&](const char* why) {
    error = why;
    fields.push_back(field);
    while (at_ < size && text_[at_] != '\n') ++at_;
    if (at_ < size) {
      ++at_;
      ++line_;
    }
    return true;
  };
  for (;;) {
    // An unquoted field: up to a comma or a line end.
    size_t end = at_;
    while (end < size && text_[end] != ',' && text_[end] != '\n' && text_[end] != '"' &&
           !(text_[end] == '\r' && end + 1 < size && text_[end + 1] == '\n')) {
      ++end;
    }
    field.assign(text_.substr(at_, end - at_));
    at_ = end;
    if (at_ < size && text_[at_] == '"') {
      if (!field.empty()) return fail("a quote inside a field that does not begin with one");
      ++at_;
      for (;;) {
        if (at_ >= size) {
          error = "a quoted field is not closed before the end of the file";
          fields.push_back(field);
          return true;
        }
        const char c = text_[at_++];
        if (c == '"') {
          if (at_ < size && text_[at_] == '"') {
            field += '"';
            ++at_;
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        field += c;
      }
      const bool ends = at_ >= size || text_[at_] == ',' || text_[at_] == '\n' ||
                        (text_[at_] == '\r' && at_ + 1 < size && text_[at_ + 1] == '\n');
      if (!ends) return fail("text after the closing quote of a field");
    }
    fields.push_back(field);
    if (at_ >= size) return true;
    if (text_[at_] == ',') {
      ++at_;
      continue;
    }
    at_ += text_[at_] == '\r' ? 2 : 1;
    ++line_;
    return true;
  }
}

size_t nextRowStart(std::string_view text, size_t from, bool quoted) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == '\n' && !quoted) return i + 1;
  }
  return text.size();
}

int32 rowsIn(std::string_view text) {
  int32 rows = 0;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) ++rows;
  }
  if (!text.empty() && text.back() != '\n') ++rows;
  return rows;
}
