// The weighted results written out.
#include "outputs/weighted_outputs.h"

#include <charconv>

#include "analysis/p_values.h"
#include "outputs/group_tests_csv.h"
#include "recordio/job_error.h"

namespace {

void appendInteger(std::string& row, long long value) {
  // Twenty-four characters hold the longest long long, 20 with its sign, so the conversion cannot
  // run out of room and its error code needs no check.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  row.append(digits, result.ptr);
}

// Builds one row of weight sums under the same header as the test rows, without its line end.
// Every field a count row lacks still gets its comma; a column added to the header needs one here
// too, or the later values slide under the wrong names.
std::string countRow(const WeightedCountRow& row, std::span<const std::string> groupLabels) {
  std::string out;
  appendInteger(out, row.categorization);
  out += row.type ? ",type_count," : ",disposition,";
  appendCsvField(out, trimmedLabel(groupLabels[static_cast<size_t>(row.group)]));
  out += ",,,";
  appendInteger(out, row.n);
  // other_n to expected of the unweighted columns stay empty.
  out += ",,,,,,,,,,,,,";
  appendCsvNumber(out, row.weightSum);
  // Two commas step over other_weight_sum, which a count row does not have.
  out += ",,";
  appendCsvField(out, row.level);
  out += ',';
  // The comma before it is already written, so a row without an expected sum ends in an empty
  // field and keeps its number of columns.
  if (row.hasExpected) appendCsvNumber(out, row.expectedWeightSum);
  return out;
}

}  // namespace

std::string weightingDescription(const PersonVariables& variables) {
  std::string text = "weights: ";
  text += variables.hasWeight ? "column weight of " + variables.fileName : "none (every weight 1)";
  text += "; variance: ";
  if (variables.replicateCount > 0) {
    text += variables.replicates.name() + " over " + std::to_string(variables.replicateCount) +
            (variables.replicateCount == 1 ? " replicate weight" : " replicate weights");
  } else {
    text += "the model's, weighted";
  }
  if (!variables.byNames.empty()) {
    text += "; groups: ";
    for (size_t v = 0; v < variables.byNames.size(); ++v) {
      text += (v > 0 ? byLabelSeparator : "") + variables.byNames[v];
    }
  }
  return text;
}

std::string weightingCsvLine(const PersonVariables& variables) {
  return "# " + weightingDescription(variables);
}

VarianceForm varianceForm(const PersonVariables& variables) {
  return VarianceForm{variables.replicates, variables.replicateCount};
}

std::string WeightedPersonColumns::header() const {
  // Asked before the records are joined: the file says whether there are --by groups.
  return weights_.variables->byNames.empty() ? ",weight" : ",weight,weighted_group";
}

void WeightedPersonColumns::append(const PersonOutcome& person, std::string& row) const {
  row += ',';
  appendCsvNumber(row, weights_.weight(person.recordIndex));
  // Must agree with header(), which decides on the second column from byNames; otherwise rows and
  // header differ in length.
  if (!weights_.byVariables()) return;
  row += ',';
  const int32 group = weights_.groupOfRecord[static_cast<size_t>(person.recordIndex)];
  appendCsvField(row, weights_.groupLabels[static_cast<size_t>(group)]);
}

std::string weightedGroupTestsHeader(PAdjustment method) {
  return groupTestsHeaderFor(method) + ",weight_sum,other_weight_sum,level,expected_weight_sum";
}

// Works in two passes because the adjustment needs the p-values of all categorizations together:
// the first collects them, the second hands the adjusted ones back.
std::vector<std::vector<WeightedGroupRow>> weightedRowsAdjusted(
    const PersonVariables& variables, std::span<const WeightedCategorization> categorizations,
    PAdjustment method) {
  const VarianceForm form = varianceForm(variables);
  std::vector<std::vector<WeightedGroupRow>> tests;
  std::vector<double> p;
  for (const WeightedCategorization& c : categorizations) {
    tests.push_back(weightedGroupTestRows(c, form));
    for (const WeightedGroupRow& row : tests.back()) {
      if (row.hasTest) p.push_back(row.pValue);
    }
  }
  const std::vector<double> holm = adjustedPValues(p, method);
  size_t next = 0;
  for (std::vector<WeightedGroupRow>& rows : tests) {
    for (WeightedGroupRow& row : rows) {
      // Both passes visit the rows in the same order and skip those without a test, so position
      // alone pairs the values. With two tests in the first categorization and three in the
      // second, holm[0] and holm[1] go to the first and holm[2] to holm[4] to the second.
      if (row.hasTest) row.pHolm = holm[next++];
    }
  }
  return tests;
}

void writeWeightedGroupTests(std::ostream& out, const std::string& fileName,
                             const PersonVariables& variables,
                             std::span<const WeightedCategorization> categorizations,
                             std::span<const std::string> groupLabels, PAdjustment method) {
  const std::vector<std::vector<WeightedGroupRow>> tests =
      weightedRowsAdjusted(variables, categorizations, method);
  std::string text =
      weightingCsvLine(variables) + "\r\n" + weightedGroupTestsHeader(method) + "\r\n";
  // tests[i] belongs to categorizations[i], as one entry was pushed for each in order.
  for (size_t i = 0; i < tests.size(); ++i) {
    for (const WeightedGroupRow& row : tests[i]) {
      text += groupTestsCsvRow(row, groupLabels);
      text += ',';
      if (row.group > 0 || row.test == GroupTestKind::Equality)
        appendCsvNumber(text, row.weightSum);
      text += ',';
      if (row.test == GroupTestKind::Difference) appendCsvNumber(text, row.otherWeightSum);
      // Leaves level and expected_weight_sum empty, since only count rows fill them.
      text += ",,\r\n";
    }
    for (const WeightedCountRow& row : weightedCountRows(categorizations[i])) {
      text += countRow(row, groupLabels) + "\r\n";
    }
  }
  // The text is complete before anything is written, so an exception while building the rows
  // leaves the stream untouched.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw JobError(" ***Error while writing the group tests file " + fileName);
}
