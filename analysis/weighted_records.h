// The join of the valid data records to the rows of the person-variables file, and the groups
// of the weighted results: the observed combinations of the --by variables, or else the
// record's own group.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datapass/record_details.h"
#include "recordio/fixed_width.h"
#include "setup/person_variables.h"

// What the weighted results know of every valid record.
struct RecordWeights {
  const PersonVariables* variables = nullptr;
  std::vector<int32> rowOfRecord;  // [recordIndex] the record's row; entry 0 unused
  // With --by: [recordIndex] the record's group 1..G, and [1..G] the labels of the groups, the
  // combinations in the order of their values (numbers by value, other text by its bytes, the
  // first variable first). Without --by both are empty: the record's own group counts.
  std::vector<int32> groupOfRecord;
  std::vector<std::string> groupLabels;

  bool byVariables() const { return !groupLabels.empty(); }
  double weight(int32 recordIndex) const {
    return variables->weight[static_cast<size_t>(rowOfRecord[static_cast<size_t>(recordIndex)])];
  }
  // The R replicate weights of a record, or null without them; `scratch` is room for R
  // weights, where a record kept in its small table has them written.
  const double* replicates(int32 recordIndex, double* scratch) const;
};

// Takes the key of every valid record from the data pass (in file order, one per person
// record): its line number, or its identifier from the columns of --id-columns.
class RecordKeys : public RecordDetailsSink {
 public:
  // `variables` must outlive the keys; `idColumns` lies within the leading columns the details
  // keep (leadingColumnCount).
  RecordKeys(const PersonVariables& variables, std::optional<ColumnRange> idColumns);
  void add(const RecordDetails& details) override;

  // Finds the row of every record. Throws JobError with one line naming the first record (its
  // line, and its identifier under the id key) that has no row.
  RecordWeights join() const;

 private:
  const PersonVariables& variables_;
  std::optional<ColumnRange> idColumns_;
  std::vector<int32> lines_;      // [record - 1]
  std::vector<std::string> ids_;  // [record - 1], under the id key
};

// Forwards the details of every record to two sinks (either may be null).
class RecordDetailsTee : public RecordDetailsSink {
 public:
  RecordDetailsTee(RecordDetailsSink* first, RecordDetailsSink* second)
      : first_(first), second_(second) {}
  void add(const RecordDetails& details) override {
    if (first_ != nullptr) first_->add(details);
    if (second_ != nullptr) second_->add(details);
  }

 private:
  RecordDetailsSink* first_;
  RecordDetailsSink* second_;
};
