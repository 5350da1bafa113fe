// Reading the person-variables file: the header's columns, then every row checked and kept.
#include "setup/person_variables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "recordio/job_error.h"
#include "setup/csv_rows.h"
#include "setup/csv_windows.h"

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t first = 0;
  size_t end = text.size();
  while (first < end && blank(text[first])) ++first;
  while (end > first && blank(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// Whether two short texts are the same, compared here: a number's text is mostly a few bytes,
// for which a call to compare them costs more than the comparison.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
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
  int32 taken = 0;  // the rows read and kept, before its fault
  bool readFault = false;
  // The combinations of the --by values met in the stretch, in the order first met: their keys
  // (each value's length and bytes, so that no two combinations share one), and their values;
  // the rows' combinationOfRow are numbers of these until the stretches are joined.
  std::unordered_map<std::string, int32> combinationOfKey;
  std::vector<std::string> combinationKeys;
  std::vector<std::string> combinationValues;
};

class Reader {
 public:
  Reader(const PersonVariablesRequest& request, const FileBytes& file,
         const PersonVariablesReading& reading)
      : request_(request), file_(file), reading_(reading) {}

  PersonVariables read() {
    result_.fileName = request_.fileName;
    result_.replicates = request_.replicates;
    result_.byNames = request_.by;
    // Every byte is read once, part by part, before any is taken as text: a file that cannot
    // be read is told as that, whatever its text.
    const std::vector<size_t> nominal = nominalParts();
    std::vector<PartCounts> counts(nominal.size() - 1);
    std::vector<size_t> index(counts.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = i;
    runEach(index, [&](size_t& i) {
      counts[i] = countPart(file_, nominal[i], nominal[i + 1], reading_.blockBytes);
    });
    for (const PartCounts& c : counts) {
      if (c.readFault) readFault();
    }
    RowWindows windows(file_, 0, file_.size(), reading_.blockBytes);
    const std::string_view first = windows.next();
    if (windows.readFault()) readFault();
    CsvRowReader header(first);
    readHeader(header);
    std::vector<Stretch> stretches = split(nominal, counts, first.substr(0, header.offset()));
    int32 rows = 0;
    for (Stretch& stretch : stretches) {
      stretch.firstRow = rows;
      rows += stretch.rows;
    }
    allocate(rows);
    runEach(stretches, [&](Stretch& stretch) { takeRows(stretch); });
    for (const Stretch& stretch : stretches) {
      if (stretch.readFault) readFault();
    }
    for (Stretch& stretch : stretches) {
      result_.replicateWeights.keepPlain(stretch.plainRows, std::move(stretch.plainWeights));
    }
    joinCombinations(stretches);
    keyRows(stretches);
    return std::move(result_);
  }

 private:
  [[noreturn]] void readFault() const {
    throw JobError(" ***Error while reading the person-variables file " + request_.fileName);
  }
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

  // The parts the file is read in, as offsets from 0 to its size; a small file is one part.
  std::vector<size_t> nominalParts() const {
    const size_t size = file_.size();
    const size_t wanted = size < reading_.partBytes ? 1 : std::max<size_t>(1, 4 * threadCount());
    std::vector<size_t> nominal;
    for (size_t i = 0; i < wanted; ++i) nominal.push_back(size * i / wanted);
    nominal.push_back(size);
    return nominal;
  }

  // Splits the rows after the header (`header`, the text before them) into stretches that
  // begin at row starts, one from each part, with their first lines and numbers of rows: the
  // line ends outside quotes from its start to the next stretch's.
  std::vector<Stretch> split(const std::vector<size_t>& nominal,
                             const std::vector<PartCounts>& counts, std::string_view header) {
    const size_t size = file_.size();
    const size_t wanted = counts.size();
    // Before every part: its line, its quotes and its rows' ends.
    std::vector<size_t> lines(wanted + 1, 1), quotes(wanted + 1, 0), rowEnds(wanted + 1, 0);
    for (size_t i = 0; i < wanted; ++i) {
      lines[i + 1] = lines[i] + counts[i].lineEnds;
      quotes[i + 1] = quotes[i] + counts[i].quotes;
      rowEnds[i + 1] = rowEnds[i] + counts[i].rowEnds[quotes[i] % 2];
    }
    // The rows' ends before each stretch, beside its start and line.
    std::vector<size_t> endsBefore(wanted);
    std::vector<Stretch> stretches(wanted);
    stretches[0].begin = header.size();
    stretches[0].firstLine = static_cast<int32>(1 + std::count(header.begin(), header.end(), '\n'));
    endsBefore[0] = !header.empty() && header.back() == '\n' ? 1 : 0;
    for (size_t i = 1; i < wanted; ++i) {
      Stretch& s = stretches[i];
      const RowStart start =
          findRowStart(file_, nominal[i], quotes[i] % 2 == 1, reading_.blockBytes);
      if (start.skipped.readFault) readFault();
      if (start.at < stretches[i - 1].begin) {
        // The row that began before the part runs on past the previous part's start: the
        // stretch is empty.
        s.begin = stretches[i - 1].begin;
        s.firstLine = stretches[i - 1].firstLine;
        endsBefore[i] = endsBefore[i - 1];
        continue;
      }
      s.begin = start.at;
      s.firstLine = static_cast<int32>(lines[i] + start.skipped.lineEnds);
      endsBefore[i] = rowEnds[i] + (start.at < size ? 1 : 0);
    }
    char last = '\n';
    if (size > 0 && !file_.read(size - 1, 1, &last)) readFault();
    for (size_t i = 0; i < wanted; ++i) {
      Stretch& s = stretches[i];
      s.end = i + 1 < wanted ? stretches[i + 1].begin : size;
      const size_t endsAtEnd = i + 1 < wanted ? endsBefore[i + 1] : rowEnds[wanted];
      // A file that ends without a line end has a last row after its last one.
      const bool openRow = s.end == size && s.begin < size && last != '\n';
      s.rows = static_cast<int32>(endsAtEnd - endsBefore[i] + (openRow ? 1 : 0));
    }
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
    if (!columns_.by.empty()) result_.combinationOfRow.assign(n, -1);
    if (result_.key == PersonKey::line) {
      result_.lineOfRow.assign(n, 0);
    } else {
      idKeys_.assign(n, std::string());
    }
  }

  // Reads the rows of one stretch into their places, a window at a time, up to its first
  // fault.
  void takeRows(Stretch& stretch) {
    RowWindows windows(file_, stretch.begin, stretch.end, reading_.blockBytes);
    std::vector<std::string_view> fields;
    std::vector<double> replicates(columns_.replicates.size());
    std::string combination;  // the key of a row's combination
    std::string error;
    int32 line = stretch.firstLine;
    int32 rowLine = 0;  // the line of the row last read
    int32 i = 0;
    bool rest = false;  // text after the rows counted
    while (i < stretch.rows) {
      const std::string_view text = windows.next();
      if (text.empty()) break;
      CsvRowReader rows(text, line, false);
      for (; i < stretch.rows && rows.next(fields, error); ++i) {
        rowLine = rows.rowLine();
        const int32 row = stretch.firstRow + i;
        std::string what = error;
        if (what.empty() && fields.size() != columns_.count) {
          what = "the row has " + std::to_string(fields.size()) + " fields, the header " +
                 std::to_string(columns_.count);
        }
        if (what.empty()) {
          what =
              takeRow(fields, static_cast<size_t>(row), rowLine, replicates, combination, stretch);
        }
        if (!what.empty()) {
          stretch.fault = RowFault{row, rowLine, what};
          return;
        }
        stretch.taken = i + 1;
      }
      line = rows.line();
      rest = rows.offset() < text.size();
    }
    if (windows.readFault()) {
      stretch.readFault = true;
      return;
    }
    // The rows were counted by their line ends outside quotes; a reader that disagrees has met
    // text it cannot take as rows.
    if (i < stretch.rows) {
      stretch.fault = RowFault{stretch.firstRow + i, rowLine, "the row cannot be read"};
      return;
    }
    // Rows beyond those counted: the file changed while it was read.
    if (rest || !windows.next().empty() || windows.readFault()) stretch.readFault = true;
  }

  // Checks and keeps one row; returns its fault, or "".
  // `replicates` is room for the row's replicate weights; a row they do not fit in the small
  // table of goes to the stretch's plain rows. `combination` is room for the key of its --by
  // values.
  std::string takeRow(const std::vector<std::string_view>& fields, size_t row, int32 line,
                      std::vector<double>& replicates, std::string& combination, Stretch& stretch) {
    PersonVariables& out = result_;
    const std::string_view key = trimmed(fields[static_cast<size_t>(columns_.key)]);
    if (key.empty()) return "the key is empty";
    if (result_.key == PersonKey::line) {
      const auto number = wholeNumber(key, largestLine);
      if (!number || *number < 1)
        return "the line " + std::string(key) + " is not a whole number from 1";
      out.lineOfRow[row] = static_cast<int32>(*number);
    } else {
      idKeys_[row] = std::string(key);
    }
    out.csvLine[row] = line;
    if (columns_.weight >= 0) {
      const std::string_view text = fields[static_cast<size_t>(columns_.weight)];
      const auto value = decimalNumber(text);
      if (!value || !std::isfinite(*value) || *value <= 0.0) {
        return "the weight " + std::string(trimmed(text)) + " is not a positive number";
      }
      out.weight[row] = *value;
    }
    // A row's replicate weights are mostly a few texts again and again: a text met before in
    // the row has the number it had, and only a new text is converted and checked.
    // (The texts as they stand: a text with blanks is trimmed only when it is new.)
    struct KnownText {
      std::string_view text;
      double value;
    };
    std::array<KnownText, ReplicateWeights::distinctLimit> known{};
    size_t knownCount = 0;
    for (size_t r = 0; r < columns_.replicates.size(); ++r) {
      const std::string_view text = fields[static_cast<size_t>(columns_.replicates[r])];
      size_t j = 0;
      while (j < knownCount && !sameText(known[j].text, text)) ++j;
      if (j < knownCount) {
        replicates[r] = known[j].value;
        continue;
      }
      const auto value = decimalNumber(text);
      if (!value || !std::isfinite(*value) || *value < 0.0) {
        return "the replicate weight rep_" + std::to_string(r + 1) + " " +
               std::string(trimmed(text)) + " is not a non-negative number";
      }
      replicates[r] = *value;
      if (knownCount < known.size()) known[knownCount++] = {text, *value};
    }
    if (!replicates.empty() && !out.replicateWeights.keepCompact(row, replicates.data())) {
      stretch.plainRows.push_back(row);
      stretch.plainWeights.insert(stretch.plainWeights.end(), replicates.begin(), replicates.end());
    }
    if (columns_.by.empty()) return {};
    combination.clear();
    for (size_t v = 0; v < columns_.by.size(); ++v) {
      const std::string_view value = trimmed(fields[static_cast<size_t>(columns_.by[v])]);
      if (value.empty()) return "the grouping variable " + request_.by[v] + " is empty";
      const auto length = static_cast<uint32_t>(value.size());
      combination.append(reinterpret_cast<const char*>(&length), sizeof length);
      combination.append(value);
    }
    auto found = stretch.combinationOfKey.find(combination);
    if (found == stretch.combinationOfKey.end()) {
      const auto number = static_cast<int32>(stretch.combinationKeys.size());
      found = stretch.combinationOfKey.emplace(combination, number).first;
      stretch.combinationKeys.push_back(combination);
      for (size_t v = 0; v < columns_.by.size(); ++v) {
        stretch.combinationValues.emplace_back(
            trimmed(fields[static_cast<size_t>(columns_.by[v])]));
      }
    }
    out.combinationOfRow[row] = found->second;
    return {};
  }

  // Numbers the combinations of all stretches in the order first met in the file, and gives
  // every row read its number.
  void joinCombinations(std::vector<Stretch>& stretches) {
    const size_t v = columns_.by.size();
    if (v == 0) return;
    std::unordered_map<std::string, int32> numberOf;
    for (Stretch& s : stretches) {
      std::vector<int32> number(s.combinationKeys.size());
      for (size_t c = 0; c < s.combinationKeys.size(); ++c) {
        const auto [at, added] = numberOf.emplace(
            std::move(s.combinationKeys[c]), static_cast<int32>(result_.combinationLabels.size()));
        number[c] = at->second;
        if (!added) continue;
        std::string label;
        for (size_t i = 0; i < v; ++i) {
          if (i > 0) label += byLabelSeparator;
          label += s.combinationValues[c * v + i];
          result_.combinationValues.push_back(std::move(s.combinationValues[c * v + i]));
        }
        result_.combinationLabels.push_back(std::move(label));
      }
      for (int32 i = 0; i < s.taken; ++i) {
        int32& c = result_.combinationOfRow[static_cast<size_t>(s.firstRow + i)];
        c = number[static_cast<size_t>(c)];
      }
      s.combinationOfKey.clear();
    }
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
    const std::optional<std::pair<int32, int32>> twice =
        result_.key == PersonKey::line ? lineGivenTwice(stop) : idGivenTwice(stop);
    if (twice) {
      const auto [row, earlier] = *twice;
      const std::string key = result_.key == PersonKey::line
                                  ? std::to_string(result_.lineOfRow[static_cast<size_t>(row)])
                                  : idKeys_[static_cast<size_t>(row)];
      lineFault(result_.csvLine[static_cast<size_t>(row)],
                "the key " + key + " is given twice (first on line " +
                    std::to_string(result_.csvLine[static_cast<size_t>(earlier)]) + ")");
    }
    if (first != nullptr) lineFault(first->line, first->what);
  }

  // The first of the rows before `stop` whose line an earlier row has, and the first row that
  // has it. Lines that rise from row to row need no more; others are put in order.
  std::optional<std::pair<int32, int32>> lineGivenTwice(int32 stop) {
    const std::vector<int32>& lines = result_.lineOfRow;
    int32 row = 1;
    while (row < stop && lines[static_cast<size_t>(row - 1)] < lines[static_cast<size_t>(row)]) {
      ++row;
    }
    if (row >= stop) return std::nullopt;
    std::vector<int32>& order = result_.rowsByLine;
    order.resize(static_cast<size_t>(stop));
    for (int32 r = 0; r < stop; ++r) order[static_cast<size_t>(r)] = r;
    std::sort(order.begin(), order.end(), [&lines](int32 a, int32 b) {
      const int32 x = lines[static_cast<size_t>(a)];
      const int32 y = lines[static_cast<size_t>(b)];
      return x != y ? x < y : a < b;
    });
    std::optional<std::pair<int32, int32>> twice;
    for (size_t i = 1; i < order.size(); ++i) {
      const int32 a = order[i - 1];
      const int32 b = order[i];
      const bool secondOfLine =
          lines[static_cast<size_t>(a)] == lines[static_cast<size_t>(b)] &&
          (i < 2 || lines[static_cast<size_t>(order[i - 2])] != lines[static_cast<size_t>(a)]);
      if (secondOfLine && (!twice || b < twice->first)) twice = std::pair(b, a);
    }
    return twice;
  }

  std::optional<std::pair<int32, int32>> idGivenTwice(int32 stop) {
    result_.rowOfId.reserve(static_cast<size_t>(stop));
    for (int32 row = 0; row < stop; ++row) {
      const auto [at, added] = result_.rowOfId.emplace(idKeys_[static_cast<size_t>(row)], row);
      if (!added) return std::pair(row, at->second);
    }
    return std::nullopt;
  }

  const PersonVariablesRequest& request_;
  const FileBytes& file_;
  PersonVariablesReading reading_;
  Columns columns_;
  PersonVariables result_;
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
    size_t cursor = 0;
    return line ? rowOfLine(*line, cursor) : -1;
  }
  const auto at = rowOfId.find(std::string(text));
  return at == rowOfId.end() ? -1 : at->second;
}

int32 PersonVariables::rowOfLine(int64 line, size_t& cursor) const {
  const bool inOrder = rowsByLine.empty();
  const size_t n = inOrder ? lineOfRow.size() : rowsByLine.size();
  const auto rowAt = [&](size_t i) { return inOrder ? static_cast<int32>(i) : rowsByLine[i]; };
  const auto lineAt = [&](size_t i) { return lineOfRow[static_cast<size_t>(rowAt(i))]; };
  // The place of the last look-up, or the next one; else a search.
  for (const size_t i : {cursor, cursor + 1}) {
    if (i < n && lineAt(i) == line) {
      cursor = i;
      return rowAt(i);
    }
  }
  size_t low = 0;
  size_t high = n;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (lineAt(middle) < line) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == n || lineAt(low) != line) return -1;
  cursor = low;
  return rowAt(low);
}

PersonVariables readPersonVariables(const PersonVariablesRequest& request,
                                    const PersonVariablesReading& reading) {
  const int fd = ::open(request.fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw JobError(" ***Error: cannot open the person-variables file " + request.fileName);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const FileBytes file(fd, static_cast<size_t>(status.st_size));
    return Reader(request, file, reading).read();
  }
  // Not a plain file (a pipe, say): read as it comes.
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw JobError(" ***Error while reading the person-variables file " + request.fileName);
    }
    text.append(block, static_cast<size_t>(got));
  }
  const FileBytes file(std::move(text));
  return Reader(request, file, reading).read();
}
