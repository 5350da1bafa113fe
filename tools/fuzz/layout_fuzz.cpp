// Fuzz target of the layout engine: the parser, the line writer with its sinks, the record
// decoder and the trial of a data record layout.
//
// The input is a layout text, a line end, a record, a line end, then control bytes: the
// run-time counts and the values of a write (integers, reals and texts, chosen byte by byte).
// Any text must parse into a layout or give a LayoutError naming the column. A parsed layout
// writes the values (or refuses them) and decodes the record into targets of the same kinds;
// the two decoders must agree on integer targets; every formatted field must have its width;
// and where the layout is a plain row of integer fields, a written line must decode back to
// the values written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/record_layout.h"

namespace {

using recordio::DecodeStatus;
using recordio::InputTarget;
using recordio::ItemKind;
using recordio::Layout;
using recordio::OutputValue;

constexpr size_t maxValues = 64;

// The values of the write and, for decoding, targets of the same kinds.
struct Values {
  std::vector<OutputValue> output;
  std::vector<std::string> texts;  // the storage of the text values
  std::vector<int16> integers;
  std::vector<double> reals;
  std::vector<std::string> decodedTexts;
  std::vector<InputTarget> targets;
};

void makeValues(fuzz::ByteReader& bytes, Values& values) {
  const size_t count = bytes.byte() % (maxValues + 1);
  values.texts.reserve(count);
  values.integers.assign(count, 0);
  values.reals.assign(count, 0.0);
  values.decodedTexts.assign(count, std::string());
  for (size_t i = 0; i < count; ++i) {
    const unsigned kind = bytes.byte();
    switch (kind % 4) {
      case 0:  // a small integer, which most fields hold
        values.output.emplace_back(static_cast<std::int64_t>(static_cast<std::int8_t>(kind)));
        values.targets.emplace_back(&values.integers[i]);
        break;
      case 1: {  // any 64-bit integer
        values.output.emplace_back(static_cast<std::int64_t>(bytes.word(8)));
        values.targets.emplace_back(&values.integers[i]);
        break;
      }
      case 2: {  // any double, NaN and infinities included
        const std::uint64_t bits = bytes.word(8);
        double real = 0;
        std::memcpy(&real, &bits, sizeof real);
        values.output.emplace_back(real);
        values.targets.emplace_back(&values.reals[i]);
        break;
      }
      default: {  // a text of up to 31 characters
        values.texts.emplace_back(bytes.take(kind >> 3));
        values.output.emplace_back(std::string_view(values.texts.back()));
        values.targets.emplace_back(recordio::TextTarget{&values.decodedTexts[i], kind >> 3});
        break;
      }
    }
  }
}

void checkFieldWidths(const Layout& layout, const Values& values) {
  for (const recordio::LayoutItem& item : layout.items) {
    for (const OutputValue& value : values.output) {
      if (item.kind == ItemKind::Integer) {
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
          fuzz::require(recordio::formatInteger(*integer, item.width, item.digits).size() ==
                            static_cast<size_t>(item.width),
                        "an Iw field has w columns");
        }
      } else if (item.kind == ItemKind::Fixed || item.kind == ItemKind::Exponent) {
        if (const auto* real = std::get_if<double>(&value)) {
          const std::string field = item.kind == ItemKind::Fixed
                                        ? recordio::formatFixed(*real, item.width, item.digits)
                                        : recordio::formatExponent(*real, item.width, item.digits);
          fuzz::require(field.size() == static_cast<size_t>(item.width),
                        "an F or E field has w columns");
        }
      }
    }
  }
}

// True when the layout holds only I fields, X moves, literals and groups, no run-time counts,
// and at least `count` fields before its end: then a line it writes decodes back.
bool isPlainIntegerRow(const Layout& layout, size_t count) {
  size_t fields = 0;
  std::vector<size_t> repeats{1};
  for (const recordio::LayoutItem& item : layout.items) {
    if (item.runtimeRepeat) return false;
    switch (item.kind) {
      case ItemKind::Integer: fields += repeats.back() * static_cast<size_t>(item.repeat); break;
      case ItemKind::Skip:
      case ItemKind::Literal: break;
      case ItemKind::GroupBegin:
        repeats.push_back(repeats.back() * static_cast<size_t>(item.repeat));
        break;
      case ItemKind::GroupEnd: repeats.pop_back(); break;
      default: return false;
    }
  }
  return fields >= count;
}

void checkRoundTrip(const Layout& layout, const Values& values) {
  const size_t count = values.output.size();
  if (count == 0 || !isPlainIntegerRow(layout, count)) return;
  std::vector<int16> expected;
  for (const OutputValue& value : values.output) {
    const auto* integer = std::get_if<std::int64_t>(&value);
    if (integer == nullptr || *integer < -32768 || *integer > 32767) return;
    expected.push_back(static_cast<int16>(*integer));
  }
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  if (!writer.write(layout, values.output) || sink.lines().size() != 1) return;
  const std::string& line = sink.lines().front();
  if (line.find('*') != std::string::npos) return;  // a value did not fit its field
  // Each field is read from exactly the columns it was written to, so literals and moves
  // between the fields do not matter.
  std::vector<int16> decoded(count, 0);
  fuzz::require(recordio::decodeIntegers(layout, line, decoded) == DecodeStatus::Ok,
                "a written row of integers decodes");
  fuzz::require(decoded == expected, "a written row decodes to its values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t firstEnd = input.find('\n');
  const std::string_view text = input.substr(0, firstEnd);
  input.remove_prefix(firstEnd == std::string_view::npos ? input.size() : firstEnd + 1);
  const size_t secondEnd = input.find('\n');
  const std::string_view record = input.substr(0, secondEnd);
  input.remove_prefix(secondEnd == std::string_view::npos ? input.size() : secondEnd + 1);
  fuzz::ByteReader bytes(input);

  std::vector<int> counts;
  const unsigned countCount = bytes.byte() % 5;
  for (unsigned i = 0; i < countCount; ++i) {
    counts.push_back(static_cast<std::int8_t>(bytes.byte()));
  }
  Values values;
  makeValues(bytes, values);

  // The trial of a data record layout runs on any text and fails only with its message and a
  // second line that says what is wrong.
  try {
    tryRecordLayout(std::string(text), static_cast<int>(values.output.size()));
  } catch (const JobError& error) {
    fuzz::require(error.lines().size() == 2 &&
                      error.lines()[0] == " ***Error in format specification" &&
                      error.lines()[1].starts_with("    "),
                  "a refused record layout gives the format message and its reason");
  }

  Layout layout;
  try {
    layout = recordio::parseLayout(text);
  } catch (const recordio::LayoutError& error) {
    fuzz::require(std::string_view(error.what()).rfind("bad layout at column ", 0) == 0,
                  "a layout error names the column");
    return 0;
  }
  for (const recordio::LayoutItem& item : layout.items) {
    if (item.kind == ItemKind::GroupBegin || item.kind == ItemKind::GroupEnd) {
      fuzz::require(item.partner >= 0 && item.partner < static_cast<int>(layout.items.size()) &&
                        layout.items[static_cast<size_t>(item.partner)].partner ==
                            static_cast<int>(&item - layout.items.data()),
                    "group partners point at each other");
    }
  }

  // Writing: into memory, into a bounded line, and twice in a row for a '$' left open.
  recordio::RecordingSink recording;
  recordio::LineWriter writer(recording);
  const bool written = writer.write(layout, values.output, counts);
  writer.write(layout, values.output, counts);
  recordio::BoundedLineSink bounded(maxRecordLength);
  recordio::LineWriter boundedWriter(bounded);
  const bool fitted = boundedWriter.write(layout, values.output, counts);
  fuzz::require(bounded.text().size() <= static_cast<size_t>(maxRecordLength),
                "a bounded line keeps its bound");
  if (fitted) fuzz::require(written, "what fits one line is written anywhere");
  checkFieldWidths(layout, values);
  checkRoundTrip(layout, values);

  // Decoding: targets of the kinds of the values, and integer targets only by both decoders.
  recordio::decodeRecord(layout, record, values.targets);
  std::vector<int16> fromIntegers(values.output.size(), 7);
  std::vector<int16> fromRecord(values.output.size(), 7);
  std::vector<InputTarget> integerTargets;
  for (int16& target : fromRecord) integerTargets.emplace_back(&target);
  const DecodeStatus integerStatus = recordio::decodeIntegers(layout, record, fromIntegers);
  const DecodeStatus recordStatus = recordio::decodeRecord(layout, record, integerTargets);
  fuzz::require(integerStatus == recordStatus, "both decoders end alike");
  if (integerStatus == DecodeStatus::Ok) {
    fuzz::require(fromIntegers == fromRecord, "both decoders read the same integers");
  }
  return 0;
}
