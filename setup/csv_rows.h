// Reading a CSV file (RFC 4180) row by row: fields separated by commas, rows ended by CR LF or
// LF, a field in double quotes holding commas, line breaks and doubled quotes. A byte order mark
// at the start is skipped. Each row knows the line of the file it starts on, so that an error
// can name it.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "recordio/fixed_width.h"

class CsvRowReader {
 public:
  explicit CsvRowReader(std::istream& in) : in_(in) {}

  // Reads the next row into `fields`; returns false at the end of the file (a last line end
  // followed by nothing is no row). `error` is set, and true returned, when the row is not
  // well formed (a quote inside an unquoted field, text after a closing quote, a quote left
  // open at the end of the file); the row's fields are then incomplete.
  bool next(std::vector<std::string>& fields, std::string& error);

  // The line the row last read starts on, 1 for the first line of the file.
  int32 rowLine() const { return rowLine_; }

 private:
  int get();   // the next byte, or EOF
  int peek();  // the next byte without taking it, or EOF

  std::istream& in_;
  int32 line_ = 1;  // the line of the next byte
  int32 rowLine_ = 0;
  bool started_ = false;
};
