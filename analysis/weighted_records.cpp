// Joining the records to their rows, and numbering the combinations of the --by variables.
#include "analysis/weighted_records.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "recordio/job_error.h"

namespace {

std::string trimmedText(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Values that are both numbers compare by value ("9" before "10"), others by their bytes, and
// a number comes before a text.
bool valueBefore(const std::string& a, const std::string& b) {
  double x = 0.0;
  double y = 0.0;
  const auto ax = std::from_chars(a.data(), a.data() + a.size(), x);
  const auto by = std::from_chars(b.data(), b.data() + b.size(), y);
  const bool aNumber = ax.ec == std::errc() && ax.ptr == a.data() + a.size();
  const bool bNumber = by.ec == std::errc() && by.ptr == b.data() + b.size();
  if (aNumber && bNumber && x != y) return x < y;
  if (aNumber != bNumber) return aNumber;
  return a < b;
}

}  // namespace

const double* RecordWeights::replicates(int32 recordIndex, double* scratch) const {
  if (variables->replicateCount == 0) return nullptr;
  const size_t row = static_cast<size_t>(rowOfRecord[static_cast<size_t>(recordIndex)]);
  return variables->replicateWeights.row(row, scratch);
}

RecordKeys::RecordKeys(const PersonVariables& variables, std::optional<ColumnRange> idColumns)
    : variables_(variables), idColumns_(idColumns) {}

void RecordKeys::add(const RecordDetails& details) {
  lines_.push_back(details.lineNumber);
  if (variables_.key == PersonKey::id && idColumns_) {
    const auto from = static_cast<size_t>(idColumns_->from - 1);
    const auto length = static_cast<size_t>(idColumns_->to - idColumns_->from + 1);
    ids_.push_back(trimmedText(details.leadingText().substr(from, length)));
  }
}

RecordWeights RecordKeys::join() const {
  RecordWeights weights;
  weights.variables = &variables_;
  weights.rowOfRecord.assign(lines_.size() + 1, -1);
  const bool byId = variables_.key == PersonKey::id;
  for (size_t i = 0; i < lines_.size(); ++i) {
    int32 row = -1;
    if (byId) {
      const auto at = variables_.rowOfId.find(ids_[i]);
      if (at != variables_.rowOfId.end()) row = at->second;
    } else {
      const auto at = variables_.rowOfLine.find(lines_[i]);
      if (at != variables_.rowOfLine.end()) row = at->second;
    }
    if (row < 0) {
      throw JobError(" ***Error: the data record on line " + std::to_string(lines_[i]) +
                     (byId ? " (id \"" + ids_[i] + "\")" : std::string()) +
                     " has no row in the person-variables file " + variables_.fileName);
    }
    weights.rowOfRecord[i + 1] = row;
  }
  const size_t v = variables_.byNames.size();
  if (v == 0) return weights;

  // The combinations the records have (one look-up of a row's label per record), then in the
  // order of their values.
  std::unordered_map<std::string_view, int32> combination;  // label → its first row
  std::vector<int32> firstRows;
  for (size_t i = 1; i < weights.rowOfRecord.size(); ++i) {
    const int32 row = weights.rowOfRecord[i];
    if (combination.emplace(variables_.byLabel[static_cast<size_t>(row)], row).second) {
      firstRows.push_back(row);
    }
  }
  const auto valuesOf = [&](int32 row) {
    const auto first = variables_.byValues.begin() + static_cast<std::ptrdiff_t>(row * v);
    return std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(v));
  };
  std::sort(firstRows.begin(), firstRows.end(), [&](int32 a, int32 b) {
    const std::vector<std::string> x = valuesOf(a);
    const std::vector<std::string> y = valuesOf(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), valueBefore);
  });
  weights.groupLabels.emplace_back();
  std::unordered_map<std::string_view, int32> groupOf;
  for (const int32 row : firstRows) {
    groupOf.emplace(variables_.byLabel[static_cast<size_t>(row)],
                    static_cast<int32>(weights.groupLabels.size()));
    weights.groupLabels.push_back(variables_.byLabel[static_cast<size_t>(row)]);
  }
  weights.groupOfRecord.assign(weights.rowOfRecord.size(), 0);
  for (size_t i = 1; i < weights.rowOfRecord.size(); ++i) {
    weights.groupOfRecord[i] =
        groupOf.at(variables_.byLabel[static_cast<size_t>(weights.rowOfRecord[i])]);
  }
  return weights;
}
