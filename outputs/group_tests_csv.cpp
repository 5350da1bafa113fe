// The rows of the group tests file, field by field.
#include "outputs/group_tests_csv.h"

#include <charconv>

#include "outputs/person_csv_writer.h"
#include "recordio/job_error.h"

namespace {

// 24 characters hold any 64-bit integer with its sign, so the conversion cannot run out of room.
void appendInteger(std::string& row, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  row.append(digits, result.ptr);
}

}  // namespace

// The 6 is the length of "p_holm", which must stay in groupTestsHeader: replace throws when find
// comes back without a position.
std::string groupTestsHeaderFor(PAdjustment method) {
  std::string header = groupTestsHeader;
  if (method == PAdjustment::benjaminiHochberg) header.replace(header.find("p_holm"), 6, "p_bh");
  return header;
}

// Each comma is written whether or not its field has a value, so every row has the 18 fields of
// groupTestsHeader. The order here must follow that header exactly.
std::string groupTestsCsvRow(const GroupTestRow& row, std::span<const std::string> groupLabels) {
  const auto groupLabel = [&](int g) {
    // Labels start at index 1; a group number of 0 or beyond the labels gives an empty name
    // instead of a read outside the span.
    return g >= 1 && static_cast<size_t>(g) < groupLabels.size()
               ? trimmedLabel(groupLabels[static_cast<size_t>(g)])
               : std::string();
  };
  const bool difference = row.test == GroupTestKind::Difference;
  std::string out;
  appendInteger(out, row.categorization);
  out += ',';
  out += groupTestName(row.test);
  out += ',';
  if (row.group > 0) appendCsvField(out, groupLabel(row.group));
  out += ',';
  if (difference) appendCsvField(out, groupLabel(row.otherGroup));
  out += ',';
  if (row.category > 0) appendInteger(out, row.category);
  out += ',';
  appendInteger(out, row.n);
  out += ',';
  if (difference) appendInteger(out, row.otherN);
  out += ',';
  // The ability mean takes precedence when both flags are set. A row with only an ability mean
  // leaves standard_error and z empty, as these depend on hasMean.
  if (row.hasMean || row.hasAbility)
    appendCsvNumber(out, row.hasAbility ? row.abilityMean : row.mean);
  for (const double value : {row.standardError, row.z}) {
    out += ',';
    if (row.hasMean) appendCsvNumber(out, value);
  }
  out += ',';
  if (row.hasTest) appendInteger(out, row.df);
  out += ',';
  if (row.hasTest) appendCsvNumber(out, row.chiSquare);
  // An item row has p-values without a test, so these two fields can be filled while df and
  // chi_square are empty.
  for (const double value : {row.pValue, row.pHolm}) {
    out += ',';
    if (row.hasTest || row.hasItemP) appendCsvNumber(out, value);
  }
  out += ',';
  appendCsvField(out, row.leftOut);
  out += ',';
  appendCsvField(out, row.note);
  out += ',';
  if (row.hasAbility) appendCsvNumber(out, row.abilitySd);
  out += ',';
  if (row.hasExpected) appendCsvNumber(out, row.expected);
  return out;
}

std::string itemField(const GroupTestRow& row) {
  std::string out = ",";
  if (row.item > 0) appendInteger(out, row.item);
  return out;
}

std::string parameterShareField(const GroupTestRow& row) {
  std::string out = ",";
  if (row.hasParameterShare) appendCsvNumber(out, row.parameterShare);
  return out;
}

// Once one categorization brings a parameter error, the flag stays set, and the column then
// appears in all rows, including those kept earlier.
void GroupTestsCsvWriter::onCategorization(const CategorizationOutcome& outcome) {
  parameterShare_ = parameterShare_ || outcome.parameterError != nullptr;
  const std::vector<GroupTestRow> rows = groupTestRows(outcome);
  rows_.insert(rows_.end(), rows.begin(), rows.end());
}

// The adjustment needs the p-values of all categorizations, so it runs over the kept rows before
// any text is made. The optional fields are appended in the same order as their headers.
void GroupTestsCsvWriter::write(std::ostream& out, const std::string& fileName) {
  assignAdjusted(rows_, adjustment_);
  std::string text = groupTestsHeaderFor(adjustment_) + itemHeader +
                     (parameterShare_ ? parameterShareHeader : "") + "\r\n";
  for (const GroupTestRow& row : rows_) {
    text += groupTestsCsvRow(row, groupLabels_);
    text += itemField(row);
    if (parameterShare_) text += parameterShareField(row);
    text += "\r\n";
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw JobError(" ***Error while writing the group tests file " + fileName);
}
