// Free-format (list-directed) reading of numbers from a text file.
//
// A read starts at the beginning of the next line and fills its targets in order: values are
// separated by blanks or by a comma with optional blanks, and a read that needs more values
// continues on the following lines. A slash ends the read (the rest keep their values); two
// separators in a row give a null value (the target keeps its value); r*v stands for r copies
// of v and r* for r nulls. Integer targets take only integers in the 16-bit range; real targets
// take integers or reals with an E or D exponent. The rest of the last line is discarded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recordio/fixed_width.h"
#include "recordio/line_reader.h"

namespace recordio {

// One target of a read: `count` consecutive integers or reals.
struct NumericTarget {
  enum class Kind : std::uint8_t { Integer, Real };
  Kind kind;
  void* first;
  size_t count;

  static NumericTarget of(int16& value) { return {Kind::Integer, &value, 1}; }
  static NumericTarget of(double& value) { return {Kind::Real, &value, 1}; }
  static NumericTarget of(std::span<int16> values) {
    return {Kind::Integer, values.data(), values.size()};
  }
  static NumericTarget of(std::span<double> values) {
    return {Kind::Real, values.data(), values.size()};
  }
};

struct FreeFormatResult {
  enum class Status : std::uint8_t { Ok, EndOfFile, BadValue };
  Status status = Status::Ok;
  long lineNumber = 0;     // line on which the read ended or failed
  std::string badToken;    // the text that could not be read (BadValue)
  bool ok() const { return status == Status::Ok; }
};

// Fills the targets from the reader as described above.
FreeFormatResult readFreeFormat(LineReader& reader, std::span<const NumericTarget> targets);

// The same, throwing JobError with one " ***Error" line that names the file, the line and
// `expected` (for example "five integers and one real") on end of file or a bad value.
void readFreeFormatOrThrow(LineReader& reader, std::span<const NumericTarget> targets,
                           const std::string& expected);

// Whole-line text input: the next line, cut to `length` characters or padded with blanks to
// it. Throws JobError naming the file and line at end of file or on a read error.
std::string readTextLine(LineReader& reader, size_t length, const std::string& expected);

}  // namespace recordio
