// Joining the records to their rows, and numbering the combinations of the --by variables.
#include "analysis/weighted_records.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "recordio/job_error.h"

namespace {

// Strips spaces only, so a tab stays part of the text. A text of nothing but spaces gives the
// empty string, which join() then looks up like any other identifier.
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
  // from_chars stops at the first character that does not fit, so the end must be checked too:
  // "12a" parses as 12 but stays a text, and an empty value fails with an error code.
  const bool aNumber = ax.ec == std::errc() && ax.ptr == a.data() + a.size();
  const bool bNumber = by.ec == std::errc() && by.ptr == b.data() + b.size();
  // Equal numbers spelled differently, such as "1" and "1.0", fall through to the byte comparison,
  // so they still have a fixed order.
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

// Must fill lines_ and ids_ in step, since join() reads both at the same index.
void RecordKeys::add(const RecordDetails& details) {
  lines_.push_back(details.lineNumber);
  if (variables_.key == PersonKey::id && idColumns_) {
    const auto from = static_cast<size_t>(idColumns_->from - 1);
    // The columns count from 1 and include both ends: 3 to 7 gives offset 2 and length 5.
    const auto length = static_cast<size_t>(idColumns_->to - idColumns_->from + 1);
    ids_.push_back(trimmedText(details.leadingText().substr(from, length)));
  }
}

RecordWeights RecordKeys::join() const {
  RecordWeights weights;
  weights.variables = &variables_;
  // Record numbers start at 1, so lines_[i] belongs to entry i + 1 and the vector is one longer
  // than lines_.
  weights.rowOfRecord.assign(lines_.size() + 1, -1);
  const bool byId = variables_.key == PersonKey::id;
  size_t cursor = 0;  // the records come in the order of their lines
  for (size_t i = 0; i < lines_.size(); ++i) {
    int32 row = -1;
    if (byId) {
      const auto at = variables_.rowOfId.find(ids_[i]);
      if (at != variables_.rowOfId.end()) row = at->second;
    } else {
      row = variables_.rowOfLine(lines_[i], cursor);
    }
    if (row < 0) {
      // Once this loop ends every record has a row of 0 or more, which the casts to size_t below
      // rely on.
      throw JobError(" ***Error: the data record on line " + std::to_string(lines_[i]) +
                     (byId ? " (id \"" + ids_[i] + "\")" : std::string()) +
                     " has no row in the person-variables file " + variables_.fileName);
    }
    weights.rowOfRecord[i + 1] = row;
  }
  const size_t v = variables_.byNames.size();
  if (v == 0) return weights;

  // The labels the records have, each with the combination of the first record that has it,
  // then in the order of their values. (Two combinations may share a label, a value holding
  // the separator; they are one group.)
  const std::vector<int32>& combinationOf = variables_.combinationOfRow;
  // A combination that no record has keeps -1 and gets no group.
  std::vector<int32> labelOfCombination(variables_.combinationLabels.size(), -1);
  std::unordered_map<std::string_view, int32> labelNumber;  // label → its number
  std::vector<int32> firstCombination;                      // [label number]
  for (size_t i = 1; i < weights.rowOfRecord.size(); ++i) {
    const auto c = static_cast<size_t>(combinationOf[static_cast<size_t>(weights.rowOfRecord[i])]);
    if (labelOfCombination[c] >= 0) continue;
    const auto [at, added] = labelNumber.emplace(variables_.combinationLabels[c],
                                                 static_cast<int32>(firstCombination.size()));
    if (added) firstCombination.push_back(static_cast<int32>(c));
    labelOfCombination[c] = at->second;
  }
  // Each combination's v values lie side by side: with v = 2, those of combination 3 are at 6 and
  // 7.
  const auto valuesOf = [&](int32 c) {
    const auto first = variables_.combinationValues.begin() +
                       static_cast<std::ptrdiff_t>(static_cast<size_t>(c) * v);
    return std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(v));
  };
  std::vector<int32> order(firstCombination.size());
  for (size_t l = 0; l < order.size(); ++l) order[l] = static_cast<int32>(l);
  std::sort(order.begin(), order.end(), [&](int32 a, int32 b) {
    const std::vector<std::string> x = valuesOf(firstCombination[static_cast<size_t>(a)]);
    const std::vector<std::string> y = valuesOf(firstCombination[static_cast<size_t>(b)]);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), valueBefore);
  });
  // The empty label at 0 makes the groups start at 1, and makes byVariables() true even when there
  // are no records.
  weights.groupLabels.emplace_back();
  // The inverse of `order`: an order of {2, 0, 1} gives label 2 group 1, label 0 group 2 and label
  // 1 group 3, so {2, 3, 1} here.
  std::vector<int32> groupOfLabel(order.size());
  for (const int32 l : order) {
    groupOfLabel[static_cast<size_t>(l)] = static_cast<int32>(weights.groupLabels.size());
    weights.groupLabels.push_back(
        variables_
            .combinationLabels[static_cast<size_t>(firstCombination[static_cast<size_t>(l)])]);
  }
  weights.groupOfRecord.assign(weights.rowOfRecord.size(), 0);
  for (size_t i = 1; i < weights.rowOfRecord.size(); ++i) {
    const auto c = static_cast<size_t>(combinationOf[static_cast<size_t>(weights.rowOfRecord[i])]);
    // The label number is never -1 here, because the first pass went over the same records.
    weights.groupOfRecord[i] = groupOfLabel[static_cast<size_t>(labelOfCombination[c])];
  }
  return weights;
}
