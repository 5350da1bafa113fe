// Reading the person-variables file: the header's columns, then every row checked and kept.
#include "setup/person_variables.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "recordio/job_error.h"
#include "setup/csv_rows.h"

namespace {

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A decimal number that fills the whole (trimmed) text.
std::optional<double> decimalNumber(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A whole number of digits only, at most `limit`.
std::optional<long long> wholeNumber(std::string_view text, long long limit) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = 10 * value + (digit - '0');
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The number r of a replicate column "rep_r", or 0 for another name.
int replicateNumber(std::string_view name) {
  if (!name.starts_with("rep_")) return 0;
  const auto r = wholeNumber(name.substr(4), 100000);
  return r && *r >= 1 ? static_cast<int>(*r) : 0;
}

constexpr long long largestLine = 2147483647;

// Where the columns the run reads stand in a row.
struct Columns {
  size_t count = 0;
  int key = -1;
  int weight = -1;
  std::vector<int> replicates;  // [r - 1]
  std::vector<int> by;          // in the order of --by
};

// The first fault of a stretch of rows: its row and line, and what it is.
struct RowFault {
  int32 row = -1;  // -1: none
  int32 line = 0;
  std::string what;
};

// A stretch of the file's rows, from a row start: its rows are [firstRow, firstRow + rows).
struct Stretch {
  size_t begin = 0;
  size_t end = 0;
  int32 firstLine = 0;
  int32 firstRow = 0;
  int32 rows = 0;
  RowFault fault;
  // The rows whose replicate weights take too many values for a row's small table, and their
  // weights as read.
  std::vector<size_t> plainRows;
  std::vector<double> plainWeights;
};

// Gives the whole memory pages within [begin, end) back to the system: the text of rows that
// have been read is not read again, and a large file's bytes need not stay beside its rows.
// The pages read as zeros afterwards.
void releasePages(const char* begin, const char* end) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// How many bytes of rows a stretch reads before it gives their pages back.
constexpr size_t releaseBytes = size_t{4} << 20;

class Reader {
 public:
  // `releasable`: the text lies in memory of its own mapping, whose pages may be given back
  // as their rows are read.
  Reader(const PersonVariablesRequest& request, std::string_view text, bool releasable = false)
      : request_(request), text_(text), releasable_(releasable) {}

  PersonVariables read() {
    result_.fileName = request_.fileName;
    result_.replicates = request_.replicates;
    result_.byNames = request_.by;
    CsvRowReader header(text_);
    readHeader(header);
    std::vector<Stretch> stretches = split(header.offset(), header.rowLine() + 1);
    int32 rows = 0;
    for (Stretch& stretch : stretches) {
      stretch.firstRow = rows;
      rows += stretch.rows;
    }
    allocate(rows);
    runEach(stretches, [&](Stretch& stretch) { takeRows(stretch); });
    for (Stretch& stretch : stretches) {
      result_.replicateWeights.keepPlain(stretch.plainRows, std::move(stretch.plainWeights));
    }
    keyRows(stretches);
    return std::move(result_);
  }

 private:
  [[noreturn]] void fault(const std::string& what) const {
    throw JobError(" ***Error in the person-variables file " + request_.fileName + ": " + what);
  }
  [[noreturn]] void lineFault(int32 line, const std::string& what) const {
    fault("line " + std::to_string(line) + ": " + what);
  }

  void readHeader(CsvRowReader& rows) {
    std::vector<std::string> names;
    std::string error;
    if (!rows.next(names, error)) fault("the file is empty; it needs a header row");
    if (!error.empty()) lineFault(rows.rowLine(), error);
    columns_.count = names.size();
    std::set<std::string> seen;
    std::map<int, int> replicates;  // r → column
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string name(trimmed(names[i]));
      if (!seen.insert(name).second) fault("the header names the column " + name + " twice");
      const int column = static_cast<int>(i);
      if (name == "line" || name == "id") {
        if (columns_.key >= 0) fault("the header has both key columns, line and id");
        columns_.key = column;
        result_.key = name == "line" ? PersonKey::line : PersonKey::id;
      } else if (name == "weight") {
        columns_.weight = column;
      } else if (const int r = replicateNumber(name); r > 0) {
        replicates[r] = column;
      }
    }
    if (columns_.key < 0) fault("the header has no key column: line or id");
    if (result_.key == PersonKey::id && !request_.idColumns) {
      fault("the key column id needs the record's columns: --id-columns FROM-TO");
    }
    if (result_.key == PersonKey::line && request_.idColumns) {
      fault("--id-columns is given, but the key column is line, not id");
    }
    int expected = 1;
    for (const auto& [r, column] : replicates) {
      if (r != expected) {
        fault("the replicate weights have a gap: rep_" + std::to_string(expected) +
              " is missing before rep_" + std::to_string(r));
      }
      columns_.replicates.push_back(column);
      ++expected;
    }
    result_.hasWeight = columns_.weight >= 0;
    result_.replicateCount = static_cast<int>(columns_.replicates.size());
    const bool formula = request_.replicates.method != ReplicateMethod::none;
    if (result_.replicateCount > 0 && !result_.hasWeight) {
      fault("replicate weights need the full-sample weight, a column named weight");
    }
    if (result_.replicateCount > 0 && !formula) {
      fault(
          "the file has replicate weights; --replicates must name their formula "
          "(jk2, brr or fay=K)");
    }
    if (result_.replicateCount == 0 && formula) {
      fault("--replicates is given, but the file has no replicate weights rep_1 ... rep_R");
    }
    for (const std::string& name : request_.by) {
      int column = -1;
      for (size_t i = 0; i < names.size(); ++i) {
        if (trimmed(names[i]) == name) column = static_cast<int>(i);
      }
      if (column < 0) fault("--by names the column " + name + ", which the header lacks");
      columns_.by.push_back(column);
    }
  }

  // Splits the rows after the header into stretches that begin at row starts, with their
  // first lines and numbers of rows. A small file is one stretch.
  std::vector<Stretch> split(size_t begin, int32 firstLine) const {
    const size_t size = text_.size();
    const size_t wanted =
        size - begin < (size_t{1} << 20) ? 1 : std::max<size_t>(1, 4 * threadCount());
    std::vector<size_t> nominal;
    for (size_t i = 0; i < wanted; ++i) nominal.push_back(begin + (size - begin) * i / wanted);
    nominal.push_back(size);
    // Per nominal stretch its quotes and line ends, which give the quoting and the line at
    // each nominal start.
    std::vector<size_t> quotes(wanted), lineEnds(wanted);
    std::vector<size_t> index(wanted);
    for (size_t i = 0; i < wanted; ++i) index[i] = i;
    runEach(index, [&](size_t& i) {
      const std::string_view part = text_.substr(nominal[i], nominal[i + 1] - nominal[i]);
      quotes[i] = static_cast<size_t>(std::count(part.begin(), part.end(), '"'));
      lineEnds[i] = static_cast<size_t>(std::count(part.begin(), part.end(), '\n'));
    });
    std::vector<Stretch> stretches(wanted);
    size_t quotesBefore = 0;
    size_t linesBefore = 0;
    for (size_t i = 0; i < wanted; ++i) {
      Stretch& s = stretches[i];
      s.begin = i == 0 ? begin : nextRowStart(text_, nominal[i], quotesBefore % 2 == 1);
      s.begin = std::max(s.begin, i == 0 ? begin : stretches[i - 1].begin);
      const std::string_view skipped = text_.substr(nominal[i], s.begin - nominal[i]);
      s.firstLine =
          static_cast<int32>(firstLine + linesBefore +
                             static_cast<size_t>(std::count(skipped.begin(), skipped.end(), '\n')));
      quotesBefore += quotes[i];
      linesBefore += lineEnds[i];
    }
    for (size_t i = 0; i < wanted; ++i) {
      stretches[i].end = i + 1 < wanted ? stretches[i + 1].begin : size;
    }
    runEach(stretches,
            [&](Stretch& s) { s.rows = rowsIn(text_.substr(s.begin, s.end - s.begin)); });
    return stretches;
  }

  static size_t threadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, 64);
  }

  // Runs `work` on every item, on threads of their own where the system gives them (one that
  // it refuses is done on this thread).
  template <class Item, class Work>
  static void runEach(std::vector<Item>& items, Work work) {
    if (items.size() == 1) {
      work(items.front());
      return;
    }
    const size_t workers = std::min(items.size(), threadCount());
    std::vector<std::thread> threads;
    const auto share = [&](size_t w) {
      for (size_t i = w; i < items.size(); i += workers) work(items[i]);
    };
    for (size_t w = 1; w < workers; ++w) {
      try {
        threads.emplace_back(share, w);
      } catch (const std::system_error&) {
        share(w);
      }
    }
    share(0);
    for (std::thread& thread : threads) thread.join();
  }

  void allocate(int32 rows) {
    const auto n = static_cast<size_t>(rows);
    result_.csvLine.assign(n, 0);
    result_.weight.assign(n, 1.0);
    // Every row's replicate weights are kept when the row is read; the rows of a fault are not
    // used.
    result_.replicateWeights.allocate(n, result_.replicateCount);
    result_.byLabel.assign(n, std::string());
    result_.byValues.assign(n * columns_.by.size(), std::string());
    if (result_.key == PersonKey::line) {
      lineKeys_.assign(n, 0);
    } else {
      idKeys_.assign(n, std::string());
    }
  }

  // Reads the rows of one stretch into their places, up to its first fault.
  void takeRows(Stretch& stretch) {
    CsvRowReader rows(text_.substr(stretch.begin, stretch.end - stretch.begin), stretch.firstLine,
                      false);
    std::vector<std::string> fields;
    std::vector<double> replicates(columns_.replicates.size());
    std::string error;
    const char* const start = text_.data() + stretch.begin;
    size_t released = 0;  // the bytes of the stretch whose pages are given back
    int32 i = 0;
    for (; i < stretch.rows && rows.next(fields, error); ++i) {
      if (releasable_ && rows.offset() - released >= releaseBytes) {
        releasePages(start + released, start + rows.offset());
        released = rows.offset();
      }
      const int32 row = stretch.firstRow + i;
      std::string what = error;
      if (what.empty() && fields.size() != columns_.count) {
        what = "the row has " + std::to_string(fields.size()) + " fields, the header " +
               std::to_string(columns_.count);
      }
      if (what.empty()) {
        what = takeRow(fields, static_cast<size_t>(row), rows.rowLine(), replicates, stretch);
      }
      if (!what.empty()) {
        stretch.fault = RowFault{row, rows.rowLine(), what};
        return;
      }
    }
    // The rows were counted by their line ends outside quotes; a reader that disagrees has met
    // text it cannot take as rows.
    if (i < stretch.rows) {
      stretch.fault = RowFault{stretch.firstRow + i, rows.rowLine(), "the row cannot be read"};
    }
  }

  // Checks and keeps one row; returns its fault, or "".
  // `replicates` is room for the row's replicate weights; a row they do not fit in the small
  // table of goes to the stretch's plain rows.
  std::string takeRow(const std::vector<std::string>& fields, size_t row, int32 line,
                      std::vector<double>& replicates, Stretch& stretch) {
    PersonVariables& out = result_;
    const std::string_view key = trimmed(fields[static_cast<size_t>(columns_.key)]);
    if (key.empty()) return "the key is empty";
    if (result_.key == PersonKey::line) {
      const auto number = wholeNumber(key, largestLine);
      if (!number || *number < 1)
        return "the line " + std::string(key) + " is not a whole number from 1";
      lineKeys_[row] = *number;
    } else {
      idKeys_[row] = std::string(key);
    }
    out.csvLine[row] = line;
    if (columns_.weight >= 0) {
      const std::string& text = fields[static_cast<size_t>(columns_.weight)];
      const auto value = decimalNumber(text);
      if (!value || !std::isfinite(*value) || *value <= 0.0) {
        return "the weight " + std::string(trimmed(text)) + " is not a positive number";
      }
      out.weight[row] = *value;
    }
    for (size_t r = 0; r < columns_.replicates.size(); ++r) {
      const std::string& text = fields[static_cast<size_t>(columns_.replicates[r])];
      const auto value = decimalNumber(text);
      if (!value || !std::isfinite(*value) || *value < 0.0) {
        return "the replicate weight rep_" + std::to_string(r + 1) + " " +
               std::string(trimmed(text)) + " is not a non-negative number";
      }
      replicates[r] = *value;
    }
    if (!replicates.empty() && !out.replicateWeights.keepCompact(row, replicates.data())) {
      stretch.plainRows.push_back(row);
      stretch.plainWeights.insert(stretch.plainWeights.end(), replicates.begin(), replicates.end());
    }
    std::string label;
    const size_t v0 = row * columns_.by.size();
    for (size_t v = 0; v < columns_.by.size(); ++v) {
      const std::string_view value = trimmed(fields[static_cast<size_t>(columns_.by[v])]);
      if (value.empty()) return "the grouping variable " + request_.by[v] + " is empty";
      if (v > 0) label += byLabelSeparator;
      label += value;
      out.byValues[v0 + v] = std::string(value);
    }
    out.byLabel[row] = std::move(label);
    return {};
  }

  // The keys in row order: a key given twice, or the first fault of a row, whichever comes
  // first, ends the reading, as one reader going through the file would.
  void keyRows(const std::vector<Stretch>& stretches) {
    int32 stop = result_.rowCount();
    const RowFault* first = nullptr;
    for (const Stretch& s : stretches) {
      if (s.fault.row >= 0) {
        first = &s.fault;
        stop = s.fault.row;
        break;
      }
    }
    const bool byLine = result_.key == PersonKey::line;
    if (byLine) {
      result_.rowOfLine.reserve(static_cast<size_t>(stop));
    } else {
      result_.rowOfId.reserve(static_cast<size_t>(stop));
    }
    for (int32 row = 0; row < stop; ++row) {
      const auto r = static_cast<size_t>(row);
      int32 earlier = -1;
      if (byLine) {
        const auto [at, added] = result_.rowOfLine.emplace(lineKeys_[r], row);
        if (!added) earlier = at->second;
      } else {
        const auto [at, added] = result_.rowOfId.emplace(idKeys_[r], row);
        if (!added) earlier = at->second;
      }
      if (earlier >= 0) {
        const std::string key = byLine ? std::to_string(lineKeys_[r]) : idKeys_[r];
        lineFault(result_.csvLine[r],
                  "the key " + key + " is given twice (first on line " +
                      std::to_string(result_.csvLine[static_cast<size_t>(earlier)]) + ")");
      }
    }
    if (first != nullptr) lineFault(first->line, first->what);
  }

  const PersonVariablesRequest& request_;
  std::string_view text_;
  bool releasable_;
  Columns columns_;
  PersonVariables result_;
  std::vector<int64> lineKeys_;      // [row] under the line key
  std::vector<std::string> idKeys_;  // [row] under the id key
};

}  // namespace

double ReplicateFormula::scale(int replicateCount) const {
  switch (method) {
    case ReplicateMethod::none: return 0.0;
    case ReplicateMethod::jk2: return 1.0;
    case ReplicateMethod::brr: return 1.0 / replicateCount;
    case ReplicateMethod::fay:
      return 1.0 / (replicateCount * (1.0 - fayFactor) * (1.0 - fayFactor));
  }
  return 0.0;
}

std::string ReplicateFormula::name() const {
  switch (method) {
    case ReplicateMethod::none: return "";
    case ReplicateMethod::jk2: return "JK2";
    case ReplicateMethod::brr: return "BRR";
    case ReplicateMethod::fay: {
      char digits[32];
      const auto end = std::to_chars(digits, digits + sizeof digits, fayFactor).ptr;
      return "Fay (k = " + std::string(digits, end) + ")";
    }
  }
  return "";
}

std::optional<ReplicateFormula> parseReplicateFormula(std::string_view value) {
  if (value == "jk2") return ReplicateFormula{ReplicateMethod::jk2, 0.0};
  if (value == "brr") return ReplicateFormula{ReplicateMethod::brr, 0.0};
  if (!value.starts_with("fay=")) return std::nullopt;
  const auto k = decimalNumber(value.substr(4));
  if (!k || !(*k > 0.0 && *k < 1.0)) return std::nullopt;
  return ReplicateFormula{ReplicateMethod::fay, *k};
}

std::optional<ColumnRange> parseColumnRange(std::string_view value, int maxColumn) {
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto from = wholeNumber(value.substr(0, dash), maxColumn);
  const auto to = wholeNumber(value.substr(dash + 1), maxColumn);
  if (!from || !to || *from < 1 || *to < *from) return std::nullopt;
  return ColumnRange{static_cast<int>(*from), static_cast<int>(*to)};
}

std::vector<std::string> parseByNames(std::string_view value) {
  std::vector<std::string> names;
  for (;;) {
    const size_t comma = value.find(',');
    const std::string name(trimmed(value.substr(0, comma)));
    if (name.empty()) return {};
    for (const std::string& earlier : names) {
      if (earlier == name) return {};
    }
    names.push_back(name);
    if (comma == std::string_view::npos) return names;
    value.remove_prefix(comma + 1);
  }
}

int32 PersonVariables::rowOf(std::string_view text) const {
  text = trimmed(text);
  if (key == PersonKey::line) {
    const auto line = wholeNumber(text, largestLine);
    if (!line) return -1;
    const auto at = rowOfLine.find(*line);
    return at == rowOfLine.end() ? -1 : at->second;
  }
  const auto at = rowOfId.find(std::string(text));
  return at == rowOfId.end() ? -1 : at->second;
}

namespace {

// A plain file read into memory by several threads at once, each its own part (pread), into a
// buffer that only they touch first; empty when the file is of another kind or its size
// cannot be had. A read that fails or ends early (the file shrank) is a fault.
struct FileBytes {
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept
      : data(std::exchange(other.data, nullptr)),
        size(other.size),
        read(other.read),
        fault(other.fault) {}
  FileBytes& operator=(FileBytes&&) = delete;
  ~FileBytes() {
    if (data != nullptr) ::munmap(data, size);
  }
  char* data = nullptr;  // a mapping of its own, so that its pages can be given back
  size_t size = 0;
  bool read = false;   // the file was read this way
  bool fault = false;  // a read failed
};

FileBytes readInParts(const std::string& name) {
  FileBytes bytes;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    ::close(fd);
    return bytes;
  }
  const auto size = static_cast<size_t>(status.st_size);
  // Untouched: the readers touch it first.
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return bytes;
  }
  bytes.data = static_cast<char*>(memory);
  bytes.size = size;
  bytes.read = true;
  const size_t parts = bytes.size < (size_t{1} << 20)
                           ? 1
                           : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<char> failed(parts, 0);
  const auto readPart = [&](size_t part) {
    size_t at = bytes.size * part / parts;
    const size_t end = bytes.size * (part + 1) / parts;
    while (at < end) {
      const ssize_t got = ::pread(fd, bytes.data + at, end - at, static_cast<off_t>(at));
      if (got <= 0) {
        failed[part] = 1;
        return;
      }
      at += static_cast<size_t>(got);
    }
  };
  std::vector<std::thread> threads;
  for (size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(readPart, part);
    } catch (const std::system_error&) {
      readPart(part);
    }
  }
  readPart(0);
  for (std::thread& thread : threads) thread.join();
  ::close(fd);
  for (const char f : failed) bytes.fault = bytes.fault || f != 0;
  return bytes;
}

}  // namespace

PersonVariables readPersonVariables(const PersonVariablesRequest& request) {
  std::ifstream in(request.fileName, std::ios::binary);
  if (!in) throw JobError(" ***Error: cannot open the person-variables file " + request.fileName);
  if (const FileBytes bytes = readInParts(request.fileName); bytes.read) {
    if (bytes.fault) {
      throw JobError(" ***Error while reading the person-variables file " + request.fileName);
    }
    return Reader(request, std::string_view(bytes.data, bytes.size), true).read();
  }
  std::string text;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), size);
  } else {
    // Not a plain file (a pipe, say): read it as it comes.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad() || (size > 0 && in.gcount() != size)) {
    throw JobError(" ***Error while reading the person-variables file " + request.fileName);
  }
  return Reader(request, text).read();
}
