// Line layouts in FORTRAN format notation: parsed once into a Layout value, then used both to
// decode data records and to write report and console lines.
//
// A layout text is a parenthesised, comma-separated list of items (the outer parentheses may be
// left out): "text" literals (a doubled quote inside stands for one quote; apostrophes work the
// same way), Iw, Iw.m, I0, I0.m, Fw.d, Ew.d, Aw, A, nX (a bare X is 1X), Tn, TLn, TRn, /, $,
// groups n(...), and the run-time counts <>(...) and <>Iw (also <>Fw.d, <>Ew.d, <>Aw, <>A),
// whose repeat count is taken, in order of appearance, from the counts given to the write.
// Descriptors are case-insensitive; blanks outside literals are ignored; a repeat count may
// stand before any data descriptor (40I1), a group, X and '/' (2/); commas may be left out
// around '/' and '$'.
//
// Writing interprets the items left to right; reaching the final parenthesis with values left
// ends the line and resumes at the last top-level group (the reversion point). Every line ends
// with CR LF in the file and console sinks. A value too wide for its field prints as asterisks
// (except in the count fields of a layout made by parseCountLayout); NaN, Inf and -Inf print
// right-justified in the field. Aw measures text that is valid UTF-8 in characters (see
// recordio/text_width.h); columns (Tn, nX, ...) count bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recordio/fixed_width.h"

namespace recordio {

enum class ItemKind : std::uint8_t {
  Literal,         // text
  Integer,         // Iw, Iw.m (digits = m, -1 when absent)
  IntegerMinimal,  // I0
  Fixed,           // Fw.d
  Exponent,        // Ew.d
  TextWidth,       // Aw
  TextWhole,       // A
  Skip,            // nX (width = n)
  Column,          // Tn (width = n)
  ColumnLeft,      // TLn
  ColumnRight,     // TRn
  NewLine,         // /
  KeepLine,        // $
  GroupBegin,      // n( or <>(   (partner = index of its GroupEnd)
  GroupEnd,        // )           (partner = index of its GroupBegin)
};

// True for the descriptors that take a value: I, F, E and A.
constexpr bool takesValue(ItemKind kind) {
  switch (kind) {
    case ItemKind::Integer:
    case ItemKind::IntegerMinimal:
    case ItemKind::Fixed:
    case ItemKind::Exponent:
    case ItemKind::TextWidth:
    case ItemKind::TextWhole: return true;
    default: return false;
  }
}

struct LayoutItem {
  ItemKind kind = ItemKind::Literal;
  int width = 0;               // w of Iw, Fw.d, Ew.d, Aw; n of nX, Tn, TLn, TRn
  int digits = -1;             // d of Fw.d and Ew.d; m of Iw.m; -1 when absent
  int repeat = 1;              // fixed repeat count of a group or a data descriptor
  bool runtimeRepeat = false;  // repeat count taken from the next run-time count
  int partner = -1;            // GroupBegin <-> GroupEnd
  int runtimeIndex = -1;  // with runtimeRepeat: which run-time count (0 = first <> of the text)
  std::string text;       // Literal
};

// A parsed layout: a flat list of items; a group knows the index of its closing item.
struct Layout {
  std::vector<LayoutItem> items;
  int reversionIndex = 0;  // index of the GroupBegin of the last top-level group, else 0
  // Every Iw item holds a count, which is never to be hidden: a value too wide for its field is
  // written in full. It takes the blank columns to the left of its field, keeping one blank
  // after any text before them, and what still does not fit makes the line longer (the items
  // after it move right). A value that fits is written as by any Iw item. No layout text sets
  // this; the program's report lines ask for it with parseCountLayout.
  bool countFields = false;
};

class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The fault `reason` ("missing )", "unknown descriptor 'Q'", ...) at `column` (1-based) of
  // the text; the message is "bad layout at column <column>: <reason>".
  LayoutError(int column, const std::string& reason)
      : std::runtime_error("bad layout at column " + std::to_string(column) + ": " + reason),
        column_(column),
        reason_(reason) {}
  int column() const { return column_; }                 // 0 when not known
  const std::string& reason() const { return reason_; }  // empty when not known

 private:
  int column_ = 0;
  std::string reason_;
};

// Parses a layout text. Throws LayoutError, whose message names the column, when the text is
// not a valid layout: unbalanced parentheses, an unknown descriptor, a missing or zero width
// where one is needed, a missing comma, a number above 32767, groups nested deeper than 32, ...
// A text of blanks only (or "()") is the empty layout, which writes an empty line.
Layout parseLayout(std::string_view text);

// Parses a layout text as parseLayout does, with every Iw item a count field (countFields).
inline Layout parseCountLayout(std::string_view text) {
  Layout layout = parseLayout(text);
  layout.countFields = true;
  return layout;
}

// Largest number a layout text may hold (widths, repeat counts, columns), and deepest nesting.
inline constexpr int maxLayoutNumber = 32767;
inline constexpr int maxLayoutDepth = 32;

// ---- Output -------------------------------------------------------------------------------

// A value for a write: integers for I, texts for A, reals for F and E.
using OutputValue = std::variant<std::int64_t, double, std::string_view>;

// Where written lines go. put() adds text to the current line; endLine() ends it.
// Both return false when the text cannot be taken (a full disk, a bounded text overflowing).
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual bool put(std::string_view text) = 0;
  virtual bool endLine() = 0;
};

// Lines into an open C stream, each ended with CR LF. Fails when the stream reports an error.
class FileSink : public LineSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool put(std::string_view text) override;
  bool endLine() override;

 private:
  std::FILE* file_;
};

// One line of at most `capacity` characters held in memory (for the trial of a record layout):
// refuses a second line and any text beyond the capacity.
class BoundedLineSink : public LineSink {
 public:
  explicit BoundedLineSink(size_t capacity) : capacity_(capacity) {}
  bool put(std::string_view text) override;
  bool endLine() override;
  const std::string& text() const { return text_; }

 private:
  size_t capacity_;
  std::string text_;
  bool ended_ = false;
};

// Every line in memory, without line ends (for tests, and for the report's sections until the
// opening block before them can be written).
class RecordingSink : public LineSink {
 public:
  bool put(std::string_view text) override;
  bool endLine() override;
  // Completed lines; a line left open by '$' is in pending().
  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& pending() const { return pending_; }

 private:
  std::vector<std::string> lines_;
  std::string pending_;
};

// Interprets layouts onto one sink. Keeps the line that a write ending with '$' left open, so
// that the next write continues it (column positions count from that line's start).
class LineWriter {
 public:
  explicit LineWriter(LineSink& sink) : sink_(&sink) {}

  // Writes the values with the layout; `counts` supplies the run-time repeat counts in order of
  // appearance (counts[k] for the k-th <> of the text, again after a reversion; a count of 0 or
  // less writes its group zero times). Output stops at the first item left without a value.
  // Returns false when the sink refused text, a value does not suit its item (I takes only
  // integers, F and E only reals, A only texts), a run-time count is missing, a line would
  // grow beyond 2^20 columns, or the layout could never take the values left (no value item
  // after the reversion point). After a false return the unfinished line is dropped.
  bool write(const Layout& layout, std::span<const OutputValue> values,
             std::span<const int> counts = {});

 private:
  LineSink* sink_;
  std::string openLine_;   // text of a line left open by '$', already put to the sink
  size_t openColumn_ = 0;  // where the next write continues that line (0-based)
};

// Formats one value as an item would (used by write; exposed for tests and other writers).
// Each returns exactly `width` characters (asterisks when the value does not fit), except
// formatInteger with width 0 (I0 and I0.m), which returns the fewest characters. Iw.m pads
// the digits with zeros to m; Iw.0 writes zero as blanks. NaN, Inf and -Inf are right-justified
// in F and E fields; negative zero has no sign. formatExponent needs digits >= 1.
std::string formatInteger(std::int64_t value, int width, int minDigits = -1);  // width 0: I0
// formatInteger, except that a value too wide for the field gives its whole text (which is then
// longer than `width`) instead of asterisks.
std::string formatCount(std::int64_t value, int width, int minDigits = -1);
std::string formatFixed(double value, int width, int decimals);
std::string formatExponent(double value, int width, int digits);

// ---- Input --------------------------------------------------------------------------------

enum class DecodeStatus : std::uint8_t {
  Ok,
  BadField,        // a field that cannot be read as its target (letters in an I field, ...)
  RecordExhausted  // the layout ended (or met '/') with targets left: needs a further record
};

// Where a decoded field goes: a 16-bit integer, a real, or a text of fixed length.
struct TextTarget {
  std::string* text;
  size_t length;
};
using InputTarget = std::variant<int16*, double*, TextTarget>;

// Decodes one record held in memory with the layout, from its first column; columns beyond the
// record's end read as blanks. Stops when every target is filled. I fills int16 targets, F and
// E (read alike) double targets, Aw and A text targets; any other pairing, I0 and run-time
// counts give BadField. A literal skips as many columns as it has characters; '$' is ignored.
DecodeStatus decodeRecord(const Layout& layout, std::string_view record,
                          std::span<const InputTarget> targets);

// The same for integer targets only (the data records): fills targets[0..n-1]. Allocates
// nothing; an item other than Iw gives BadField.
DecodeStatus decodeIntegers(const Layout& layout, std::string_view record,
                            std::span<int16> targets);

}  // namespace recordio
