// The group tests file (--groups): one CSV row per test, long format, for R and spreadsheets.
// Its columns, in this order:
//   categorization, test, group, other_group, category, n, other_n, mean, standard_error, z,
//   df, chi_square, p_value, p_holm, left_out, note, sd, expected, item
// Groups are named by their labels, without the blanks around them. p_holm adjusts every
// p_value of the file, over all categorizations, by Holm's method (under --adjust bh the column
// is p_bh, the Benjamini-Hochberg q-values), so the rows are written once the last
// categorization is done. The person_fit rows have no test: the share of persons with a small
// p-value of the profile in mean, its expectation under the model in expected. The item rows
// (analysis/item_deviation_rows.h) have no test either: their p_value is the two-sided normal
// tail of z, and their adjusted column adjusts it over the item rows of the same group and
// categorization, apart from the tests. With the item
// parameters' covariance (--item-covariance) a last column, parameter_share, gives for every
// mean row the item parameters' share of its squared standard error (standard_error and z then
// include it). The column item, after expected (and before parameter_share), names the item of
// an item row by its number in the item file.
//
// The file follows RFC 4180 like the per-person results: commas, CR LF, a header row, quotes
// around a field that needs them. Numbers are written in full (the shortest form that reads
// back as the same double); an empty field was not computed; a computed value that is not a
// number is NaN, Inf or -Inf.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/group_tests.h"

// The header row, without its line end.
inline constexpr const char* groupTestsHeader =
    "categorization,test,group,other_group,category,n,other_n,mean,standard_error,z,df,"
    "chi_square,p_value,p_holm,left_out,note,sd,expected";

// The header row under the adjustment `method`: the adjusted column is p_holm or p_bh.
std::string groupTestsHeaderFor(PAdjustment method);

// Returns one row of the file, without its line end. `groupLabels` holds the labels at [1..G].
std::string groupTestsCsvRow(const GroupTestRow& row, std::span<const std::string> groupLabels);

// The column of the item parameters' share: its header, and a row's field with its comma.
inline constexpr const char* parameterShareHeader = ",parameter_share";
std::string parameterShareField(const GroupTestRow& row);
// The item column: its header, and a row's field with its comma (empty but for an item row).
inline constexpr const char* itemHeader = ",item";
std::string itemField(const GroupTestRow& row);

class GroupTestsCsvWriter : public AnalysisObserver {
 public:
  // `groupLabels` [1..G] must outlive the writer. The adjusted column holds `adjustment`'s
  // adjusted p-values (--adjust).
  explicit GroupTestsCsvWriter(std::span<const std::string> groupLabels,
                               PAdjustment adjustment = PAdjustment::holm)
      : groupLabels_(groupLabels), adjustment_(adjustment) {}

  void onPerson(const PersonOutcome&) override {}
  // Keeps the rows of the categorization.
  void onCategorization(const CategorizationOutcome& outcome) override;

  // Writes the header and every row kept, with the adjustment over them all. Throws
  // JobError naming `fileName` when a write fails.
  void write(std::ostream& out, const std::string& fileName);

 private:
  std::span<const std::string> groupLabels_;
  PAdjustment adjustment_;
  std::vector<GroupTestRow> rows_;
  bool parameterShare_ = false;  // the run has the item parameters' covariance
};
