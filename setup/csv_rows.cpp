// The CSV row reader, over text in memory.
#include "setup/csv_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The bytes that end an unquoted field, or may: a comma, a line end, a quote, and a CR (which
// ends it only before an LF).
constexpr std::array<bool, 256> fieldStops = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : {',', '\n', '"', '\r'}) stops[c] = true;
  return stops;
}();

}  // namespace

CsvRowReader::CsvRowReader(std::string_view text, int32 firstLine, bool fileStart)
    : text_(text), line_(firstLine) {
  // A byte order mark, as spreadsheet programs write it, is no part of the first field.
  if (fileStart && text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

bool CsvRowReader::skipLine(std::vector<std::string_view>& fields, size_t count, std::string& error,
                            const char* why) {
  error = why;
  fields.resize(count);
  const size_t size = text_.size();
  while (at_ < size && text_[at_] != '\n') ++at_;
  if (at_ < size) {
    ++at_;
    ++line_;
  }
  return true;
}

bool CsvRowReader::next(std::vector<std::string_view>& fields, std::string& error) {
  error.clear();
  if (at_ >= text_.size()) {
    fields.clear();
    return false;
  }
  rowLine_ = line_;
  const char* const data = text_.data();
  const size_t size = text_.size();
  size_t count = 0;
  size_t unescaped = 0;
  const auto keep = [&](std::string_view field) {
    if (count == fields.size()) {
      fields.push_back(field);
    } else {
      fields[count] = field;
    }
    ++count;
  };
  const auto endsField = [&](size_t at) {
    return at >= size || data[at] == ',' || data[at] == '\n' ||
           (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n');
  };
  for (;;) {
    // An unquoted field: up to a comma or a line end.
    size_t end = at_;
    for (;;) {
      while (end < size && !fieldStops[static_cast<unsigned char>(data[end])]) ++end;
      if (end < size && data[end] == '\r' && !(end + 1 < size && data[end + 1] == '\n')) {
        ++end;  // a lone CR is text
        continue;
      }
      break;
    }
    if (end < size && data[end] == '"') {
      if (end != at_)
        return skipLine(fields, count, error,
                        "a quote inside a field that does not begin with one");
      // A quoted field: its text runs to the quote that is not doubled.
      const size_t first = at_ + 1;
      size_t quote = first;
      bool doubled = false;
      for (;;) {
        const void* found = quote < size ? std::memchr(data + quote, '"', size - quote) : nullptr;
        if (found == nullptr) {
          line_ += static_cast<int32>(std::count(data + first, data + size, '\n'));
          at_ = size;
          error = "a quoted field is not closed before the end of the file";
          fields.resize(count);
          return true;
        }
        quote = static_cast<size_t>(static_cast<const char*>(found) - data);
        if (quote + 1 < size && data[quote + 1] == '"') {
          doubled = true;
          quote += 2;
          continue;
        }
        break;
      }
      line_ += static_cast<int32>(std::count(data + first, data + quote, '\n'));
      const std::string_view inside(data + first, quote - first);
      if (!doubled) {
        keep(inside);
      } else {
        if (unescaped == unescaped_.size()) unescaped_.emplace_back();
        std::string& text = unescaped_[unescaped++];
        text.clear();
        for (size_t i = 0; i < inside.size(); ++i) {
          text += inside[i];
          if (inside[i] == '"') ++i;  // the second of a doubled quote
        }
        keep(text);
      }
      at_ = quote + 1;
      if (!endsField(at_))
        return skipLine(fields, count, error, "text after the closing quote of a field");
    } else {
      keep(std::string_view(data + at_, end - at_));
      at_ = end;
    }
    if (at_ >= size) {
      fields.resize(count);
      return true;
    }
    if (data[at_] == ',') {
      ++at_;
      continue;
    }
    at_ += data[at_] == '\r' ? 2 : 1;
    ++line_;
    fields.resize(count);
    return true;
  }
}

bool CsvRowReader::next(std::vector<std::string>& fields, std::string& error) {
  const bool row = next(views_, error);
  fields.assign(views_.begin(), views_.end());
  return row;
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
