// Text in fields of a fixed number of characters. Labels are written by people in whatever code
// their editor uses; text that is valid UTF-8 is measured in characters (code points), so that a
// field cut or padded to w characters holds whole characters and lines up on screen, and any
// other text is measured in bytes, one character each, as for a single-byte code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace recordio {

// Where a field of `width` characters cuts a text: the bytes of the text it keeps and the
// characters those bytes make.
struct TextCut {
  size_t bytes = 0;
  size_t characters = 0;
};

// Returns the cut of `text` after its first `width` characters. When those characters are valid
// UTF-8 (well formed, shortest form, no surrogate, at most U+10FFFF) they are counted as
// characters; otherwise the cut is made by bytes (min(width, text.size()) of each). Text in ASCII
// is cut alike either way.
TextCut cutText(std::string_view text, size_t width);

// Returns the text cut to `width` characters and blank padded on the right to `width`
// characters, as cutText counts them.
std::string fitText(std::string_view text, size_t width);

}  // namespace recordio
