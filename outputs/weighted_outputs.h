// The weighted results in the outputs beside the report: the line at the top of a file that
// names the weights and the variance formula, the weight and group columns of the per-person
// results, and the group tests file with weighted means, standard errors and tests.
//
// The weighted group tests file has the columns of the unweighted one, then
//   weight_sum, other_weight_sum, level, expected_weight_sum
// and, after each categorization's tests, rows of the sums of weights: test "disposition" per
// group and disposition (level its name, n its records), test "type_count" per group and
// profile type (level the type's name, n the persons of the type, expected_weight_sum the
// expected sum of weights).
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "analysis/p_values.h"
#include "analysis/weighted_group_sums.h"
#include "analysis/weighted_group_tests.h"
#include "analysis/weighted_records.h"
#include "outputs/person_csv_writer.h"

// The description of the weighting, for instance "weights: column weight of w.csv; variance:
// JK2 over 80 replicate weights; groups: country × gender".
std::string weightingDescription(const PersonVariables& variables);

// The first line of a CSV file with weighted results: "# " and the description.
std::string weightingCsvLine(const PersonVariables& variables);

// The variance form the person variables give.
VarianceForm varianceForm(const PersonVariables& variables);

// The per-person columns: the record's weight, and with --by the label of its group.
class WeightedPersonColumns : public ExtraPersonColumns {
 public:
  explicit WeightedPersonColumns(const RecordWeights& weights) : weights_(weights) {}
  std::string header() const override;
  void append(const PersonOutcome& person, std::string& row) const override;

 private:
  const RecordWeights& weights_;
};

// The weighted rows of every categorization, with the adjustment `method` over every test of
// them all in pHolm (the group tests file and the page show the same).
std::vector<std::vector<WeightedGroupRow>> weightedRowsAdjusted(
    const PersonVariables& variables, std::span<const WeightedCategorization> categorizations,
    PAdjustment method);

// The header of the weighted group tests file under the adjustment `method`, without its line
// end.
std::string weightedGroupTestsHeader(PAdjustment method);

// Writes the weighted group tests file: the weighting line, the header, and every
// categorization's rows, the adjustment `method` over every test of the file. `groupLabels`
// [1..G] names the groups. Throws JobError naming `fileName` when a write fails.
void writeWeightedGroupTests(std::ostream& out, const std::string& fileName,
                             const PersonVariables& variables,
                             std::span<const WeightedCategorization> categorizations,
                             std::span<const std::string> groupLabels, PAdjustment method);
