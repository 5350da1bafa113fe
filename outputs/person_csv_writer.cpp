// Rows of the per-person results, one field at a time into a reused line.
#include "outputs/person_csv_writer.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "analysis/p_values.h"
#include "recordio/job_error.h"

namespace {

// Writes one CSV line per person and categorization, assembled in the reused row_ and sent out by
// put. Each person is joined with its entry in the record details file, which is read in step with
// the person records and rewound whenever a categorization starts again at record 1. Every line
// has the same fields as the header, and a value that does not apply leaves its field empty. The
// header therefore has to be written once, before the first person.
void appendInteger(std::string& row, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  row.append(digits, result.ptr);
}

// Ends a field: the next one follows a comma.
void next(std::string& row) { row.push_back(','); }

}  // namespace

// Quotes only when the text holds a comma, quote or line break; inner quotes are doubled, so a"b
// becomes "a""b".
void appendCsvField(std::string& row, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    row.append(text);
    return;
  }
  row.push_back('"');
  for (const char c : text) {
    if (c == '"') row.push_back('"');
    row.push_back(c);
  }
  row.push_back('"');
}

void appendCsvNumber(std::string& row, double value) {
  // Non-finite values get fixed spellings here, so they do not depend on the conversion below.
  if (std::isnan(value)) {
    row.append("NaN");
  } else if (std::isinf(value)) {
    row.append(value > 0 ? "Inf" : "-Inf");
  } else {
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and 32 characters are enough for it.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    row.append(digits, result.ptr);
  }
}

PersonCsvWriter::PersonCsvWriter(std::ostream& out, std::string fileName,
                                 const JobSettings& settings, RecordDetailsFile& details)
    : out_(out),
      fileName_(std::move(fileName)),
      categoryColumns_(settings.maxCategoryCount),
      warmColumns_(settings.modelCode == 2),
      details_(details),
      held_(fileName_) {}

void PersonCsvWriter::writeHeader() {
  row_ = "line,record_start,booklet,group,categorization,disposition,excluded_items,total_score";
  for (int k = 1; k <= categoryColumns_; ++k) {
    for (const char* name : {",observed_", ",expected_", ",deviation_"}) {
      row_.append(name);
      appendInteger(row_, k);
    }
  }
  row_.append(",profile_statistic,median_statistic,profile_type,trivial");
  if (warmColumns_) {
    row_.append(
        ",warm_estimate,standard_error,estimation_status,ability_point,ability_point_source");
  }
  // Last, so that the columns before them keep their places; the weights' columns after them.
  row_.append(",profile_p,profile_q");
  if (extra_ != nullptr) row_.append(extra_->header());
  put();
}

void PersonCsvWriter::onPerson(const PersonOutcome& person) {
  // The details file holds the valid records in the order of the person records, which every
  // categorization reads from the first to the last.
  if (person.recordIndex == 1) {
    details_.rewind();
    detailsRead_ = 0;
  }
  if (person.recordIndex != detailsRead_ + 1) {
    throw JobError(
        " ***Error: the record details are out of step with the person records at "
        "record " +
        std::to_string(person.recordIndex));
  }
  details_.read(current_);
  ++detailsRead_;

  row_.clear();
  appendInteger(row_, current_.lineNumber);
  next(row_);
  appendCsvField(row_, current_.leadingText());
  next(row_);
  appendInteger(row_, person.booklet);
  next(row_);
  appendInteger(row_, person.group);
  next(row_);
  appendInteger(row_, person.categorization);
  next(row_);
  row_.append(dispositionName(person.disposition));
  next(row_);
  appendInteger(row_, person.excludedCount);
  next(row_);
  appendInteger(row_, person.totalScore);

  const bool inAnalyses = person.disposition == Disposition::InAnalyses;
  for (int k = 1; k <= categoryColumns_; ++k) {
    const bool present = k <= person.ncat;
    next(row_);
    if (present) appendInteger(row_, person.observed[k]);
    next(row_);
    if (present && inAnalyses) appendCsvNumber(row_, person.expected[k]);
    next(row_);
    if (present && inAnalyses) appendCsvNumber(row_, person.deviations[k]);
  }

  next(row_);
  if (person.classified) appendCsvNumber(row_, person.profileStatistic);
  next(row_);
  if (person.classified) appendCsvNumber(row_, person.medianStatistic);
  next(row_);
  if (person.classified) appendInteger(row_, person.finalType);
  next(row_);
  if (person.classified) row_.append(person.trivial ? "true" : "false");

  if (warmColumns_) {
    // Statuses other than 0 and 1 leave no estimate; the person record holds a stand-in then.
    const bool hasEstimate = current_.estimated && (current_.status == 0 || current_.status == 1);
    next(row_);
    if (hasEstimate && person.hasWarmEstimate) appendCsvNumber(row_, person.warmEstimate);
    next(row_);
    if (hasEstimate) appendCsvNumber(row_, current_.standardError);
    next(row_);
    if (current_.estimated) appendInteger(row_, current_.status);
    // Where the record's expected scores were taken: the ability, unless it is the mixture's,
    // and why.
    next(row_);
    const AbilityPoint source = person.abilitySource;
    if (source != AbilityPoint::none && source != AbilityPoint::groupMixture) {
      appendCsvNumber(row_, person.abilityPoint);
    }
    next(row_);
    row_.append(abilityPointName(source));
  }
  next(row_);
  if (person.hasProfileP) appendCsvNumber(row_, person.profileP);
  next(row_);
  // The q-value follows once every p-value of the categorization is known; the weights'
  // columns after it are known now.
  const size_t qAt = row_.size();
  if (extra_ != nullptr) extra_->append(person, row_);
  if (person.hasProfileP) {
    held_.hold(row_, qAt, person.profileP);
  } else if (!held_.empty()) {
    held_.hold(row_);
  } else {
    put();
  }
}

void PersonCsvWriter::onCategorization(const CategorizationOutcome&) {
  if (held_.empty()) return;
  held_.writeTo(out_, benjaminiHochbergAdjusted(held_.pValues()));
  if (!out_) throw JobError(" ***Error while writing the file of per-person results " + fileName_);
}

void PersonCsvWriter::put() {
  // Ends the line with CR and LF written out explicitly, so the stream should not translate line
  // ends itself.
  row_.append("\r\n");
  out_.write(row_.data(), static_cast<std::streamsize>(row_.size()));
  // Checked after each line, so a failed write ends the job with the file's name at the next
  // check.
  if (!out_) throw JobError(" ***Error while writing the file of per-person results " + fileName_);
}
