// Reading the person-variables file: the header's columns, then every row checked and kept.
#include "setup/person_variables.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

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

// Where the columns the run reads stand in a row.
struct Columns {
  size_t count = 0;
  int key = -1;
  int weight = -1;
  std::vector<int> replicates;  // [r - 1]
  std::vector<int> by;          // in the order of --by
};

class Reader {
 public:
  Reader(const PersonVariablesRequest& request, std::istream& in) : request_(request), rows_(in) {}

  PersonVariables read() {
    result_.fileName = request_.fileName;
    result_.replicates = request_.replicates;
    result_.byNames = request_.by;
    readHeader();
    std::vector<std::string> fields;
    std::string error;
    while (rows_.next(fields, error)) {
      if (!error.empty()) rowFault(error);
      if (fields.size() != columns_.count) {
        rowFault("the row has " + std::to_string(fields.size()) + " fields, the header " +
                 std::to_string(columns_.count));
      }
      takeRow(fields);
    }
    return std::move(result_);
  }

 private:
  [[noreturn]] void fault(const std::string& what) const {
    throw JobError(" ***Error in the person-variables file " + request_.fileName + ": " + what);
  }
  [[noreturn]] void rowFault(const std::string& what) const {
    fault("line " + std::to_string(rows_.rowLine()) + ": " + what);
  }

  void readHeader() {
    std::vector<std::string> names;
    std::string error;
    if (!rows_.next(names, error)) fault("the file is empty; it needs a header row");
    if (!error.empty()) rowFault(error);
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

  void takeRow(const std::vector<std::string>& fields) {
    const int32 row = result_.rowCount();
    std::string key(trimmed(fields[static_cast<size_t>(columns_.key)]));
    if (key.empty()) rowFault("the key is empty");
    if (result_.key == PersonKey::line) {
      const auto line = wholeNumber(key, 2147483647);
      if (!line || *line < 1) rowFault("the line " + key + " is not a whole number from 1");
      key = std::to_string(*line);  // "007" is line 7
    }
    const auto [at, added] = result_.rowOfKey.emplace(key, row);
    if (!added) {
      rowFault("the key " + key + " is given twice (first on line " +
               std::to_string(result_.csvLine[static_cast<size_t>(at->second)]) + ")");
    }
    result_.csvLine.push_back(rows_.rowLine());
    double weight = 1.0;
    if (columns_.weight >= 0) {
      const std::string& text = fields[static_cast<size_t>(columns_.weight)];
      const auto value = decimalNumber(text);
      if (!value || !std::isfinite(*value) || *value <= 0.0) {
        rowFault("the weight " + std::string(trimmed(text)) + " is not a positive number");
      }
      weight = *value;
    }
    result_.weight.push_back(weight);
    for (size_t r = 0; r < columns_.replicates.size(); ++r) {
      const std::string& text = fields[static_cast<size_t>(columns_.replicates[r])];
      const auto value = decimalNumber(text);
      if (!value || !std::isfinite(*value) || *value < 0.0) {
        rowFault("the replicate weight rep_" + std::to_string(r + 1) + " " +
                 std::string(trimmed(text)) + " is not a non-negative number");
      }
      result_.replicateWeights.push_back(*value);
    }
    std::string label;
    for (size_t v = 0; v < columns_.by.size(); ++v) {
      const std::string_view value = trimmed(fields[static_cast<size_t>(columns_.by[v])]);
      if (value.empty()) rowFault("the grouping variable " + request_.by[v] + " is empty");
      if (v > 0) label += byLabelSeparator;
      label += value;
      result_.byValues.emplace_back(value);
    }
    result_.byLabel.push_back(std::move(label));
  }

  const PersonVariablesRequest& request_;
  CsvRowReader rows_;
  Columns columns_;
  PersonVariables result_;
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
  const auto at = rowOfKey.find(std::string(trimmed(text)));
  return at == rowOfKey.end() ? -1 : at->second;
}

PersonVariables readPersonVariables(const PersonVariablesRequest& request) {
  std::ifstream in(request.fileName, std::ios::binary);
  if (!in) throw JobError(" ***Error: cannot open the person-variables file " + request.fileName);
  PersonVariables variables = Reader(request, in).read();
  if (in.bad()) {
    throw JobError(" ***Error while reading the person-variables file " + request.fileName);
  }
  return variables;
}
