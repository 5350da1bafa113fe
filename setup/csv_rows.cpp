// The CSV row reader, over text in memory.
#include "setup/csv_rows.h"

CsvRowReader::CsvRowReader(std::string_view text, int32 firstLine, bool fileStart)
    : text_(text), line_(firstLine) {
  // A byte order mark, as spreadsheet programs write it, is no part of the first field.
  if (fileStart && text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

bool CsvRowReader::next(std::vector<std::string>& fields, std::string& error) {
  error.clear();
  if (at_ >= text_.size()) {
    fields.clear();
    return false;
  }
  rowLine_ = line_;
  const size_t size = text_.size();
  // The fields are written into the strings of the last row, so that a row of short fields
  // costs no allocation and each field is copied once.
  size_t count = 0;
  const auto nextField = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    return fields[count++];
  };
  const auto fail = [&](const char* why) {
    error = why;
    fields.resize(count);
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
    std::string& field = nextField();
    field.assign(text_.substr(at_, end - at_));
    at_ = end;
    if (at_ < size && text_[at_] == '"') {
      if (!field.empty()) return fail("a quote inside a field that does not begin with one");
      ++at_;
      for (;;) {
        if (at_ >= size) {
          error = "a quoted field is not closed before the end of the file";
          fields.resize(count);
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
    if (at_ >= size) {
      fields.resize(count);
      return true;
    }
    if (text_[at_] == ',') {
      ++at_;
      continue;
    }
    at_ += text_[at_] == '\r' ? 2 : 1;
    ++line_;
    fields.resize(count);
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
