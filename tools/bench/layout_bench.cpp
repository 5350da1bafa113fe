// layout_bench: times the layout engine without files:
//     layout_bench [RECORDS]
// decodes RECORDS (default 1000000) data records of 60 one-column responses with
// (T1,I3,T4,I2,T6,60I1), then writes RECORDS report-like lines with
// (1X,A16,<>(1X,I6),2X,F8.3,1X,E12.5) into a sink that only counts characters, and prints
//     decode_records=N decode_seconds=S decode_ns_per_field=F
//     write_lines=N write_seconds=S checksum=C
// The checksum (decoded values and written characters) keeps the work from being optimised
// away and lets two runs be compared.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

// Counts what it is given and keeps nothing.
class CountingSink : public recordio::LineSink {
 public:
  bool put(std::string_view text) override {
    characters += text.size();
    return true;
  }
  bool endLine() override {
    ++lines;
    return true;
  }
  long long characters = 0;
  long long lines = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (records <= 0) {
    std::fputs("Usage: layout_bench [RECORDS]\n", stderr);
    return 2;
  }
  constexpr int responses = 60;
  long long checksum = 0;

  // A thousand distinct records, taken in turn, so that the decoding cannot be predicted.
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    std::string line = "  " + std::to_string(1 + i % 9) + " " + std::to_string(1 + i % 2);
    for (int k = 0; k < responses; ++k) line += static_cast<char>('0' + (i * 7 + k) % 10);
    lines.push_back(line);
  }
  const recordio::Layout recordLayout = recordio::parseLayout("(T1,I3,T4,I2,T6,60I1)");
  std::vector<int16> fields(2 + responses);
  auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < records; ++n) {
    if (recordio::decodeIntegers(recordLayout, lines[static_cast<size_t>(n % 1000)], fields) !=
        recordio::DecodeStatus::Ok) {
      std::fputs("layout_bench: a record did not decode\n", stderr);
      return 1;
    }
    checksum += fields[0] + fields[1] + fields[static_cast<size_t>(2 + n % responses)];
  }
  const double decodeSeconds = secondsSince(start);
  std::printf("decode_records=%ld decode_seconds=%.3f decode_ns_per_field=%.2f\n", records,
              decodeSeconds,
              decodeSeconds * 1e9 / (static_cast<double>(records) * (2 + responses)));

  const recordio::Layout reportLayout =
      recordio::parseLayout("(1X,A16,<>(1X,I6),2X,F8.3,1X,E12.5)");
  CountingSink sink;
  recordio::LineWriter writer(sink);
  const int counts[] = {4};
  start = std::chrono::steady_clock::now();
  for (long n = 0; n < records; ++n) {
    const recordio::OutputValue values[] = {std::string_view("Group label"),
                                            std::int64_t{n % 1000},
                                            std::int64_t{-n % 77},
                                            std::int64_t{n % 13},
                                            std::int64_t{42},
                                            static_cast<double>(n) / 7.0,
                                            static_cast<double>(n) * 1e-5};
    if (!writer.write(reportLayout, values, counts)) {
      std::fputs("layout_bench: a line was not written\n", stderr);
      return 1;
    }
  }
  const double writeSeconds = secondsSince(start);
  checksum += sink.characters;
  std::printf("write_lines=%lld write_seconds=%.3f checksum=%lld\n", sink.lines, writeSeconds,
              checksum);
  return 0;
}
