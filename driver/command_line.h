// The program's command line: the job definition file name, then the options that ask for
// outputs beside the report (driver/optional_outputs.h) and those of the run; or a request for
// the help text or the version.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/model2_expectations.h"
#include "analysis/p_values.h"
#include "driver/optional_outputs.h"
#include "setup/person_variables.h"

struct CommandLine {
  // What the command line asks for: a run of a job, or only a text on standard output.
  enum class Request { Run, Help, Version };
  Request request = Request::Run;
  std::optional<std::string> jobFileName;  // the first argument; absent: asked on the console
  OutputFileNames outputFiles;             // --persons FILE and the rest; empty: not asked for
  // --item-covariance FILE: the covariance matrix of the item parameters; empty when not given
  std::string itemCovarianceFileName;
  int threads = 0;  // --threads N (1 to maxThreads); 0 when not given: the cores the process
                    // may use
  // --model2-expectations METHOD; mixture when not given. Model code 1 ignores it.
  std::optional<Model2Expectations> model2Expectations;
  // --ability-distribution FORM; histogram when not given. Only the mixture reads it.
  std::optional<AbilityDistributionForm> abilityDistribution;
  // --adjust METHOD; Holm's when not given: how the group tests' adjusted column is adjusted.
  std::optional<PAdjustment> adjust;
  // --strict: a warning ends the run as an error, before any output file takes its name.
  bool strict = false;
  // --person-variables FILE with --id-columns FROM-TO, --replicates FORMULA and --by NAMES;
  // the file name empty when not asked for.
  PersonVariablesRequest personVariables;
};

// The most threads --threads accepts.
inline constexpr int maxThreads = 1024;

// The line that follows every command-line error: " Usage: profile-analysis
// [job-definition-file [--persons FILE] ... [--strict]]", every option in the order of --help.
const std::string& commandLineUsage();

// Returns the meaning of argv[1..argc-1] (argv[0], the program's name, is not read).
// "--help" or "-h" anywhere asks for the help text, else "--version" anywhere for the version;
// nothing else is then looked at. Otherwise the first argument is the job definition file
// name. After it come the options of the optional outputs, "--persons FILE" and the rest (also
// written "--persons=FILE"), "--item-covariance FILE", "--model2-expectations METHOD",
// "--ability-distribution FORM", "--adjust METHOD", "--threads N" (also "--threads=N"),
// "--strict", "--person-variables FILE", "--id-columns FROM-TO" (within the first
// leadingColumnCount columns), "--replicates jk2|brr|fay=K" and "--by NAME[,NAME...]", each at
// most once; the last three only with --person-variables.
// Throws JobError with two lines, the fault and commandLineUsage(): for an unknown option (an
// argument that begins with "-" and is more than "-"), an option without its file name
// (missing, empty, or itself an option), a method that is none of model2ExpectationsNames(), a
// form that is none of abilityFormNames(), an adjustment that is none of pAdjustmentNames(), a
// --threads without a whole number from 1 to maxThreads, an option given twice, an option in the
// place of the job definition file name (an unknown one is told as unknown), and an argument after
// the job definition file name that is neither an option nor an option's file name, method, form or
// number. An unknown option is named without what follows its "=".
CommandLine parseCommandLine(int argc, const char* const* argv);

// Whether the arguments ask for the per-person results on standard output ("--persons -" or
// "--persons=-" after the first argument), read without the checks of parseCommandLine, so that
// the lines of an error in the rest of the command line keep off standard output too.
bool asksForPersonsOnStandardOutput(int argc, const char* const* argv);

// The lines of --help: the usage, every option, and where the user guide is.
std::vector<std::string> helpText();

// The line of --version: the program's name and its version, "profile-analysis 1.0.0".
std::string versionLine();
