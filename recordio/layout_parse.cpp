// Turns a layout text into a Layout: a flat list of items in which every group knows its
// closing item, plus the reversion point.
//
// The text comes from the user (the data record layout) as well as from the program, so any
// text must end in a Layout or a LayoutError that names the column, never in a crash: numbers
// are capped before they can overflow and the nesting depth bounds the recursion.
#include <string>

#include "recordio/layout.h"

namespace recordio {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Layout parse() {
    skipBlanks();
    const bool opensWithParenthesis = !atEnd() && text_[pos_] == '(';
    parseList(0);
    stripOuterParentheses(opensWithParenthesis);
    layout_.reversionIndex = lastTopLevelGroup();
    return std::move(layout_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw LayoutError(static_cast<int>(pos_ + 1), what);
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  void skipBlanks() {
    while (!atEnd() && isBlank(text_[pos_])) ++pos_;
  }

  // The next character after blanks, in upper case; '\0' at the end of the text.
  char peek() {
    skipBlanks();
    return atEnd() ? '\0' : upper(text_[pos_]);
  }

  // Reads an unsigned number (blanks between its digits are ignored, as everywhere outside
  // literals). Returns -1 when no digit follows.
  int readNumber() {
    if (!isDigit(peek())) return -1;
    int value = 0;
    while (isDigit(peek())) {
      value = value * 10 + (text_[pos_] - '0');
      if (value > maxLayoutNumber) fail("number above " + std::to_string(maxLayoutNumber));
      ++pos_;
    }
    return value;
  }

  // A number that must follow a descriptor, at least `least`.
  int requireNumber(const char* what, int least) {
    const int value = readNumber();
    if (value < 0) fail(std::string("missing ") + what);
    if (value < least) fail(std::string(what) + " of 0 not allowed");
    return value;
  }

  // Reads a comma-separated list up to the ')' that closes it (left unread) or, at depth 0, up
  // to the end of the text. Commas may be left out around '/' and '$'.
  void parseList(int depth) {
    bool any = false;            // an item has been read
    bool afterComma = false;     // the last thing read was a comma
    bool needSeparator = false;  // the last item must be followed by a comma, '/', '$' or ')'
    while (true) {
      const char c = peek();
      if (c == '\0' && !atEnd()) fail("unexpected character");
      if (c == '\0' || c == ')') {
        if (c == '\0' && depth > 0) fail("missing )");
        if (c == ')' && depth == 0) fail("unbalanced )");
        if (afterComma) fail("item missing after comma");
        if (c == ')' && !any) fail("empty group");
        return;
      }
      if (c == ',') {
        if (!any || afterComma) fail("misplaced comma");
        afterComma = true;
        needSeparator = false;
        ++pos_;
        continue;
      }
      if (c == '/' || c == '$') {
        add(c == '/' ? ItemKind::NewLine : ItemKind::KeepLine);
        ++pos_;
        needSeparator = false;
      } else {
        if (needSeparator) fail("missing comma");
        needSeparator = !parseItem(depth);
      }
      any = true;
      afterComma = false;
    }
  }

  // Reads one item (with its repeat count) other than a bare '/' or '$'. Returns true when the
  // item was a repeated '/', which needs no comma after it.
  bool parseItem(int depth) {
    const char first = peek();
    if (first == '"' || first == '\'') {
      parseLiteral(first);
      return false;
    }
    int repeat = 1;
    bool counted = false;
    bool runtime = false;
    if (isDigit(first)) {
      repeat = readNumber();
      if (repeat == 0) fail("repeat count of 0 not allowed");
      counted = true;
    } else if (first == '<') {
      ++pos_;
      if (peek() != '>') fail("expected <>");
      ++pos_;
      runtime = true;
    }
    const char c = peek();
    if (c == '\0') fail("descriptor missing after repeat count");
    if (c == '(') {
      parseGroup(repeat, runtime, depth);
      return false;
    }
    if ((counted || runtime) && (c == '"' || c == '\'' || c == 'T' || c == '$')) {
      fail("repeat count not allowed here");
    }
    if (c == '/') {
      if (runtime) fail("repeat count not allowed here");
      add(ItemKind::NewLine).repeat = repeat;
      ++pos_;
      return true;
    }
    ++pos_;
    LayoutItem item;
    item.repeat = repeat;
    switch (c) {
      case 'I':
        item.width = requireNumber("width", 0);
        item.kind = item.width == 0 ? ItemKind::IntegerMinimal : ItemKind::Integer;
        if (peek() == '.') {
          ++pos_;
          item.digits = requireNumber("digit count", 0);
          if (item.width > 0 && item.digits > item.width) fail("more digits than width");
        }
        break;
      case 'F':
      case 'E':
        item.kind = c == 'F' ? ItemKind::Fixed : ItemKind::Exponent;
        item.width = requireNumber("width", 1);
        if (peek() != '.') fail("missing decimals");
        ++pos_;
        item.digits = requireNumber(c == 'F' ? "decimals" : "digit count", c == 'F' ? 0 : 1);
        break;
      case 'A':
        item.width = readNumber();
        if (item.width == 0) fail("width of 0 not allowed");
        item.kind = item.width < 0 ? ItemKind::TextWhole : ItemKind::TextWidth;
        if (item.width < 0) item.width = 0;
        break;
      case 'X':  // the count is the distance; a bare X moves one column
        if (runtime) fail("repeat count not allowed here");
        item.kind = ItemKind::Skip;
        item.width = repeat;
        item.repeat = 1;
        break;
      case 'T':
        item.kind = ItemKind::Column;
        if (peek() == 'L' || peek() == 'R') {
          item.kind = peek() == 'L' ? ItemKind::ColumnLeft : ItemKind::ColumnRight;
          ++pos_;
        }
        item.width = requireNumber("column", 1);
        break;
      default: --pos_; fail(std::string("unknown descriptor '") + text_[pos_] + "'");
    }
    if (runtime) {
      item.runtimeRepeat = true;
      item.runtimeIndex = runtimeCount_++;
    }
    layout_.items.push_back(std::move(item));
    return false;
  }

  // A quoted text; a doubled quote inside stands for one quote.
  void parseLiteral(char quote) {
    ++pos_;
    std::string text;
    while (true) {
      if (atEnd()) fail("unterminated text");
      const char c = text_[pos_++];
      if (c != quote) {
        text += c;
      } else if (!atEnd() && text_[pos_] == quote) {
        text += quote;
        ++pos_;
      } else {
        break;
      }
    }
    add(ItemKind::Literal).text = std::move(text);
  }

  // A group whose '(' is the next character; `depth` groups are open around it.
  void parseGroup(int repeat, bool runtime, int depth) {
    if (depth >= maxLayoutDepth) fail("groups nested too deep");
    ++pos_;
    const int begin = static_cast<int>(layout_.items.size());
    LayoutItem& open = add(ItemKind::GroupBegin);
    open.repeat = repeat;
    if (runtime) {
      open.runtimeRepeat = true;
      open.runtimeIndex = runtimeCount_++;
    }
    parseList(depth + 1);
    ++pos_;  // the ')'
    const int end = static_cast<int>(layout_.items.size());
    add(ItemKind::GroupEnd).partner = begin;
    layout_.items[static_cast<size_t>(begin)].partner = end;
  }

  LayoutItem& add(ItemKind kind) {
    LayoutItem& item = layout_.items.emplace_back();
    item.kind = kind;
    return item;
  }

  // "(I3,2(I1))" and "I3,2(I1)" are the same layout: parentheses around the whole text are not
  // a group (so the reversion point of both is 2(I1)). A counted "1(...)" stays a group.
  void stripOuterParentheses(bool opensWithParenthesis) {
    std::vector<LayoutItem>& items = layout_.items;
    if (!opensWithParenthesis || items.empty() || items.front().kind != ItemKind::GroupBegin ||
        items.front().partner != static_cast<int>(items.size()) - 1) {
      return;
    }
    items.pop_back();
    items.erase(items.begin());
    for (LayoutItem& item : items) {
      if (item.partner >= 0) --item.partner;
    }
  }

  int lastTopLevelGroup() const {
    const std::vector<LayoutItem>& items = layout_.items;
    int last = 0;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      if (items[static_cast<size_t>(i)].kind == ItemKind::GroupBegin) {
        last = i;
        i = items[static_cast<size_t>(i)].partner;
      }
    }
    return last;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int runtimeCount_ = 0;
  Layout layout_;
};

}  // namespace

Layout parseLayout(std::string_view text) { return Parser(text).parse(); }

}  // namespace recordio
