// The weighted results of a run with --person-variables: the file read before anything else,
// the records' keys taken during the data pass and joined to the rows after it, and the
// weighted sums that the analysis adds up for the outputs beside the report.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analysis/weighted_group_sums.h"
#include "analysis/weighted_records.h"
#include "driver/command_line.h"
#include "setup/job_tables.h"
#include "setup/person_variables.h"

class WeightedRun {
 public:
  // Reads the person-variables file of the command line. Throws JobError for a fault of the
  // file, and when the report or an output beside it would replace it.
  WeightedRun(const CommandLine& commandLine, const JobSettings& settings);

  const PersonVariables& variables() const { return variables_; }
  const RecordWeights& weights() const { return weights_; }
  // The sums, once the records are joined.
  WeightedSumsObserver* sums() { return sums_.get(); }

  // Where the data pass puts the details of every record: the keys, and `outputs` (null
  // without per-person results).
  RecordDetailsSink* recordDetails(RecordDetailsSink* outputs);

  // Joins the records to their rows, after the data pass. Throws JobError for a record without
  // a row. `groupCount` is the number of the records' own groups; the sums are added up on as
  // many threads as the analysis runs on.
  void join(int groupCount);

  // The line of the report's opening block.
  std::string reportLine() const;

 private:
  PersonVariables variables_;
  RecordKeys keys_;
  std::unique_ptr<RecordDetailsTee> tee_;
  RecordWeights weights_;
  std::unique_ptr<WeightedSumsObserver> sums_;
  int threads_ = 1;
};

// The weighted run of the command line, or none without --person-variables.
std::unique_ptr<WeightedRun> weightedRun(const CommandLine& commandLine,
                                         const JobSettings& settings);
