// The second lines of " ***Error in format specification".
#include "setup/layout_faults.h"

#include <algorithm>
#include <string>

#include "recordio/layout_fields.h"

namespace {

using recordio::FirstLineFields;
using recordio::ItemKind;
using recordio::LayoutItem;

// What field `index` (0-based) of a data record holds.
std::string fieldName(size_t index) {
  if (index == 0) return "the booklet number";
  if (index == 1) return "the group number";
  // Fields 0 and 1 are the booklet and the group, so index 2 gives "response 1".
  return "response " + std::to_string(index - 1);
}

// The descriptor as it would be written in a format.
std::string descriptorText(const LayoutItem& item) {
  const std::string width = std::to_string(item.width);
  const std::string digits = std::to_string(item.digits);
  switch (item.kind) {
    // A negative digits value means that no digits part is written: width 5 gives "I5" with digits
    // -1 and "I5.3" with digits 3.
    case ItemKind::Integer: return "I" + width + (item.digits >= 0 ? "." + digits : "");
    case ItemKind::IntegerMinimal: return "I0" + (item.digits >= 0 ? "." + digits : "");
    case ItemKind::Fixed: return "F" + width + "." + digits;
    case ItemKind::Exponent: return "E" + width + "." + digits;
    case ItemKind::TextWidth: return "A" + width;
    case ItemKind::TextWhole: return "A";
    default: return "";
  }
}

// Lets layoutTrialFault tell a run-time repeat count from a format that never reaches its fields,
// since the walk ends in Fault for both.
bool hasRuntimeCount(const recordio::Layout& layout) {
  for (const LayoutItem& item : layout.items) {
    if (item.runtimeRepeat) return true;
  }
  return false;
}

}  // namespace

// Two reasons are matched by their exact text and reworded; any other reason passes through
// unchanged with its column. An empty reason falls back to what(), without a column. Rewording
// "missing )" or "unbalanced )" where the error is raised would silently bypass the replacement.
std::string layoutTextFault(const recordio::LayoutError& error) {
  std::string reason = error.reason();
  if (reason == "missing )") reason = "unbalanced parentheses, a ) is missing";
  if (reason == "unbalanced )") reason = "unbalanced parentheses, a ) without its (";
  if (reason.empty()) return std::string("    The format cannot be read: ") + error.what();
  return "    The format cannot be read at column " + std::to_string(error.column()) + ": " +
         reason;
}

// Names one cause for a layout that failed its trial; `wrote` tells whether the write half
// succeeded. The checks run from structure to width, the first match wins, and the last message is
// reached by elimination. It is therefore meaningful only after a failed trial, as even a sound
// layout gets a message.
std::string layoutTrialFault(const recordio::Layout& layout, int responseFieldCount, bool wrote) {
  // Booklet and group come before the responses: 30 responses need 32 fields, and a negative count
  // is taken as 0.
  const size_t needed = 2 + static_cast<size_t>(std::max(responseFieldCount, 0));
  const FirstLineFields walk = recordio::firstLineFields(layout, needed);
  // The faults of the layout's structure first, in the order in which a write meets them.
  for (size_t i = 0; i < walk.fields.size(); ++i) {
    const LayoutItem& field = *walk.fields[i];
    if (field.kind != ItemKind::Integer && field.kind != ItemKind::IntegerMinimal) {
      return "    The descriptor " + descriptorText(field) + " cannot read " + fieldName(i) +
             ": every field of a data record is an integer, read with Iw";
    }
  }
  switch (walk.end) {
    case FirstLineFields::End::NewLine:
      return "    The format starts a second line with /, but a data record is one line";
    case FirstLineFields::End::LayoutEnded:
      // With 12 fields found and 30 responses needed, the message reports 10 response fields.
      if (walk.fields.size() >= 2) {
        const size_t responses = walk.fields.size() - 2;
        return "    The format has " + std::to_string(responses) +
               (responses == 1 ? " response field" : " response fields") + " where the job needs " +
               std::to_string(responseFieldCount);
      }
      // The number of fields found is also the index of the first missing one: after one field,
      // the group number is missing.
      return "    The format has no field for " + fieldName(walk.fields.size());
    case FirstLineFields::End::Fault:
      if (hasRuntimeCount(layout)) {
        return "    The format has a run-time repeat count <>, which a data record layout "
               "cannot have";
      }
      return "    The format goes on without end and never reaches its fields";
    case FirstLineFields::End::AllValues: break;
  }
  // What remains when every field is an integer on the first line: a write fails only on the
  // length of the line, a read-back only on a field without width or on fields that overlap.
  if (!wrote) {
    return "    The format reaches beyond column " + std::to_string(maxRecordLength) +
           ", the last column of a data record that is read";
  }
  // I0 passes the kind check above because it can be written; only reading needs a width.
  for (size_t i = 0; i < walk.fields.size(); ++i) {
    if (walk.fields[i]->kind == ItemKind::IntegerMinimal) {
      return "    The descriptor " + descriptorText(*walk.fields[i]) + " cannot read " +
             fieldName(i) + ": a field that is read needs a width of 1 or more";
    }
  }
  return "    A record written with the format cannot be read back with it: a field overlaps a "
         "text or another field";
}

std::string layoutNumbersFault(const std::array<int16, 6>& numbers) {
  static const char* const names[] = {
      "column of the booklet number", "width of the booklet number",  "column of the group number",
      "width of the group number",    "column of the first response", "width of each response",
  };
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] < 1) {
      return "    The " + std::string(names[i]) + " on line 10 is " + std::to_string(numbers[i]) +
             "; each of the six numbers must be 1 or more";
    }
  }
  return std::string();
}

// Looks for the same letters by which classifyLayoutLine calls a line Invalid, so such a line gets
// a non-empty text. Columns count from 1: in "3 I2" the letter stands in column 3.
std::string layoutLineFault(const std::string& line) {
  const size_t at = line.find_first_of("Ii");
  if (at == std::string::npos) return std::string();
  return "    Line 10 has no ( and so must hold six numbers, but column " + std::to_string(at + 1) +
         " holds the letter " + line[at];
}
