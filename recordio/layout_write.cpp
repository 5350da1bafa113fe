// Writing values with a layout: the interpreter that turns items and values into lines on a
// sink. It knows nothing about where the lines go.
//
// A line is assembled in memory, because T and TL may move back over text already placed, and
// handed to the sink when it ends (or, with '$', when the write ends, so that a prompt shows).
#include <algorithm>
#include <string>
#include <variant>

#include "recordio/layout.h"
#include "recordio/layout_cursor.h"
#include "recordio/text_width.h"

namespace recordio {
namespace {

// The line being built: its text, the part of it already put to the sink by an earlier write
// that ended with '$' (that part can no longer change), and the current column.
struct LineState {
  std::string text;
  size_t sent = 0;
  size_t column = 0;

  // Places `field` at the current column, blank-filling any gap a move left, and moves past it.
  // Returns false when the line would grow beyond the longest line a write builds.
  bool place(std::string_view field) {
    if (column + field.size() > detail::maxLineLength) return false;
    if (column > text.size()) text.resize(column, ' ');
    const size_t overlap = std::min(field.size(), text.size() - column);
    text.replace(column, overlap, field.substr(0, overlap));
    text.append(field.substr(overlap));
    column += field.size();
    return true;
  }

  // Places a count whose text is wider than its field of `width` columns, which starts at the
  // current column: the field first takes blank columns to its left, down to the part already
  // put to the sink, keeping one blank after any text before them; what still does not fit
  // makes the line longer. A field right after text starts one column later, so that a count
  // never runs into what stands before it.
  bool placeWide(std::string_view field, size_t width) {
    const auto blankAt = [&](size_t at) { return at >= text.size() || text[at] == ' '; };
    size_t first = column;  // the first column the field may take
    while (first > sent && blankAt(first - 1)) --first;
    if (first > 0 && !blankAt(first - 1)) ++first;
    column = first > column ? first : column - std::min(column - first, field.size() - width);
    return place(field);
  }

  bool move(size_t target) {
    if (target > detail::maxLineLength) return false;
    column = target;
    return true;
  }

  // Puts what the sink has not seen yet.
  bool send(LineSink& sink) {
    const bool ok = text.size() <= sent || sink.put(std::string_view(text).substr(sent));
    sent = text.size();
    return ok;
  }

  bool end(LineSink& sink) {
    if (!send(sink) || !sink.endLine()) return false;
    text.clear();
    sent = 0;
    column = 0;
    return true;
  }
};

// Returns the text of `value` under the data item, or false when the value's type does not suit
// the item: I takes integers only, F and E reals only, A texts only. An Iw count field (`count`)
// gives the whole number even when it is wider than the field.
bool formatValue(const LayoutItem& item, const OutputValue& value, bool count, std::string& field) {
  switch (item.kind) {
    case ItemKind::Integer:
    case ItemKind::IntegerMinimal: {
      const auto* number = std::get_if<std::int64_t>(&value);
      if (number == nullptr) return false;
      if (item.kind == ItemKind::IntegerMinimal) {
        field = formatInteger(*number, 0, item.digits);
      } else {
        field = count ? formatCount(*number, item.width, item.digits)
                      : formatInteger(*number, item.width, item.digits);
      }
      return true;
    }
    case ItemKind::Fixed:
    case ItemKind::Exponent: {
      const auto* number = std::get_if<double>(&value);
      if (number == nullptr) return false;
      field = item.kind == ItemKind::Fixed ? formatFixed(*number, item.width, item.digits)
                                           : formatExponent(*number, item.width, item.digits);
      return true;
    }
    case ItemKind::TextWidth:
    case ItemKind::TextWhole: {
      const auto* text = std::get_if<std::string_view>(&value);
      if (text == nullptr) return false;
      if (item.kind == ItemKind::TextWhole) {
        field.assign(*text);
      } else {
        // A longer text loses its end, a shorter one is right-justified, both counted in
        // characters when the text is UTF-8.
        const size_t width = static_cast<size_t>(item.width);
        const TextCut cut = cutText(*text, width);
        field.assign(width - cut.characters, ' ');
        field.append(text->substr(0, cut.bytes));
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool LineWriter::write(const Layout& layout, std::span<const OutputValue> values,
                       std::span<const int> counts) {
  LineState line;
  line.text = std::move(openLine_);
  line.sent = line.text.size();
  line.column = openColumn_;
  openLine_.clear();
  openColumn_ = 0;

  detail::LayoutCursor cursor(layout, counts);
  size_t next = 0;               // the next value to write
  bool tookValueInPass = false;  // a value was written since the start or the last reversion
  bool keepOpen = false;         // a '$' was met
  std::string field;
  while (true) {
    const LayoutItem* item = nullptr;
    const detail::LayoutCursor::Step step = cursor.next(item);
    if (step == detail::LayoutCursor::Step::Fault) return false;
    if (step == detail::LayoutCursor::Step::End) {
      if (next == values.size()) break;
      // Values are left: a new line from the reversion point. A pass that took no value would
      // never take one.
      if (!tookValueInPass || !line.end(*sink_)) return false;
      cursor.revert();
      tookValueInPass = false;
      continue;
    }
    if (takesValue(item->kind)) {
      if (next == values.size()) break;  // output stops at the first item left without a value
      if (!formatValue(*item, values[next], layout.countFields, field)) return false;
      const size_t width = static_cast<size_t>(item->width);
      const bool wide =
          layout.countFields && item->kind == ItemKind::Integer && field.size() > width;
      if (!(wide ? line.placeWide(field, width) : line.place(field))) return false;
      ++next;
      tookValueInPass = true;
      cursor.markConsumed();
      continue;
    }
    bool ok = true;
    switch (item->kind) {
      case ItemKind::Literal: ok = line.place(item->text); break;
      case ItemKind::Skip:
      case ItemKind::ColumnRight:
        ok = line.move(line.column + static_cast<size_t>(item->width));
        break;
      case ItemKind::Column: ok = line.move(static_cast<size_t>(item->width - 1)); break;
      case ItemKind::ColumnLeft: {
        const size_t back = static_cast<size_t>(item->width);
        ok = line.move(line.column > back ? line.column - back : 0);
        break;
      }
      case ItemKind::NewLine: ok = line.end(*sink_); break;
      case ItemKind::KeepLine: keepOpen = true; break;
      default: break;
    }
    if (!ok) return false;
  }

  if (!keepOpen) return line.end(*sink_);
  if (!line.send(*sink_)) return false;
  openLine_ = std::move(line.text);
  openColumn_ = line.column;
  return true;
}

}  // namespace recordio
