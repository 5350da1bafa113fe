// Reading CSV text (RFC 4180) row by row: fields separated by commas, rows ended by CR LF or LF,
// a field in double quotes holding commas, line breaks and doubled quotes. Each row knows the
// line it starts on, so that an error can name it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "recordio/fixed_width.h"

class CsvRowReader {
 public:
  // Reads the rows of `text`, whose first byte is on line `firstLine`. At the start of a file
  // (`fileStart`) a byte order mark is skipped.
  explicit CsvRowReader(std::string_view text, int32 firstLine = 1, bool fileStart = true);

  // Reads the next row into `fields`; returns false at the end of the text (a last line end
  // followed by nothing is no row). `error` is set, and true returned, when the row is not
  // well formed (a quote inside an unquoted field, text after a closing quote, a quote left
  // open at the end of the text); the rest of the row's line is then skipped.
  //
  // The fields are views of the text, copied nowhere: a quoted field is the text between its
  // quotes, and only one with doubled quotes is written out, into the reader's own room. They
  // stay valid until the next row is read.
  bool next(std::vector<std::string_view>& fields, std::string& error);
  // The same, with the fields copied.
  bool next(std::vector<std::string>& fields, std::string& error);

  // The line the row last read starts on, and the line of the next.
  int32 rowLine() const { return rowLine_; }
  int32 line() const { return line_; }
  // Where the reader stands in the text: the start of the next row.
  size_t offset() const { return at_; }

 private:
  bool skipLine(std::vector<std::string_view>& fields, size_t count, std::string& error,
                const char* why);

  std::string_view text_;
  size_t at_ = 0;
  int32 line_ = 1;  // the line of text_[at_]
  int32 rowLine_ = 0;
  // The fields with doubled quotes written out; a deque, so that a field's text stays where it
  // is while the row's later fields are added.
  std::deque<std::string> unescaped_;
  std::vector<std::string_view> views_;  // for the copying form
};

// The byte offset in `text`, from `from` on, just after the first line end outside quotes,
// when `from` lies inside a quoted field if `quoted`; text.size() when there is none.
size_t nextRowStart(std::string_view text, size_t from, bool quoted);

// The rows that begin in `text` from a row start: its line ends outside quotes, and one more
// when it ends without one.
int32 rowsIn(std::string_view text);
