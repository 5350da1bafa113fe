// The report as one self-contained web page: the run summary and, for every categorization,
// the disposition, items-per-category and contingency tables and the mean deviation profiles
// with their variances and covariances, as HTML tables, with inline SVG charts of the profiles
// and of the observed against the expected type counts. The page needs nothing from elsewhere
// (no fonts, scripts or images) and no script to be read; it has a stylesheet for print.
//
// The tables show the same numbers as the report, with the same decimals, taken from the
// tallies the analysis handed to the report; only fields that the report would fill with
// asterisks show the whole number here.
#pragma once

#include <string>

#include "analysis/analysis_observer.h"
#include "datapass/data_pass.h"
#include "datapass/run_summary.h"
#include "setup/job_tables.h"

class HtmlReportWriter : public AnalysisObserver {
 public:
  // Keeps a copy of the settings as the job definition file gave them (MINSC before the run
  // summary raises it) and refers to the labels and booklets, which must outlive the writer.
  HtmlReportWriter(const JobSettings& settings, const LabelTable& labels,
                   const BookletTable& booklets);

  void onPerson(const PersonOutcome&) override {}
  // Renders the sections of one categorization.
  void onCategorization(const CategorizationOutcome& outcome) override;

  // Returns the whole page: the run summary with the record counts of the data pass, the
  // sections of the categorizations rendered so far, and the closing facts (computation time,
  // creation date) as the report shows them.
  std::string page(const DataPassCounts& counts, float elapsedSeconds,
                   const CalendarTime& date) const;

 private:
  JobSettings settings_;
  const LabelTable& labels_;
  const BookletTable& booklets_;
  std::string contents_;  // the entries of the table of contents
  std::string sections_;  // the categorizations' sections
};
