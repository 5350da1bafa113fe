// Decoding a record held in memory with a layout: fields by column into integer, real and text
// targets.
//
// decodeIntegers runs for every data record, so the integer path builds no strings, allocates
// nothing and throws nothing: the cursor walks the items and each field is read in place.
// Columns beyond the record's end read as blanks. A literal in an input layout skips as many
// columns as it has characters (where a write would have put it); I0, '$' and run-time counts
// have no meaning on input: I0 and run-time counts make the record a BadField, '$' is ignored.
#include <algorithm>
#include <charconv>
#include <string>
#include <variant>

#include "recordio/layout.h"
#include "recordio/layout_cursor.h"

namespace recordio {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the `width` columns from `pos` as an integer: blanks anywhere are ignored, blanks only
// give 0, one sign may lead the digits. Returns false for any other character, a sign without
// digits, or a value outside the 16-bit range.
bool readIntegerField(std::string_view record, size_t pos, size_t width, int16& out) {
  const size_t end = pos + width < record.size() ? pos + width : record.size();
  int value = 0;
  bool negative = false;
  bool signSeen = false;
  bool digitSeen = false;
  for (size_t i = pos; i < end; ++i) {
    const char c = record[i];
    if (c == ' ') continue;
    if (isDigit(c)) {
      value = value * 10 + (c - '0');
      if (value > 32768) return false;  // checked every digit, so value * 10 cannot overflow
      digitSeen = true;
    } else if ((c == '+' || c == '-') && !signSeen && !digitSeen) {
      signSeen = true;
      negative = c == '-';
    } else {
      return false;
    }
  }
  if (signSeen && !digitSeen) return false;
  if (negative) {
    value = -value;
  } else if (value > 32767) {
    return false;
  }
  out = static_cast<int16>(value);
  return true;
}

// Reads the `width` columns from `pos` as a real: blanks ignored (blanks only give 0), an
// optional sign, digits with an optional point, an optional exponent (E or D, or a bare sign,
// then digits). Without a point the last `decimals` digits are the fraction. Returns false for
// anything else and for a value beyond the range of a double.
bool readRealField(std::string_view record, size_t pos, size_t width, int decimals, double& out) {
  std::string field;
  for (size_t i = pos; i < pos + width && i < record.size(); ++i) {
    if (record[i] != ' ') field += record[i];
  }
  if (field.empty()) {
    out = 0.0;
    return true;
  }
  size_t i = 0;
  std::string clean;  // sign and digits only; the point becomes a shift of the exponent
  if (field[i] == '+' || field[i] == '-') {
    if (field[i] == '-') clean += '-';
    ++i;
  }
  bool point = false;
  bool digitSeen = false;
  long fractionDigits = 0;
  for (; i < field.size(); ++i) {
    if (isDigit(field[i])) {
      clean += field[i];
      digitSeen = true;
      if (point) ++fractionDigits;
    } else if (field[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digitSeen) return false;
  long exponent = 0;
  if (i < field.size()) {
    const char letter = field[i];
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
      ++i;
    } else if (letter != '+' && letter != '-') {
      return false;
    }
    bool exponentNegative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
      exponentNegative = field[i] == '-';
      ++i;
    }
    if (i == field.size()) return false;
    for (; i < field.size(); ++i) {
      if (!isDigit(field[i])) return false;
      if (exponent < 1000000) exponent = exponent * 10 + (field[i] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }
  clean += 'e';
  clean += std::to_string(exponent - (point ? fractionDigits : decimals));
  const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), out);
  return result.ec == std::errc() && result.ptr == clean.data() + clean.size();
}

// Reads the `width` columns from `pos` into a text of the target's length: a longer target
// gets the columns followed by blanks, a shorter one the rightmost columns.
void readTextField(std::string_view record, size_t pos, size_t width, const TextTarget& target) {
  const size_t length = target.length;
  const size_t from = length >= width ? pos : pos + (width - length);
  const size_t taken = length >= width ? width : length;
  std::string& text = *target.text;
  text.assign(length, ' ');
  for (size_t i = 0; i < taken && from + i < record.size(); ++i) text[i] = record[from + i];
}

// Walks the layout over the record, calling fill(item, pos, target, fields, width) for each
// data item until `count` targets are filled. fill reads `fields` fields of the item one after
// another (the item and the rest of its repeat count), from column `pos` (0-based) on, into
// the targets from number `target` on, sets `width` to the columns they took and returns false
// for a bad field (after filling the targets before it).
template <class Fill>
DecodeStatus decodeWith(const Layout& layout, size_t count, Fill&& fill) {
  if (count == 0) return DecodeStatus::Ok;
  detail::LayoutCursor cursor(layout, {});
  size_t pos = 0;
  size_t filled = 0;
  while (true) {
    const LayoutItem* item = nullptr;
    const detail::LayoutCursor::Step step = cursor.next(item);
    if (step == detail::LayoutCursor::Step::Fault) return DecodeStatus::BadField;
    if (step == detail::LayoutCursor::Step::End) return DecodeStatus::RecordExhausted;
    if (takesValue(item->kind)) {
      // The item and the rest of its repeat count (40I1), up to the targets left.
      const size_t fields = 1 + static_cast<size_t>(cursor.takeRepeats(count - filled - 1));
      size_t width = 0;
      if (!fill(*item, pos, filled, fields, width)) return DecodeStatus::BadField;
      pos += width;
      filled += fields;
      if (filled == count) return DecodeStatus::Ok;
      cursor.markConsumed();
      continue;
    }
    const size_t n = static_cast<size_t>(item->width);
    switch (item->kind) {
      case ItemKind::Literal: pos += item->text.size(); break;
      case ItemKind::Skip:
      case ItemKind::ColumnRight: pos += n; break;
      case ItemKind::Column: pos = n - 1; break;
      case ItemKind::ColumnLeft: pos = pos > n ? pos - n : 0; break;
      case ItemKind::NewLine:
        return DecodeStatus::RecordExhausted;  // a record in memory has no next record
      default: break;
    }
  }
}

}  // namespace

DecodeStatus decodeRecord(const Layout& layout, std::string_view record,
                          std::span<const InputTarget> targets) {
  // One field of the item at column pos into target number index; `width` gets its columns.
  const auto one = [&](const LayoutItem& item, size_t pos, size_t index, size_t& width) {
    const InputTarget& target = targets[index];
    width = static_cast<size_t>(item.width);
    switch (item.kind) {
      case ItemKind::Integer: {
        int16* const* integer = std::get_if<int16*>(&target);
        return integer != nullptr && *integer != nullptr &&
               readIntegerField(record, pos, width, **integer);
      }
      case ItemKind::Fixed:
      case ItemKind::Exponent: {
        double* const* real = std::get_if<double*>(&target);
        return real != nullptr && *real != nullptr &&
               readRealField(record, pos, width, item.digits, **real);
      }
      case ItemKind::TextWidth:
      case ItemKind::TextWhole: {
        const TextTarget* text = std::get_if<TextTarget>(&target);
        if (text == nullptr || text->text == nullptr) return false;
        if (item.kind == ItemKind::TextWhole) width = text->length;
        readTextField(record, pos, width, *text);
        return true;
      }
      default: return false;  // I0
    }
  };
  return decodeWith(
      layout, targets.size(),
      [&](const LayoutItem& item, size_t pos, size_t first, size_t fields, size_t& width) {
        width = 0;
        for (size_t f = 0; f < fields; ++f) {
          size_t taken = 0;
          if (!one(item, pos + width, first + f, taken)) return false;
          width += taken;
        }
        return true;
      });
}

DecodeStatus decodeIntegers(const Layout& layout, std::string_view record,
                            std::span<int16> targets) {
  return decodeWith(
      layout, targets.size(),
      [&](const LayoutItem& item, size_t pos, size_t first, size_t fields, size_t& width) {
        if (item.kind != ItemKind::Integer) return false;
        const size_t w = static_cast<size_t>(item.width);
        width = w * fields;
        int16* out = targets.data() + first;
        if (w != 1) {
          for (size_t f = 0; f < fields; ++f) {
            if (!readIntegerField(record, pos + f * w, w, out[f])) return false;
          }
          return true;
        }
        // Fields of one column, the common response fields: a digit, or a blank for 0.
        // Anything else (a sign alone, a letter) is what readIntegerField refuses too. Columns
        // beyond the record's end are blanks.
        const size_t inside = pos < record.size() ? std::min(fields, record.size() - pos) : 0;
        for (size_t f = 0; f < inside; ++f) {
          const char c = record[pos + f];
          if (isDigit(c)) {
            out[f] = static_cast<int16>(c - '0');
          } else if (c == ' ') {
            out[f] = 0;
          } else {
            return false;
          }
        }
        std::fill(out + inside, out + fields, int16{0});
        return true;
      });
}

}  // namespace recordio
