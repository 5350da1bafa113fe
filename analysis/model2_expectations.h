// Where the analysis takes the expected scores under model code 2, which the command line
// chooses (--model2-expectations), and the lines of the report's opening block that say so.
//
// Under model code 2 the distribution of the category scores given the total score depends on
// the person's ability. The three methods:
//   warm-grid     at the person's Warm estimate, rounded to the nearest multiple of 0.05 and
//                 bounded to [-6, 6]; a record without a valid estimate (status other than 0)
//                 at the ability whose expected total score on the item set is the total score
//                 (the bound of [-6, 6] where none is);
//   ability-zero  at ability 0 for every person;
//   mixture       over the ability distribution of the person's group given the total score:
//                 a normal distribution with the mean of the group's Warm estimates and their
//                 variance less the mean squared standard error, on a grid of abilities.
// Under model code 1 the total score is sufficient and none of this applies.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conditional/ability_distribution.h"
#include "datapass/data_pass.h"
#include "setup/job_tables.h"

enum class Model2Expectations { warmGrid, abilityZero, mixture };

// The method's name on the command line: "warm-grid", "ability-zero" or "mixture".
std::string_view model2ExpectationsName(Model2Expectations method);

// Returns the method of that name; nothing for any other text.
std::optional<Model2Expectations> parseModel2Expectations(std::string_view name);

// The names of every method, for messages: "warm-grid, ability-zero or mixture".
std::string model2ExpectationsNames();

// The name of a form of the groups' ability distributions on the command line: "histogram" or
// "normal"; the form of that name, or nothing; both names for messages: "histogram or normal".
std::string_view abilityFormName(AbilityDistributionForm form);
std::optional<AbilityDistributionForm> parseAbilityForm(std::string_view name);
std::string abilityFormNames();

// The lines of the opening block that name the method and, when any record has no valid Warm
// estimate under warm-grid, how many records take the ability of their expected total score.
// None under model code 1 or with ability-zero, whose report is the one of every earlier
// version.
std::vector<std::string> model2ExpectationLines(const JobSettings& settings,
                                                Model2Expectations method,
                                                AbilityDistributionForm form,
                                                const DataPassCounts& counts);

// The ability distribution of one group as the mixture takes it: weights on the nodes of
// conditional/ability_distribution.h when nodeWeights is not empty (the fit by marginal
// likelihood, of either form), else normal with this mean and variance (a variance of 0 or less
// puts all weight on the mean).
struct GroupAbility {
  double mean = 0.0;
  double variance = 1.0;
  std::vector<double> nodeWeights;  // [0..abilityNodeCount - 1]
  // Of a fit: its form, the persons it was fitted to (0: the group had none and took the fit of
  // all groups together), its EM steps and whether it converged.
  AbilityDistributionForm form = AbilityDistributionForm::histogram;
  double persons = 0.0;
  int iterations = 0;
  bool converged = true;
};

// The words that say a fit stopped at its most EM steps before it converged: "the ability
// distribution did not converge within N EM steps".
std::string notConvergedNote(int iterations);
