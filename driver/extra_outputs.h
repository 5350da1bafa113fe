// The outputs beside the report that the command line asks for (driver/optional_outputs.h): the
// per-person results (CSV), the report as a web page (HTML) and the group tests (CSV). All are
// optional; without them nothing here runs.
//
// Their files are set up before the data pass, so that a name that cannot be written ends the
// run before its longest step. Each is written beside its name in its own folder and takes
// its name only when the run has succeeded, together with the report (see commitOutputs), so
// that an aborted run leaves an earlier file of the same name as it was (a name that is not a
// plain file, a device for instance, is written directly).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/p_values.h"
#include "datapass/data_pass.h"
#include "datapass/record_details.h"
#include "datapass/run_summary.h"
#include "driver/guarded_files.h"
#include "driver/optional_outputs.h"
#include "recordio/job_warning.h"
#include "setup/job_tables.h"

class OutputFile;
class WeightedRun;

// The file name that sends the per-person results to standard output. Standard output then
// holds nothing but the CSV when the run succeeds, and nothing of it when the run fails (the
// lines that explain the failure go there as always).
inline constexpr const char* standardOutputName = "-";

class ExtraOutputs : public AnalysisObserver {
 public:
  // The file names as given on the command line; empty for an output not asked for, "-" for
  // the per-person results on standard output.
  explicit ExtraOutputs(OutputFileNames names);
  ExtraOutputs(const ExtraOutputs&) = delete;
  ExtraOutputs& operator=(const ExtraOutputs&) = delete;
  // Removes the temporary files of a run that did not finish.
  ~ExtraOutputs() override;

  bool any() const { return names_.any(); }

  // With --person-variables: the per-person results and the group tests carry the weighted
  // results of `run`, which must outlive this object. Given before open().
  void setWeighting(WeightedRun* run) { weighted_ = run; }

  // Checks the names and creates the files under their temporary names, and writes the header
  // row of the per-person results. Requires the settings of the job definition file (MINSC as
  // read) and the labels, which must outlive this object. Throws JobError
  // when an output would replace an input file (one of `guarded`), the report, the listing
  // file or another output, or cannot be created.
  void open(const JobSettings& settings, const LabelTable& labels, const GuardedFiles& guarded);

  // Where the data pass puts the details of every valid record; null without per-person
  // results.
  RecordDetailsSink* recordDetails();

  // What the analysis tells of every record and categorization; null when no output was asked
  // for.
  AnalysisObserver* observer() { return any() ? this : nullptr; }

  // How the group tests' adjusted column is adjusted (Holm's unless set); before open().
  void setAdjustment(PAdjustment adjustment) { adjustment_ = adjustment; }

  void onPerson(const PersonOutcome& person) override;
  void onCategorization(const CategorizationOutcome& categorization) override;

  // Writes the web page with the counts of the data pass, the warnings of the analysis and the
  // closing facts of the report, and the group tests. Throws JobError naming a file that cannot
  // be written.
  void writeLast(const DataPassCounts& counts, std::span<const JobWarning> analysisWarnings,
                 float elapsedSeconds, const CalendarTime& date);

  // The open files, in the order in which they take their names: that of the table of the
  // optional outputs.
  std::vector<OutputFile*> files();

 private:
  class Writers;

  OutputFileNames names_;
  PAdjustment adjustment_ = PAdjustment::holm;
  std::unique_ptr<Writers> writers_;
  WeightedRun* weighted_ = nullptr;
  const LabelTable* labels_ = nullptr;
};
