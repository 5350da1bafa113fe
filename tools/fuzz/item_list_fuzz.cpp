// Fuzz target of the booklet item list parser.
//
// The first two bytes give the number of items of the job (any 16-bit value, negative ones
// included); the rest is one booklet line, of any length. Whatever the line, the parser must
// return a list whose items all lie between 1 and the number of items, no more of them than
// that number, and a status; a well-formed line with a semicolon must parse the same with any
// text after the semicolon.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "setup/booklet_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::ByteReader bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const int itemCount = static_cast<std::int16_t>(bytes.word(2));
  const std::string_view line = bytes.rest();

  const BookletItemList list = parseItemList(line, itemCount);
  fuzz::require(static_cast<long>(list.items.size()) <= std::max(itemCount, 0),
                "a list holds no more items than the job");
  for (int16 item : list.items) {
    fuzz::require(item >= 1 && item <= itemCount, "every listed item is an item of the job");
  }
  fuzz::require(list.status == ItemListStatus::ItemOutOfRange || list.badToken.empty(),
                "only an item out of range names a token");

  const size_t semicolon = line.find(';');
  if (list.status == ItemListStatus::WellFormed && semicolon != std::string_view::npos) {
    const std::string cut = std::string(line.substr(0, semicolon + 1)) + " 1-- x;";
    const BookletItemList again = parseItemList(cut, itemCount);
    fuzz::require(again.status == list.status && again.items == list.items,
                  "nothing after a semicolon counts");
  }
  return 0;
}
