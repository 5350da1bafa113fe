// Free-format (list-directed) reading of numbers from a text file.
//
// A read starts at the beginning of the next line and fills its targets in order: values are
// separated by blanks or by a comma with optional blanks, and a read that needs more values
// continues on the following lines. A slash ends the read (the rest keep their values); two
// separators in a row give a null value (the target keeps its value); r*v stands for r copies
// of v and r* for r nulls. Integer targets take only integers in the 16-bit range; real targets
// take integers or reals with an E or D exponent. The rest of the last line is discarded.
//
// A read either fills its targets (or a slash ends it), or finds the end of the file first, or
// meets a value it cannot read, or fails to read the file; the caller adds what it expected, and
// the *OrThrow forms turn every failure into one " ***Error" line naming the file and the line.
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
  enum class Status : std::uint8_t { Ok, EndOfFile, BadValue, ReadError, LineTooLong };
  Status status = Status::Ok;
  long lineNumber = 0;   // line on which the read ended or failed (EndOfFile: the last line)
  std::string badToken;  // the text that could not be read (BadValue)
  std::string reason;    // why it could not be read, e.g. "not an integer" (BadValue)
  bool ok() const { return status == Status::Ok; }
};

// One free-format read spread over several calls, for records whose later targets depend on
// values read earlier in the same read (a count followed by that many codes). Each fill goes on
// where the previous one stopped, on the same line; the first fill starts at the beginning of the
// next line and consumes that line even when it has no targets. After a slash, or after a failed
// fill, every later target keeps its value. A pending r*v left over by one fill serves the next.
class FreeFormatRead {
 public:
  explicit FreeFormatRead(LineReader& reader) : reader_(&reader) {}

  FreeFormatResult fill(std::span<const NumericTarget> targets);
  // The same, throwing JobError as readFreeFormatOrThrow does.
  void fillOrThrow(std::span<const NumericTarget> targets, const std::string& expected);

  // True once a slash has ended the read.
  bool ended() const { return ended_; }

  // The values on the rest of the current line, which the read leaves unread: the tokens that
  // have the form of a number, from where the read stopped up to the first one that has not
  // (a comment) or a slash. None after a slash or a failed fill. A decimal comma ("1,7") leaves
  // its second part here.
  std::vector<std::string> valuesLeftOnLine() const;
  // The current line: the last one the read has taken.
  const std::string& currentLine() const { return line_; }

 private:
  enum class Item : std::uint8_t { Value, Null, Slash, Failed };
  Item nextItem(std::string& token, FreeFormatResult& result);

  LineReader* reader_;
  std::string line_;         // the current line
  size_t position_ = 0;      // next unread character of line_
  bool started_ = false;     // the read has taken its first line
  bool ended_ = false;       // a slash was met, or a fill failed
  bool afterComma_ = true;   // only blanks since the start or the last comma: a comma is a null
  long repeatLeft_ = 0;      // copies of the last r*v or r* not yet handed out
  std::string repeatValue_;  // v of that r*v; empty for r*
};

// Fills the targets from the reader as described above.
FreeFormatResult readFreeFormat(LineReader& reader, std::span<const NumericTarget> targets);

// The same, throwing JobError with one " ***Error" line that names the file, the line and
// `expected` (for example "five integers and one real") on end of file or a bad value.
void readFreeFormatOrThrow(LineReader& reader, std::span<const NumericTarget> targets,
                           const std::string& expected);

// Whole-line text input: the next line, cut to `length` characters or padded with blanks to
// it. Throws JobError naming the file and line at end of file or on a read error (a line
// longer than maxInputLineLength included).
std::string readTextLine(LineReader& reader, size_t length, const std::string& expected);

// The next line whole, neither cut nor padded, for readers that must know whether a line holds
// more than its field takes. Throws as readTextLine does.
std::string readWholeLine(LineReader& reader, const std::string& expected);

// The console line for a failed read of `path`: " ***Error in file <path>, line <n>: ..." with
// what went wrong and "; expected <expected>".
std::string freeFormatErrorLine(const std::string& path, const FreeFormatResult& result,
                                const std::string& expected);

}  // namespace recordio
