// Reading, joining and summing the person variables of a run.
#include "driver/weighted_run.h"

#include "driver/data_pass_options.h"
#include "driver/optional_outputs.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

// The person-variables file must survive the run: no output may take its name.
void requireNoOutputOver(const CommandLine& commandLine, const JobSettings& settings) {
  // The views behind both messages and comparisons refer to this one name, so the lambda below can
  // hold it by reference for as long as the checks run.
  const std::string& input = commandLine.personVariables.fileName;
  const auto refuseOver = [&input](const std::string& name, std::string_view description) {
    // An empty name or "-" is passed over before sameFile is asked, so only a named output is
    // compared with the input.
    if (!name.empty() && name != "-" && sameFile(name, input)) {
      throw JobError(" ***Error: the " + std::string(description) + " " + name +
                     " would replace the person-variables file " + input);
    }
  };
  refuseOver(settings.reportFileName, "report file");
  for (const OptionalOutputEntry& output : optionalOutputs) {
    refuseOver(commandLine.outputFiles[output.output], output.description);
  }
}

}  // namespace

// The comma operator runs the name check before the file is read. keys_ is built from variables_,
// so variables_ must stay declared before it.
WeightedRun::WeightedRun(const CommandLine& commandLine, const JobSettings& settings)
    : variables_((requireNoOutputOver(commandLine, settings),
                  readPersonVariables(commandLine.personVariables))),
      keys_(variables_, commandLine.personVariables.idColumns),
      threads_(analysisSpread(commandLine).threads) {
  // This points into the object itself; a move would leave it aimed at the old member.
  weights_.variables = &variables_;
}

// The tee belongs to this object, and a second call destroys the one returned before.
RecordDetailsSink* WeightedRun::recordDetails(RecordDetailsSink* outputs) {
  tee_ = std::make_unique<RecordDetailsTee>(&keys_, outputs);
  return tee_.get();
}

// weights_ must be filled first, since the sums are built from it; until then sums() gives null.
void WeightedRun::join(int groupCount) {
  weights_ = keys_.join();
  sums_ = std::make_unique<WeightedSumsObserver>(weights_, groupCount, threads_);
}

std::string WeightedRun::reportLine() const {
  return "Person variables = " + variables_.fileName +
         " (the weighted results are in the other output files; this report is unweighted)";
}

std::unique_ptr<WeightedRun> weightedRun(const CommandLine& commandLine,
                                         const JobSettings& settings) {
  if (commandLine.personVariables.fileName.empty()) return nullptr;
  return std::make_unique<WeightedRun>(commandLine, settings);
}
