// Joining the records to their rows, and numbering the combinations of the --by variables.
#include "analysis/weighted_records.h"

#include <algorithm>
#include <charconv>
#include <map>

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

const double* RecordWeights::replicates(int32 recordIndex) const {
  if (variables->replicateCount == 0) return nullptr;
  const size_t row = static_cast<size_t>(rowOfRecord[static_cast<size_t>(recordIndex)]);
  return variables->replicateWeights.data() + row * static_cast<size_t>(variables->replicateCount);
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
    const std::string key = byId ? ids_[i] : std::to_string(lines_[i]);
    const int32 row = variables_.rowOf(key);
    if (row < 0) {
      throw JobError(" ***Error: the data record on line " + std::to_string(lines_[i]) +
                     (byId ? " (id \"" + key + "\")" : std::string()) +
                     " has no row in the person-variables file " + variables_.fileName);
    }
    weights.rowOfRecord[i + 1] = row;
  }
  const size_t v = variables_.byNames.size();
  if (v == 0) return weights;

  // The combinations the records have, in their order.
  const auto valuesOf = [&](int32 row) {
    const auto first = variables_.byValues.begin() + static_cast<std::ptrdiff_t>(row * v);
    return std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(v));
  };
  const auto before = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), valueBefore);
  };
  std::map<std::vector<std::string>, int32, decltype(before)> groups(before);
  for (size_t i = 1; i < weights.rowOfRecord.size(); ++i) {
    groups.emplace(valuesOf(weights.rowOfRecord[i]), 0);
  }
  weights.groupLabels.emplace_back();
  for (auto& [values, group] : groups) {
    group = static_cast<int32>(weights.groupLabels.size());
    std::string label;
    for (size_t k = 0; k < v; ++k) label += (k > 0 ? byLabelSeparator : "") + values[k];
    weights.groupLabels.push_back(std::move(label));
  }
  weights.groupOfRecord.assign(weights.rowOfRecord.size(), 0);
  for (size_t i = 1; i < weights.rowOfRecord.size(); ++i) {
    weights.groupOfRecord[i] = groups.at(valuesOf(weights.rowOfRecord[i]));
  }
  return weights;
}
