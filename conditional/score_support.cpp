// The support of a list's score distribution by shifts of bit sets, and the fixed part score.
#include "conditional/score_support.h"

#include <algorithm>

namespace {

// Word w of the bit set `words` shifted up by `shift` places.
std::uint64_t shiftedWord(std::span<const std::uint64_t> words, size_t w, int shift) {
  const size_t wordShift = static_cast<size_t>(shift) / 64;
  const unsigned bitShift = static_cast<unsigned>(shift) % 64;
  if (w < wordShift) return 0;
  const size_t source = w - wordShift;
  std::uint64_t bits = words[source] << bitShift;
  if (bitShift != 0 && source >= 1) bits |= words[source - 1] >> (64 - bitShift);
  return bits;
}

}  // namespace

void ScoreSupport::assign(std::span<const int16> weights, std::span<const int16> levels,
                          int count) {
  int max = 0;
  for (int i = 1; i <= count; ++i) max += weights[i] * levels[i];
  max_ = max;
  words_.assign(static_cast<size_t>(max) / 64 + 1, 0);
  words_[0] = 1;  // score 0: every item in category 0
  int reached = 0;
  for (int i = 1; i <= count; ++i) {
    const int weight = weights[i];
    if (weight == 0 || levels[i] == 0) continue;
    reached += weight * levels[i];
    // From the top word down, so that every word read (at or below the one written) still
    // holds the support without item i.
    for (size_t w = static_cast<size_t>(reached) / 64 + 1; w-- > 0;) {
      std::uint64_t bits = words_[w];
      for (int x = 1; x <= levels[i]; ++x) bits |= shiftedWord(words_, w, weight * x);
      words_[w] = bits;
    }
  }
}

int fixedPartScore(const ScoreSupport& inside, const ScoreSupport& outside, int s) {
  int found = -1;
  for (int v = std::max(0, s - outside.max()); v <= std::min(inside.max(), s); ++v) {
    if (!inside.has(v) || !outside.has(s - v)) continue;
    if (found >= 0) return -1;
    found = v;
  }
  return found;
}
