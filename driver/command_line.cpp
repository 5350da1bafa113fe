// Parsing the command line into the job definition file name and the output options, and the
// texts of --help and --version.
#include "driver/command_line.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datapass/record_details.h"
#include "recordio/job_error.h"

#ifndef PROFILE_VERSION
#error "PROFILE_VERSION is defined by the build from the project's version"
#endif

namespace {

[[noreturn]] void refuse(const std::string& fault) {
  throw JobError(std::vector<std::string>{" ***Error: " + fault, commandLineUsage()});
}

bool looksLikeOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

// The options of the run beside those of the optional outputs, as --help lists them after
// those: the option, the value it takes (empty: none) and what it does (a line break in it
// continues the text on a line of its own, under the first). A new option adds its line here.
struct RunOption {
  std::string_view name;
  std::string_view value;
  std::string_view meaning;
};
constexpr RunOption runOptions[] = {
    {"--item-covariance", "FILE",
     "model code 1: the covariance matrix of the item parameters (CSV,\n"
     "columns item:step); the group tests of --groups and --html then\n"
     "take in the parameters' error"},
    {"--threads", "N",
     "run the data pass and the analysis on N threads (default: the\n"
     "cores the program may use); no output depends on it"},
    {"--model2-expectations", "METHOD",
     "model code 2: the expected scores over the group's ability\n"
     "distribution given the total score (mixture, the default), at each\n"
     "person's Warm estimate (warm-grid) or at ability 0 (ability-zero);\n"
     "model code 1: no effect"},
    {"--ability-distribution", "FORM",
     "model code 2, mixture: each group's ability distribution by marginal\n"
     "likelihood as weights on a grid (histogram, the default) or normal"},
    {"--adjust", "METHOD",
     "how the group tests' adjusted p-values are adjusted for their number:\n"
     "Holm's step-down (holm, the default) or Benjamini-Hochberg (bh)"},
    {"--strict", "",
     "end the run as an error at its first warning, before any output\n"
     "file is written; for pipelines"},
    {"--person-variables", "FILE",
     "weights, replicate weights and grouping variables of the records\n"
     "(CSV, keyed by line or id); the outputs beside the report then\n"
     "hold weighted results"},
    {"--id-columns", "FROM-TO", "the record's columns that the id key of FILE matches"},
    {"--replicates", "FORMULA",
     "the variance formula of the replicate weights rep_1 ... rep_R:\n"
     "jk2, brr or fay=K"},
    {"--by", "NAME[,NAME...]", "group by the combinations of these columns of FILE"},
};

// Whether `name` (without "=" and a value) is one of the program's options.
bool isKnownOption(std::string_view name) {
  for (const OptionalOutputEntry& output : optionalOutputs) {
    if (output.option == name) return true;
  }
  for (const RunOption& option : runOptions) {
    if (option.name == name) return true;
  }
  return false;
}

// An option as --help and the usage line show it: its name and its value.
std::string withValue(std::string_view name, std::string_view value) {
  return value.empty() ? std::string(name) : std::string(name) + " " + std::string(value);
}

// Takes the value of --id-columns, --replicates or --by into the request.
void takePersonVariableOption(std::string_view name, std::string_view value,
                              PersonVariablesRequest& request, std::vector<std::string>& given) {
  const std::string option(name);
  for (const std::string& earlier : given) {
    if (earlier == option) refuse("the option " + option + " is given twice");
  }
  given.push_back(option);
  if (name == "--id-columns") {
    request.idColumns = parseColumnRange(value, leadingColumnCount);
    if (!request.idColumns) {
      refuse("the option --id-columns needs FROM-TO, whole numbers with 1 <= FROM <= TO <= " +
             std::to_string(leadingColumnCount) +
             (value.empty() ? "" : ", not " + std::string(value)));
    }
  } else if (name == "--replicates") {
    const auto formula = parseReplicateFormula(value);
    if (!formula) {
      refuse("the option --replicates needs a formula: jk2, brr or fay=K with 0 < K < 1" +
             (value.empty() ? std::string() : ", not " + std::string(value)));
    }
    request.replicates = *formula;
  } else {
    request.by = parseByNames(value);
    if (request.by.empty()) {
      refuse("the option --by needs column names, separated by commas, each once" +
             (value.empty() ? std::string() : ", not " + std::string(value)));
    }
  }
}

// The number of --threads: digits only, 1 to maxThreads.
int threadCount(std::string_view value) {
  int count = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9' || count > maxThreads) {
      count = maxThreads + 1;
      break;
    }
    count = 10 * count + (digit - '0');
  }
  if (value.empty() || count < 1 || count > maxThreads) {
    refuse("the option --threads needs a whole number from 1 to " + std::to_string(maxThreads) +
           (value.empty() ? std::string() : ", not " + std::string(value)));
  }
  return count;
}

// The value of the option at argv[i]: after its "=" when written so, else the next argument
// unless that is itself an option (then i moves past it); empty when there is none.
std::string_view optionValue(std::string_view argument, size_t equals, int argc,
                             const char* const* argv, int& i) {
  if (equals != std::string_view::npos) return argument.substr(equals + 1);
  if (i + 1 < argc && argv[i + 1] != nullptr && !looksLikeOption(argv[i + 1])) return argv[++i];
  return {};
}

// Sets `target` from the file name of `option`, refusing an empty name and a second time.
void takeFileName(std::string_view option, std::string_view file, std::string& target) {
  const std::string name(option);
  if (file.empty()) refuse("the option " + name + " needs a file name");
  if (!target.empty()) refuse("the option " + name + " is given twice");
  target = std::string(file);
}

// Sets `target` from the value of an option that names one of a few choices (`what`: "method",
// "form"), refusing an empty value, a second time and a name none of `names`.
template <class Choice, class Parse>
void takeChoice(std::string_view option, std::string_view what, std::string_view value, Parse parse,
                const std::string& names, std::optional<Choice>& target) {
  const std::string name(option);
  if (value.empty()) refuse("the option " + name + " needs a " + std::string(what) + ": " + names);
  if (target) refuse("the option " + name + " is given twice");
  target = parse(value);
  if (!target) {
    refuse("unknown " + std::string(what) + " " + std::string(value) + " of the option " + name +
           "; it is " + names);
  }
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  std::vector<std::string> personVariableOptions;  // the options of the file given so far
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      line.request = CommandLine::Request::Help;
      return line;
    }
    if (argument == "--version") line.request = CommandLine::Request::Version;
  }
  if (line.request != CommandLine::Request::Run) return line;

  if (argc < 2 || argv[1] == nullptr) return line;
  const std::string_view first = argv[1];
  // A name that begins with "--" is an option put first, not a job file somebody called so.
  if (first.starts_with("--")) {
    const std::string_view name = first.substr(0, first.find('='));
    if (!isKnownOption(name)) refuse("unknown option " + std::string(name));
    refuse("the job definition file name must come before the option " + std::string(first));
  }
  line.jobFileName = std::string(first);

  for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view argument = argv[i];
    // A second name would be read as nothing: a report or a CSV the user expected would be
    // missing from a run that claims success.
    if (!looksLikeOption(argument)) {
      refuse("unexpected argument " + std::string(argument) +
             "; only options may follow the job definition file name");
    }
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (name == "--strict") {
      if (equals != std::string_view::npos) refuse("the option --strict takes no value");
      if (line.strict) refuse("the option --strict is given twice");
      line.strict = true;
      continue;
    }
    if (name == "--threads") {
      const std::string_view value = optionValue(argument, equals, argc, argv, i);
      const int threads = threadCount(value);
      if (line.threads != 0) refuse("the option --threads is given twice");
      line.threads = threads;
      continue;
    }
    if (name == "--item-covariance") {
      takeFileName(name, optionValue(argument, equals, argc, argv, i), line.itemCovarianceFileName);
      continue;
    }
    if (name == "--model2-expectations") {
      takeChoice(name, "method", optionValue(argument, equals, argc, argv, i),
                 parseModel2Expectations, model2ExpectationsNames(), line.model2Expectations);
      continue;
    }
    if (name == "--adjust") {
      takeChoice(name, "method", optionValue(argument, equals, argc, argv, i), parsePAdjustment,
                 pAdjustmentNames(), line.adjust);
      continue;
    }
    if (name == "--ability-distribution") {
      takeChoice(name, "form", optionValue(argument, equals, argc, argv, i), parseAbilityForm,
                 abilityFormNames(), line.abilityDistribution);
      continue;
    }
    if (name == "--person-variables") {
      takeFileName(name, optionValue(argument, equals, argc, argv, i),
                   line.personVariables.fileName);
      continue;
    }
    if (name == "--id-columns" || name == "--replicates" || name == "--by") {
      takePersonVariableOption(name, optionValue(argument, equals, argc, argv, i),
                               line.personVariables, personVariableOptions);
      continue;
    }
    const OptionalOutputEntry* output = nullptr;
    for (const OptionalOutputEntry& known : optionalOutputs) {
      if (known.option == name) output = &known;
    }
    if (output == nullptr) refuse("unknown option " + std::string(name));

    takeFileName(name, optionValue(argument, equals, argc, argv, i),
                 line.outputFiles[output->output]);
  }
  // The weighted results are written without the parameters' share: together, the one option
  // would silently do nothing to them.
  if (!line.itemCovarianceFileName.empty() && !line.personVariables.fileName.empty()) {
    refuse(
        "the options --item-covariance and --person-variables cannot be combined yet: the "
        "weighted results do not take in the item parameters' error");
  }
  if (line.personVariables.fileName.empty() && !personVariableOptions.empty()) {
    refuse("the option " + personVariableOptions.front() + " needs --person-variables FILE");
  }
  return line;
}

bool asksForPersonsOnStandardOutput(int argc, const char* const* argv) {
  for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--persons=-") return true;
    if (argument == "--persons" && i + 1 < argc && argv[i + 1] != nullptr &&
        std::string_view(argv[i + 1]) == "-") {
      return true;
    }
  }
  return false;
}

const std::string& commandLineUsage() {
  static const std::string usage = [] {
    std::string line = " Usage: profile-analysis [job-definition-file";
    for (const OptionalOutputEntry& output : optionalOutputs) {
      line += " [" + withValue(output.option, "FILE") + "]";
    }
    for (const RunOption& option : runOptions) {
      line += " [" + withValue(option.name, option.value) + "]";
    }
    return line + "]";
  }();
  return usage;
}

std::vector<std::string> helpText() {
  // Every option with what it does: the outputs', the run's, then help and version.
  std::vector<std::pair<std::string, std::string_view>> options;
  for (const OptionalOutputEntry& output : optionalOutputs) {
    options.emplace_back(withValue(output.option, "FILE"), output.help);
  }
  for (const RunOption& option : runOptions) {
    options.emplace_back(withValue(option.name, option.value), option.meaning);
  }
  options.emplace_back("-h, --help", "print this help and exit");
  options.emplace_back("--version", "print the program's name and version and exit");
  size_t width = 0;
  for (const auto& [option, meaning] : options) width = std::max(width, option.size());
  std::vector<std::string> lines = {
      commandLineUsage(),
      "",
      " Profile analysis of test data under item response theory: runs the job that the job",
      " definition file describes and writes its report. Without a job definition file name",
      " the program asks for it.",
      "",
      " Options:",
  };
  for (const auto& [option, help] : options) {
    std::string text = "   " + option;
    std::string_view meaning = help;
    for (;;) {
      text.resize(3 + width + 2, ' ');
      const size_t end = meaning.find('\n');
      lines.push_back(text + std::string(meaning.substr(0, end)));
      if (end == std::string_view::npos) break;
      meaning.remove_prefix(end + 1);
      text.clear();
    }
  }
  lines.insert(lines.end(), {
                                "",
                                " The user guide is docs/user-guide.md in the program's sources.",
                            });
  return lines;
}

std::string versionLine() { return "profile-analysis " PROFILE_VERSION; }
