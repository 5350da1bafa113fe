// read_baseline: reads a data file line by line and decodes every record's integers from
// fixed columns, as fast as a plain reader can, and does nothing else:
//     read_baseline DATAFILE BCOL BWIDTH GCOL GWIDTH RCOL RWIDTH FIELDS
// The six numbers give the columns and widths of the booklet number, the group number and the
// first of FIELDS response codes that follow one another without gaps (the six numbers of a
// job's record layout). Lines are taken in large blocks and split at their line ends; a CR
// before the LF is dropped; columns beyond a line's end read as blanks; a line whose only
// non-blank character is in column 1 counts as blank. Every non-blank line has all of its
// fields decoded (blanks ignored, an optional sign, digits). It prints
//     records=N blank=B bad_fields=F checksum=S
// where the checksum (the sum of all decoded values) keeps the decoding from being optimised
// away and lets two runs be compared. The decoding is its own, not the program's layout
// engine, so that the baseline measures the reading and nothing of the program.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Field {
  int start;  // 0-based column
  int width;
};

struct Totals {
  long records = 0, blank = 0, badFields = 0;
  long long checksum = 0;
};

// Decodes one integer field from a line padded with blanks to the record length.
inline int decodeField(const char* text, int width, long& badFields) {
  int value = 0, i = 0;
  bool negative = false, seenSign = false;
  for (; i < width; ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if ((c == '-' || c == '+') && !seenSign) {
      negative = c == '-';
      seenSign = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      seenSign = true;
    } else {
      ++badFields;
      return 0;
    }
  }
  return negative ? -value : value;
}

void decodeLine(const char* line, size_t length, std::vector<char>& record,
                const std::vector<Field>& fields, Totals& totals) {
  if (length > 0 && line[length - 1] == '\r') --length;
  const size_t recordLength = record.size();
  const size_t used = std::min(length, recordLength);
  size_t trimmed = used;
  while (trimmed > 0 && line[trimmed - 1] == ' ') --trimmed;
  ++totals.records;
  if (trimmed <= 1) {
    ++totals.blank;
    return;
  }
  std::memcpy(record.data(), line, used);
  std::memset(record.data() + used, ' ', recordLength - used);
  for (const Field& f : fields)
    totals.checksum += decodeField(record.data() + f.start, f.width, totals.badFields);
}

bool parseNumber(const char* text, int& value) {
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && value > 0 && value <= 100000;
}

}  // namespace

int main(int argc, char** argv) {
  int n[7];
  bool ok = argc == 9;
  for (int i = 0; ok && i < 7; ++i) ok = parseNumber(argv[i + 2], n[i]);
  if (!ok) {
    std::fputs("Usage: read_baseline DATAFILE BCOL BWIDTH GCOL GWIDTH RCOL RWIDTH FIELDS\n",
               stderr);
    return 2;
  }
  std::vector<Field> fields = {{n[0] - 1, n[1]}, {n[2] - 1, n[3]}};
  for (int i = 0; i < n[6]; ++i) fields.push_back({n[4] - 1 + i * n[5], n[5]});
  int recordLength = 0;
  for (const Field& f : fields) recordLength = std::max(recordLength, f.start + f.width);
  std::vector<char> record(recordLength, ' ');

  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) {
    std::fprintf(stderr, "read_baseline: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  Totals totals;
  constexpr size_t blockSize = size_t(1) << 20;
  std::vector<char> buffer(blockSize);
  size_t kept = 0;  // characters of an unfinished line at the buffer's start
  for (;;) {
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than a block
    const size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
    const size_t filled = kept + got;
    const char* p = buffer.data();
    const char* const end = p + filled;
    while (const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p))) {
      decodeLine(p, newline - p, record, fields, totals);
      p = newline + 1;
    }
    kept = end - p;
    if (got == 0) {
      if (kept > 0) decodeLine(p, kept, record, fields, totals);  // last line without LF
      break;
    }
    std::memmove(buffer.data(), p, kept);
  }
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "read_baseline: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("records=%ld blank=%ld bad_fields=%ld checksum=%lld\n", totals.records, totals.blank,
              totals.badFields, totals.checksum);
  return 0;
}
