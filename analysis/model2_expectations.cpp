// The names of the model-2 methods, their lines in the opening block, and the groups' ability
// distributions of the mixture.
#include "analysis/model2_expectations.h"

#include <array>
#include <utility>

namespace {

// Turns the model-2 methods and ability forms into their command-line words and back, and builds
// the opening-block lines that state the choice. The methods go through one table in both
// directions, so a printed name parses back to the same method. The forms have no table: their
// words are repeated in three functions, which have to be kept in step.
constexpr std::array<std::pair<Model2Expectations, std::string_view>, 3> names = {{
    {Model2Expectations::warmGrid, "warm-grid"},
    {Model2Expectations::abilityZero, "ability-zero"},
    {Model2Expectations::mixture, "mixture"},
}};

}  // namespace

std::string_view model2ExpectationsName(Model2Expectations method) {
  for (const auto& [known, name] : names) {
    if (known == method) return name;
  }
  // Reached only by a value that has no entry in the table; the caller gets an empty view.
  return {};
}

std::optional<Model2Expectations> parseModel2Expectations(std::string_view name) {
  for (const auto& [method, known] : names) {
    if (known == name) return method;
  }
  return std::nullopt;
}

std::string model2ExpectationsNames() {
  // Takes exactly three entries by index, so a method added to the table does not appear here by
  // itself.
  return std::string(names[0].second) + ", " + std::string(names[1].second) + " or " +
         std::string(names[2].second);
}

std::string_view abilityFormName(AbilityDistributionForm form) {
  // Any form other than normal is named "histogram".
  return form == AbilityDistributionForm::normal ? "normal" : "histogram";
}

std::optional<AbilityDistributionForm> parseAbilityForm(std::string_view name) {
  if (name == "histogram") return AbilityDistributionForm::histogram;
  if (name == "normal") return AbilityDistributionForm::normal;
  return std::nullopt;
}

std::string abilityFormNames() { return "histogram or normal"; }

std::string notConvergedNote(int iterations) {
  return "the ability distribution did not converge within " + std::to_string(iterations) +
         " EM steps";
}

std::vector<std::string> model2ExpectationLines(const JobSettings& settings,
                                                Model2Expectations method,
                                                AbilityDistributionForm form,
                                                const DataPassCounts& counts) {
  if (settings.modelCode != 2) return {};
  switch (method) {
    case Model2Expectations::abilityZero: return {};
    case Model2Expectations::mixture:
      return {"   Expected scores under model 2: mixture over each group's ability distribution (" +
              std::string(abilityFormName(form)) + " by marginal likelihood)"};
    // Leaves the switch for the code below, because these lines depend on the counts.
    case Model2Expectations::warmGrid: break;
  }
  std::vector<std::string> lines = {
      "   Expected scores under model 2: at each person's Warm estimate (grid 0.05)"};
  const size_t failed = counts.estimationFailures.size();
  if (failed > 0) {
    // One sentence split over two report lines: with 1 failure it starts "1 record without", with
    // 2 "2 records without".
    lines.push_back("   " + std::to_string(failed) + (failed == 1 ? " record" : " records") +
                    " without a valid Warm estimate: at the ability where the expected total");
    lines.push_back("   score of the item set equals the total score");
  }
  return lines;
}
