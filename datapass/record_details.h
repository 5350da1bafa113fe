// What the data pass can tell of a valid record beyond its person record: where the record
// stands in the data file, its first columns (where users keep a person identifier) and how its
// Warm estimate ended. Only the per-person results need it, so the data pass hands it on only
// when it is given somewhere to put it.
#pragma once

#include <array>
#include <string_view>

#include "recordio/fixed_width.h"

// Columns of a data record that its details keep.
inline constexpr int leadingColumnCount = 30;

struct RecordDetails {
  int32 lineNumber = 0;  // line number in the data file, blank lines counted
  std::array<char, leadingColumnCount> leadingColumns{};  // the record's first 30 columns,
                                                          // blank padded
  bool estimated = false;    // model code 2: the estimator ran for this record
  int16 status = 0;          // the estimator's status (0 converged)
  double standardError = 0;  // of the estimate; meaningful with status 0 or 1

  std::string_view leadingText() const {
    return std::string_view(leadingColumns.data(), leadingColumns.size());
  }
};

// Takes the details of every valid record, in data-file order, one call per person record.
class RecordDetailsSink {
 public:
  virtual ~RecordDetailsSink() = default;
  virtual void add(const RecordDetails& details) = 0;
};
