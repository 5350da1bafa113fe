// Counting characters of UTF-8 text for fields of fixed width.
#include "recordio/text_width.h"

#include <algorithm>

namespace recordio {
namespace {

// Returns the length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes there
// are not one (a stray continuation byte, a truncated or overlong sequence, a surrogate, a code
// point above U+10FFFF).
size_t sequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;   // the range of the second byte, which excludes overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

TextCut cutText(std::string_view text, size_t width) {
  TextCut cut;
  while (cut.characters < width && cut.bytes < text.size()) {
    const size_t length = sequenceLength(text, cut.bytes);
    if (length == 0) {
      const size_t bytes = std::min(width, text.size());
      return {bytes, bytes};
    }
    cut.bytes += length;
    ++cut.characters;
  }
  return cut;
}

std::string fitText(std::string_view text, size_t width) {
  const TextCut cut = cutText(text, width);
  std::string field(text.substr(0, cut.bytes));
  field.append(width - cut.characters, ' ');
  return field;
}

}  // namespace recordio
