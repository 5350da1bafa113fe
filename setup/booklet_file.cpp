// Reads the booklet definition file into BookletTable and parses booklet item lists.
#include "setup/booklet_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "recordio/free_format.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "setup/booklet_tables.h"

namespace {

constexpr size_t maxTokenLength = 10;

// Reads a token as a real in a 10-character field without implied decimals: an optional sign,
// digits with an optional decimal point (at least one digit), an optional exponent introduced
// by E or D. Returns false when the token is not such a number. On success `value` is the
// number truncated towards zero, limited to +-1e6 so that any value outside the item range
// stays outside it and keeps its order.
bool readItemNumber(std::string_view token, long& value) {
  size_t pos = 0;
  const auto isDigit = [&](size_t at) {
    return at < token.size() && token[at] >= '0' && token[at] <= '9';
  };
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) ++pos;
  size_t digits = 0;
  while (isDigit(pos)) ++pos, ++digits;
  if (pos < token.size() && token[pos] == '.') {
    ++pos;
    while (isDigit(pos)) ++pos, ++digits;
  }
  if (digits == 0) return false;
  bool negativeExponent = false;
  if (pos < token.size() &&
      (token[pos] == 'e' || token[pos] == 'E' || token[pos] == 'd' || token[pos] == 'D')) {
    ++pos;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
      negativeExponent = token[pos] == '-';
      ++pos;
    }
    if (!isDigit(pos)) return false;
    while (isDigit(pos)) ++pos;
  }
  if (pos != token.size()) return false;

  // The grammar is checked; the converter only needs a leading '+' removed and D made an E.
  std::string clean(token.substr(token[0] == '+' ? 1 : 0));
  std::replace_if(
      clean.begin(), clean.end(), [](char c) { return c == 'd' || c == 'D'; }, 'e');
  double number = 0.0;
  const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), number);
  if (error == std::errc::result_out_of_range) {
    // Too small in magnitude gives 0, too large gives a value beyond any item.
    number = negativeExponent ? 0.0 : (clean[0] == '-' ? -1e7 : 1e7);
  } else if (error != std::errc() || end != clean.data() + clean.size()) {
    return false;
  }
  value = static_cast<long>(std::clamp(std::trunc(number), -1e6, 1e6));
  return true;
}

class ItemListParser {
 public:
  explicit ItemListParser(int itemCount) : itemCount_(std::max(itemCount, 0)) {}

  // Takes the next character of the line. Returns false when the parse has ended (a
  // semicolon or a failure, see status).
  bool take(char c) {
    if (c == ' ' || c == ',' || c == ';') return endToken() && c != ';';
    if (c == '-') {
      if (rangePending_) return fail(ItemListStatus::Malformed);
      if (!endToken()) return false;
      if (list_.items.empty()) return fail(ItemListStatus::Malformed);  // a range needs a start
      rangePending_ = true;
      return true;
    }
    token_ += c;
    return token_.size() <= maxTokenLength || fail(ItemListStatus::Malformed);
  }

  // Ends the line as a blank and a semicolon would: a token in progress is taken, a range
  // start left open is dropped.
  BookletItemList finish() {
    if (list_.status == ItemListStatus::WellFormed) endToken();
    return std::move(list_);
  }

 private:
  bool fail(ItemListStatus status) {
    list_.status = status;
    return false;
  }

  bool outOfRange() {
    list_.badToken = token_;
    return fail(ItemListStatus::ItemOutOfRange);
  }

  // Converts the token in progress, if any, and appends it (or the range it ends).
  bool endToken() {
    if (token_.empty()) return true;
    long v = 0;
    if (!readItemNumber(token_, v)) return fail(ItemListStatus::Malformed);
    std::vector<int16>& items = list_.items;
    if (rangePending_) {
      rangePending_ = false;
      const long start = items.back();
      if (v < start) return fail(ItemListStatus::Malformed);
      if (v > itemCount_) return outOfRange();
      if (static_cast<long>(items.size()) + (v - start) > itemCount_) {
        return fail(ItemListStatus::TooManyItems);
      }
      for (long item = start + 1; item <= v; ++item) items.push_back(static_cast<int16>(item));
    } else {
      if (v < 1 || v > itemCount_) return outOfRange();
      if (static_cast<long>(items.size()) >= itemCount_) return fail(ItemListStatus::TooManyItems);
      items.push_back(static_cast<int16>(v));
    }
    token_.clear();
    return true;
  }

  long itemCount_;
  BookletItemList list_;
  std::string token_;
  bool rangePending_ = false;
};

// Reads record 1, the declared item counts, and checks them against itemCount.
void readDeclaredCounts(recordio::LineReader& reader, const std::string& name, int itemCount,
                        BookletTable& booklets) {
  const int bookletCount = booklets.bookletCount;
  booklets.declaredItemCount.assign(bookletCount + 1, 0);
  if (bookletCount > 0) {
    const recordio::NumericTarget counts[] = {recordio::NumericTarget::of(
        std::span<int16>(booklets.declaredItemCount.data() + 1, bookletCount))};
    recordio::readFreeFormatOrThrow(reader, counts,
                                    std::to_string(bookletCount) + " booklet item counts");
  }
  int16 longest = 0;
  for (int b = 1; b <= bookletCount; ++b) {
    const int declared = booklets.declaredItemCount[b];
    // Each booklet's list has room for itemCount items only.
    if (declared < 0 || declared > itemCount) {
      throw JobError(fileErrorPrefix(name) + ": for booklet " + std::to_string(b) + ": " +
                     std::to_string(declared) + " items specified in record 1, while there are " +
                     std::to_string(itemCount) + " items.");
    }
    longest = std::max(longest, booklets.declaredItemCount[b]);
  }
  booklets.maxBookletLength = longest;
}

// Reads and checks the item list of booklet b.
void readBookletLine(recordio::LineReader& reader, const JobSettings& settings, int b,
                     BookletTable& booklets) {
  const std::string& name = settings.bookletFileName;
  // Two messages about the file's format print the name in its full field of 255 characters.
  const std::string paddedName = padded(settings.bookletFileName);
  std::string line =
      recordio::readWholeLine(reader, "the item list of booklet " + std::to_string(b));
  // A tab separates the numbers as a blank does, as in the other files.
  std::replace(line.begin(), line.end(), '\t', ' ');
  const std::string booklet = std::to_string(b);
  // The list is read from the first 255 characters. Cutting a longer list there could turn
  // its last number into another item (46 into 4) without any count changing, so a list that
  // goes on beyond them is refused; a comment after a semicolon may run on.
  if (line.size() > static_cast<size_t>(fileNameLength) &&
      line.find(';') >= static_cast<size_t>(fileNameLength) &&
      line.find_first_not_of(' ', fileNameLength) != std::string::npos) {
    throw JobError(fileErrorPrefix(name) + ": for booklet " + booklet +
                   ": the item list is longer than " + std::to_string(fileNameLength) +
                   " characters.");
  }
  line.resize(fileNameLength, ' ');
  BookletItemList list = parseItemList(line, settings.itemCount);
  switch (list.status) {
    case ItemListStatus::WellFormed: break;
    case ItemListStatus::Malformed:
      throw JobError(" ***Error while reading file " + paddedName + "for booklet " + booklet);
    case ItemListStatus::ItemOutOfRange:
      throw JobError(fileErrorPrefix(name) + ": for booklet " + booklet + ": item " +
                     list.badToken + " is not between 1 and " + std::to_string(settings.itemCount) +
                     ".");
    case ItemListStatus::TooManyItems:
      throw JobError(fileErrorPrefix(name) + ": for booklet " + booklet +
                     ": more items found than the " + std::to_string(settings.itemCount) +
                     " items of the job.");
  }
  const int found = static_cast<int>(list.items.size());
  const int declared = booklets.declaredItemCount[b];
  if (found != declared) {
    throw JobError(fileErrorPrefix(paddedName) + ": for booklet " + booklet + ": " +
                   std::to_string(found) + " items found, while " + std::to_string(declared) +
                   " specified in record 1.");
  }
  std::vector<int16>& column = booklets.bookletItems[b];
  column.assign(1, 0);
  column.insert(column.end(), list.items.begin(), list.items.end());
}

}  // namespace

BookletItemList parseItemList(std::string_view line, int itemCount) {
  ItemListParser parser(itemCount);
  const size_t last = line.find_last_not_of(' ');
  if (last != std::string_view::npos) {
    for (size_t i = 0; i <= last && parser.take(line[i]); ++i) {
    }
  }
  return parser.finish();
}

BookletTable readBookletFile(const JobSettings& settings, const ItemTable& items) {
  const std::string& name = settings.bookletFileName;
  recordio::LineReader reader;
  if (!reader.open(name)) throw JobError(" ***Error: cannot open file " + name);

  const int itemCount = std::max<int>(settings.itemCount, 0);
  BookletTable booklets;
  booklets.bookletCount = std::max<int16>(settings.bookletCount, 0);
  readDeclaredCounts(reader, name, itemCount, booklets);

  booklets.bookletItems.assign(booklets.bookletCount + 1, std::vector<int16>());
  for (int b = 1; b <= booklets.bookletCount; ++b) readBookletLine(reader, settings, b, booklets);
  reader.close();

  deriveBookletTables(settings, items, booklets);
  return booklets;
}
