// The report as one self-contained web page: the run summary and, for every categorization,
// the disposition, items-per-category and contingency tables and the mean deviation profiles
// with their variances and covariances, as HTML tables, with inline SVG charts of the profiles
// and of the observed against the expected type counts, and under the mixture of model code 2
// a chart of every group's fitted ability distribution. The page needs nothing from elsewhere
// (no fonts, scripts or images) and no script to be read; it has a stylesheet for print.
//
// The tables show the same numbers as the report, with the same decimals: the disposition,
// items-per-category and contingency tables render the very values the report's sections
// wrote (CategorizationOutcome::tables); only fields that the report would fill with
// asterisks show the whole number here.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/group_tests.h"
#include "datapass/data_pass.h"
#include "datapass/run_summary.h"
#include "setup/job_tables.h"

class HtmlReportWriter : public AnalysisObserver {
 public:
  // Refers to the settings and the labels, which must outlive the writer. The group tests are
  // adjusted by `adjustment` (--adjust).
  HtmlReportWriter(const JobSettings& settings, const LabelTable& labels,
                   PAdjustment adjustment = PAdjustment::holm);

  void onPerson(const PersonOutcome&) override {}
  // Renders the sections of one categorization, and keeps its group tests for the page.
  // Requires outcome.tables.
  void onCategorization(const CategorizationOutcome& outcome) override;

  // Returns the whole page: the run summary with the record counts of the data pass and the
  // warnings of the analysis (`laterWarnings`), the sections of the categorizations rendered so
  // far with their group tests, adjusted over the tests of all of them as in the --groups
  // file, and the closing facts (computation time, creation date) as the report shows them.
  std::string page(const DataPassCounts& counts, float elapsedSeconds, const CalendarTime& date,
                   std::span<const JobWarning> laterWarnings = {}) const;

 private:
  // One categorization's section, in the parts between which its group tests go.
  struct Section {
    std::string beforeTypeTests;     // up to the contingency tables
    std::string beforeProfileTests;  // the mean deviation profiles
    std::string abilities;           // after the tests: the groups' ability distributions
    std::vector<GroupTestRow> tests;
    std::vector<std::string> categoryLabels;  // [1..ncat], for the tables of the items
    bool typeTests = false;  // two or three categories: the type count tests follow the tables
  };

  const JobSettings& settings_;
  const LabelTable& labels_;
  PAdjustment adjustment_;
  std::string contents_;           // the entries of the table of contents
  std::vector<Section> sections_;  // the categorizations' sections
};
