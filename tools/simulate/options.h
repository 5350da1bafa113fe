// Command line of the simulator: the settings of the job to simulate, their defaults, their
// checks, and the --help text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simulate {

enum class LayoutKind { Numbers, Format };

// The shape of every group's ability distribution; each has mean 0 and standard deviation 1
// before the group's mean is added.
enum class AbilityShape { Normal, Skewed, Bimodal };

struct Options {
  std::uint64_t seed = 1;
  long records = 1000;  // lines of the data file, blank and faulty records included
  int model = 1;        // 1: integer discrimination indices; 2: 3PL / generalized PC
  std::string outDir;   // folder that receives the job (created when missing)
  int booklets = 14;
  int itemsPerBooklet = 50;  // aimed at; booklets differ by at most one item per block
  int blocksPerBooklet = 3;
  int groups = 3;
  double groupSpacing = 0.5;  // distance between the ability means of adjacent groups
  AbilityShape abilityShape = AbilityShape::Normal;
  int categorizations = 3;       // 1 to 4, with 2, 3, 4 and again 2 categories
  double exclusionRate = 0.01;   // share of responses replaced by an exclusion code
  double badRecordRate = 0.001;  // share of blank records and records out of range
  int layoutCode = 0;            // 0, 1 or -1 (as on line 1 of the job definition file)
  LayoutKind layout = LayoutKind::Numbers;
  bool layoutGiven = false;  // --layout was on the command line
  double partialCreditShare = 0.2;
  int maxScore = 3;            // largest maximum score of a partial credit item
  double guessingShare = 0.3;  // model 2: share of dichotomous items with guessing
  double scale = 1.0;          // model 2: discrimination scale of the job
  // Model 2: with discriminationHigh > 0 the slopes are uniform in [low, high] instead of
  // lognormal around 1.
  double discriminationLow = 0.0;
  double discriminationHigh = 0.0;
  double effect = 0.0;  // logits by which group 1 finds the items of category 1 of
                        // categorization 1 harder: a true profile effect
  // With the effect: how many of those items (the lowest numbered) it touches; 0: all of them.
  int effectItems = 0;
  // Model 1: the largest discrimination index drawn (1 to 3); 1 makes every item a Rasch item.
  int maxWeight = 3;
  // Model 1: the standard deviation of the error of the step parameters that the item file
  // states; the persons follow the true ones, and item-covariance.csv holds the error's
  // covariance (the variance on its diagonal). 0: the file states the true parameters.
  double parameterError = 0.0;
  int maxExcl = -1;  // -1: derived from the exclusion rate
  int minSc = 1;
  // --person-variables jk2|fay: a person-variables file of a sample drawn with unequal
  // selection probabilities, with paired-jackknife or Fay (k = 0.5) replicate weights; empty
  // for none.
  std::string personVariables;
  int replicates = 80;          // replicate weights of the file
  double selectionSlope = 1.0;  // how strongly the selection probability rises with ability
  bool absolutePaths = false;   // write full paths into the job definition file
  bool help = false;
};

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns the options of the command line (args without the program name). Throws
// OptionError naming the option for an unknown option, a missing or malformed value, a value
// out of its range, or a combination that cannot make a valid job. With --help the other
// options are not checked.
Options parseOptions(const std::vector<std::string>& args);

// The text that --help prints.
std::string usageText();

}  // namespace simulate
