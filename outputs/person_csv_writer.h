// The per-person results: a CSV file with one row per valid data record and categorization,
// holding what the analysis decided for the record and the values it used (observed, expected
// and deviation scores, the profile statistic and type), with the record's line number and
// first columns so that a row can be traced back to its person.
//
// Each row of a record in the analyses of a categorization with two or three categories holds
// the exact p-value of its profile (profile_p) and its Benjamini-Hochberg q-value over the
// persons of the categorization (profile_q), the last two columns; as the q-values need every
// p-value, the rows of such a categorization are held on a temporary file until its last
// record, and only the p-values in memory.
//
// The file follows RFC 4180: comma separators, CR LF line ends, a header row, and fields that
// hold a comma, a quote or a line break in quotes, with quotes doubled. Numbers are written in
// the shortest form that reads back as the same double; a value that was not computed (an
// expected score of a record outside the analyses, a category the categorization does not
// have) is an empty field, and a computed value that is not a number is NaN (Inf and -Inf for
// the infinities).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_observer.h"
#include "outputs/held_rows_file.h"
#include "outputs/record_details_file.h"
#include "setup/job_tables.h"

// Appends `text` to `row` as one CSV field: quoted, with its quotes doubled, when it holds a
// comma, a quote, a CR or an LF; as it stands otherwise.
void appendCsvField(std::string& row, std::string_view text);

// Appends `value` to `row`: the shortest decimal form that reads back as the same double, or
// NaN, Inf, -Inf.
void appendCsvNumber(std::string& row, double value);

// Columns that another part of the run appends to every row, after the writer's own.
class ExtraPersonColumns {
 public:
  virtual ~ExtraPersonColumns() = default;
  // The names of the columns, each after a comma.
  virtual std::string header() const = 0;
  // Appends the record's fields, each after a comma.
  virtual void append(const PersonOutcome& person, std::string& row) const = 0;
};

class PersonCsvWriter : public AnalysisObserver {
 public:
  // Rows go to `out`; `fileName` names the file in error messages. `details` must hold the
  // details of every valid record, in data-file order (one per person record of the scratch
  // file); the writer rewinds and reads it once per categorization. The columns follow from the
  // settings: three per category of the largest categorization, and under model code 2 the
  // Warm estimate's columns and where the expected scores were taken (ability_point, empty for
  // the mixture; ability_point_source, why; both empty outside the analyses).
  PersonCsvWriter(std::ostream& out, std::string fileName, const JobSettings& settings,
                  RecordDetailsFile& details);

  // Writes the header row. Throws JobError naming the file when the write fails.
  void writeHeader();
  // Appends `extra`'s columns to the header and every row; given before writeHeader, and
  // outliving the writer.
  void setExtraColumns(const ExtraPersonColumns* extra) { extra_ = extra; }

  // Writes the row of one record in one categorization. Throws JobError naming the file when
  // the write fails, and when the record details are not in step with the person records.
  void onPerson(const PersonOutcome& person) override;
  // Writes the rows held for the categorization, with their q-values. Throws JobError naming
  // the file when the write fails.
  void onCategorization(const CategorizationOutcome&) override;

 private:
  void put();

  std::ostream& out_;
  std::string fileName_;
  int categoryColumns_;  // the largest number of categories of the job
  bool warmColumns_;     // model code 2
  RecordDetailsFile& details_;
  RecordDetails current_;
  int32 detailsRead_ = 0;  // of the current categorization
  std::string row_;
  HeldRowsFile held_;
  const ExtraPersonColumns* extra_ = nullptr;
};
