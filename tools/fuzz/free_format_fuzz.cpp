// Fuzz target of the free-format number reader and the whole-line text reader.
//
// The first byte gives the number of reads (1 to 4); each read has one control byte: its
// integer and real target counts, whether it is a whole-line read instead, and where a
// split read is cut in two. The rest of the input is the text of the file. Every read is made
// twice on two readers of the same file: once as one fill of all targets and once as two
// fills of the same targets; both must leave the same values, the same status and the same
// line, because a read spread over several fills goes on exactly where the previous fill
// stopped. Failures must come back as a status, and as one " ***Error" line naming the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "recordio/free_format.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"

namespace {

using recordio::FreeFormatRead;
using recordio::FreeFormatResult;
using recordio::LineReader;
using recordio::NumericTarget;

constexpr int16 unsetInteger = -12345;
constexpr double unsetReal = -1.25e300;

// The lines of the text as the reader counts them: ended by LF, or by CR alone in a file whose
// first bytes (recordio::crAloneProbe) hold a CR and no LF.
long countLines(std::string_view text) {
  const std::string_view probe = text.substr(0, recordio::crAloneProbe);
  const bool crAlone =
      probe.find('\r') != std::string_view::npos && probe.find('\n') == std::string_view::npos;
  const char end = crAlone ? '\r' : '\n';
  long lines = 0;
  for (char c : text) lines += c == end;
  return lines + (!text.empty() && text.back() != end);
}

struct Targets {
  std::vector<int16> integers;
  std::vector<double> reals;

  Targets(size_t integerCount, size_t realCount)
      : integers(integerCount, unsetInteger), reals(realCount, unsetReal) {}

  bool operator==(const Targets& other) const {
    if (integers != other.integers || reals.size() != other.reals.size()) return false;
    for (size_t i = 0; i < reals.size(); ++i) {  // bit for bit, so that NaN equals NaN
      if (std::memcmp(&reals[i], &other.reals[i], sizeof(double)) != 0) return false;
    }
    return true;
  }
};

void checkErrorLine(const std::string& path, const FreeFormatResult& result) {
  const std::string line = recordio::freeFormatErrorLine(path, result, "values");
  fuzz::require(line.rfind(" ***Error in file " + path, 0) == 0,
                "a failed read names its file on an error line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::ByteReader bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const int readCount = 1 + static_cast<int>(bytes.byte() & 3);
  std::vector<unsigned> controls;
  for (int r = 0; r < readCount; ++r) controls.push_back(bytes.byte());
  const std::string_view text = bytes.rest();
  const std::string path = std::string(fuzz::WorkFolder::path()) + "/input.txt";
  fuzz::writeFile(path, text);
  const long lineCount = countLines(text);

  LineReader whole;
  LineReader split;
  fuzz::require(whole.open(path) && split.open(path), "the input file opens");
  long lastLine = 0;
  for (unsigned control : controls) {
    const size_t integerCount = control & 7;
    const size_t realCount = (control >> 3) & 7;
    if ((control & 0xC0) == 0xC0) {
      // A whole-line read on both readers: the same text, cut or padded to the length.
      const size_t length = integerCount * 40;
      std::string first;
      std::string second;
      bool firstFailed = false;
      bool secondFailed = false;
      try {
        first = recordio::readTextLine(whole, length, "a line");
      } catch (const JobError& error) {
        firstFailed = true;
        fuzz::require(error.lines().size() == 1 && error.lines()[0].rfind(" ***Error", 0) == 0,
                      "a failed line read gives one error line");
      }
      try {
        second = recordio::readTextLine(split, length, "a line");
      } catch (const JobError&) {
        secondFailed = true;
      }
      fuzz::require(firstFailed == secondFailed && first == second, "line reads agree");
      fuzz::require(firstFailed || first.size() == length, "a line read has its length");
      continue;
    }

    Targets one(integerCount, realCount);
    const NumericTarget all[] = {NumericTarget::of(std::span<int16>(one.integers)),
                                 NumericTarget::of(std::span<double>(one.reals))};
    const FreeFormatResult result = recordio::readFreeFormat(whole, all);

    // The same read in two fills, cut after `cut` of the integer targets.
    Targets two(integerCount, realCount);
    const size_t cut = std::min<size_t>((control >> 6) * 2, integerCount);
    FreeFormatRead read(split);
    const NumericTarget firstPart[] = {
        NumericTarget::of(std::span<int16>(two.integers.data(), cut))};
    const NumericTarget secondPart[] = {
        NumericTarget::of(std::span<int16>(two.integers.data() + cut, integerCount - cut)),
        NumericTarget::of(std::span<double>(two.reals))};
    FreeFormatResult splitResult = read.fill(firstPart);
    if (splitResult.ok()) splitResult = read.fill(secondPart);

    fuzz::require(one == two, "one fill and two fills leave the same values");
    fuzz::require(result.status == splitResult.status, "one fill and two fills end alike");
    fuzz::require(result.lineNumber == splitResult.lineNumber,
                  "one fill and two fills end on the same line");
    fuzz::require(result.badToken == splitResult.badToken, "both fills name the same token");
    fuzz::require(result.lineNumber >= lastLine && result.lineNumber <= lineCount,
                  "reads move forward within the file");
    lastLine = result.lineNumber;
    if (!result.ok()) {
      checkErrorLine(path, result);
      fuzz::require(result.status != FreeFormatResult::Status::BadValue || !result.badToken.empty(),
                    "a bad value is shown");
      break;
    }
  }
  return 0;
}
