// The text of one number as an I, F or E item writes it: digits, sign, padding to the width,
// or asterisks when the number does not fit.
//
// Rounding is done once, by std::to_chars (to nearest, exact decimal ties to even, so 0.125
// under F5.2 gives " 0.12"); carries such as 9.9999 to 10.00 are therefore already in the
// digits before the width is measured.
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "recordio/layout.h"

namespace recordio {
namespace {

std::string stars(int width) {
  return std::string(static_cast<size_t>(width > 0 ? width : 0), '*');
}

// Returns the text right-justified in `width` columns, or asterisks if it is longer.
std::string fitRight(std::string text, int width) {
  const size_t columns = static_cast<size_t>(width);
  if (text.size() > columns) return stars(width);
  text.insert(0, columns - text.size(), ' ');
  return text;
}

// NaN, Inf and -Inf, right-justified.
std::string nonFinite(double value, int width) {
  return fitRight(std::isnan(value) ? "NaN" : (value > 0 ? "Inf" : "-Inf"), width);
}

// Scratch space for std::to_chars: on the stack for the usual sizes, on the heap for the rare
// item with thousands of decimals.
class CharBuffer {
 public:
  explicit CharBuffer(size_t size) {
    if (size > small_.size()) large_.resize(size);
  }
  char* begin() { return large_.empty() ? small_.data() : large_.data(); }
  char* end() { return begin() + (large_.empty() ? small_.size() : large_.size()); }

 private:
  std::array<char, 512> small_;
  std::string large_;
};

}  // namespace

std::string formatInteger(std::int64_t value, int width, int minDigits) {
  if (width > 0 && minDigits == 0 && value == 0)
    return std::string(static_cast<size_t>(width), ' ');
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  const size_t sign = value < 0 ? 1 : 0;
  if (minDigits > 0 && text.size() - sign < static_cast<size_t>(minDigits)) {
    if (width > 0 && minDigits > width) return stars(width);
    text.insert(sign, static_cast<size_t>(minDigits) - (text.size() - sign), '0');
  }
  if (width <= 0) return text;
  return fitRight(std::move(text), width);
}

std::string formatCount(std::int64_t value, int width, int minDigits) {
  std::string text = formatInteger(value, width, minDigits);
  // The digits of a number are never asterisks: asterisks mean that it did not fit.
  if (width <= 0 || text.find('*') == std::string::npos) return text;
  return formatInteger(value, 0, minDigits);
}

std::string formatFixed(double value, int width, int decimals) {
  if (width <= 0) return std::string();
  if (!std::isfinite(value)) return nonFinite(value, width);
  if (decimals < 0) decimals = 0;
  if (decimals + 1 > width) return stars(width);  // not even the point and the decimals fit
  if (value == 0) value = 0.0;                    // negative zero prints without a sign
  CharBuffer buffer(330 + static_cast<size_t>(decimals));
  const auto result =
      std::to_chars(buffer.begin(), buffer.end(), value, std::chars_format::fixed, decimals);
  std::string text(buffer.begin(), result.ptr);
  if (decimals == 0) text += '.';
  if (text.size() > static_cast<size_t>(width)) {
    // Below 1 in magnitude: the 0 before the point goes when the width leaves no room for it.
    const size_t zero = text[0] == '-' ? 1 : 0;
    if (text.compare(zero, 2, "0.") == 0) text.erase(zero, 1);
  }
  return fitRight(std::move(text), width);
}

std::string formatExponent(double value, int width, int digits) {
  if (width <= 0) return std::string();
  if (!std::isfinite(value)) return nonFinite(value, width);
  if (digits < 1 || digits + 6 > width) return stars(width);  // "0." digits "E+dd" at least
  bool negative = false;
  std::string mantissa;
  int exponent = 0;
  if (value == 0) {
    mantissa.assign(static_cast<size_t>(digits), '0');
  } else {
    // d.ddde+XX with d significant digits; the 0.ddd form has the exponent one higher.
    CharBuffer buffer(static_cast<size_t>(digits) + 16);
    const auto result = std::to_chars(buffer.begin(), buffer.end(), value,
                                      std::chars_format::scientific, digits - 1);
    const std::string_view text(buffer.begin(), static_cast<size_t>(result.ptr - buffer.begin()));
    negative = text[0] == '-';
    const size_t e = text.find('e');
    for (size_t i = negative ? 1 : 0; i < e; ++i) {
      if (text[i] != '.') mantissa += text[i];
    }
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    ++exponent;
  }
  std::string text = negative ? "-0." : "0.";
  text += mantissa;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude <= 99) text += 'E';  // three-digit exponents leave the E out
  text += exponent < 0 ? '-' : '+';
  std::string exponentDigits = std::to_string(magnitude);
  if (exponentDigits.size() < 2) exponentDigits.insert(0, 1, '0');
  text += exponentDigits;
  return fitRight(std::move(text), width);
}

}  // namespace recordio
