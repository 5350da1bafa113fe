// Builds the data record layout from six numbers and tries a layout before any data is read.
#include "setup/record_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "recordio/job_error.h"
#include "setup/layout_faults.h"

namespace {

// One bounded line, refusing everything after its first line end. The trial must fail on a
// layout that starts a second line, whether the second line would get text or not.
class TrialSink : public recordio::LineSink {
 public:
  explicit TrialSink(size_t capacity) : line_(capacity) {}
  bool put(std::string_view text) override { return lineEnds_ == 0 && line_.put(text); }
  bool endLine() override { return ++lineEnds_ == 1 && line_.endLine(); }
  const std::string& text() const { return line_.text(); }

 private:
  recordio::BoundedLineSink line_;
  int lineEnds_ = 0;
};

// The error line, and the line that says what is wrong.
[[noreturn]] void failFormat(const std::string& fault) {
  throw JobError(std::vector<std::string>{" ***Error in format specification", fault});
}

}  // namespace

std::string buildRecordFormat(const std::array<int16, 6>& numbers, int responseFieldCount) {
  auto number = [&](int position) { return std::to_string(numbers[position]); };
  std::string text = "(T" + number(0) + ",I" + number(1) + ",T" + number(2) + ",I" + number(3) +
                     ",T" + number(4) + "," + std::to_string(responseFieldCount) + "I" + number(5) +
                     ")";
  text.resize(std::max<size_t>(text.size(), fileNameLength), ' ');
  return text;
}

int16 responseFieldCount(const JobSettings& settings, const BookletTable& booklets) {
  return settings.allItemsInRecord ? std::max<int16>(settings.itemCount, 0)
                                   : booklets.maxBookletLength;
}

std::string recordLayoutText(const JobSettings& settings, int responseFieldCount) {
  return settings.formatGiven ? settings.recordFormat
                              : buildRecordFormat(settings.layoutNumbers, responseFieldCount);
}

RecordLayout tryRecordLayout(const std::string& recordFormat, int responseFieldCount) {
  RecordLayout result;
  result.text = trimmed(recordFormat);
  result.responseFieldCount = static_cast<int16>(std::max(responseFieldCount, 0));
  try {
    result.layout = recordio::parseLayout(result.text);
  } catch (const recordio::LayoutError& error) {
    failFormat(layoutTextFault(error));
  }
  const size_t valueCount = 2 + static_cast<size_t>(std::max(responseFieldCount, 0));
  const std::vector<recordio::OutputValue> values(valueCount, recordio::OutputValue(int64{1}));
  TrialSink sink(maxRecordLength);
  recordio::LineWriter writer(sink);
  if (!writer.write(result.layout, values)) {
    failFormat(layoutTrialFault(result.layout, responseFieldCount, false));
  }
  // The data pass decodes every record with the same layout; a layout that writes what it
  // cannot read back (I0 has no width to read) would pass here and then stop the run at the
  // first data record.
  std::vector<int16> fields(valueCount, 0);
  if (recordio::decodeIntegers(result.layout, sink.text(), fields) != recordio::DecodeStatus::Ok) {
    failFormat(layoutTrialFault(result.layout, responseFieldCount, true));
  }
  const size_t last = sink.text().find_last_not_of(' ');
  result.recordLength = static_cast<int16>(last == std::string::npos ? 0 : last + 1);
  return result;
}

void requireUsableLayoutNumbers(const std::array<int16, 6>& numbers) {
  const std::string fault = layoutNumbersFault(numbers);
  if (!fault.empty()) failFormat(fault);
}
