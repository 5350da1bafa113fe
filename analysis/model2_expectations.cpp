// The names of the model-2 methods, their lines in the opening block, and the groups' ability
// distributions of the mixture.
#include "analysis/model2_expectations.h"

#include <array>
#include <utility>

namespace {

// Both lookups search this one table, so a name is read and written alike. Its order is also the
// order in model2ExpectationsNames, which picks entries 0 to 2 by index; a new method needs an
// entry here, a place in that sentence and a case in model2ExpectationLines.
constexpr std::array<std::pair<Model2Expectations, std::string_view>, 3> names = {{
    {Model2Expectations::warmGrid, "warm-grid"},
    {Model2Expectations::abilityZero, "ability-zero"},
    {Model2Expectations::mixture, "mixture"},
}};

// The normal distribution of the sums, or nothing with fewer than two estimates.
std::optional<GroupAbility> abilityOf(const GroupWarmSums& sums) {
  // The variance divides by n - 1, which is 0 for a single estimate, and the mean divides by n.
  if (sums.count < 2) return std::nullopt;
  const double n = sums.count;
  const double mean = sums.estimateSum / n;
  const double variance = (sums.squaredEstimateSum - n * mean * mean) / (n - 1.0);
  // Takes the part of the spread that is measurement error out of the variance. Estimates 0 and 2
  // with squared errors summing to 1 give mean 1, variance (4 - 2) / 1 = 2 and a result of 2 - 0.5
  // = 1.5. The result may be 0 or negative and is passed on like that.
  return GroupAbility{mean, variance - sums.squaredErrorSum / n};
}

}  // namespace

std::string_view model2ExpectationsName(Model2Expectations method) {
  for (const auto& [known, name] : names) {
    if (known == method) return name;
  }
  return {};
}

std::optional<Model2Expectations> parseModel2Expectations(std::string_view name) {
  for (const auto& [method, known] : names) {
    if (known == name) return method;
  }
  return std::nullopt;
}

std::string model2ExpectationsNames() {
  return std::string(names[0].second) + ", " + std::string(names[1].second) + " or " +
         std::string(names[2].second);
}

std::vector<std::string> model2ExpectationLines(const JobSettings& settings,
                                                Model2Expectations method,
                                                const DataPassCounts& counts) {
  if (settings.modelCode != 2) return {};
  switch (method) {
    case Model2Expectations::abilityZero: return {};
    case Model2Expectations::mixture:
      return {"   Expected scores under model 2: mixture over each group's ability distribution"};
    // Only this method goes on to the lines below, as its text depends on the number of failed
    // estimates.
    case Model2Expectations::warmGrid: break;
  }
  std::vector<std::string> lines = {
      "   Expected scores under model 2: at each person's Warm estimate (grid 0.05)"};
  const size_t failed = counts.estimationFailures.size();
  if (failed > 0) {
    lines.push_back("   " + std::to_string(failed) + (failed == 1 ? " record" : " records") +
                    " without a valid Warm estimate: at the ability where the expected total");
    lines.push_back("   score of the item set equals the total score");
  }
  return lines;
}

std::vector<GroupAbility> groupAbilities(std::span<const GroupWarmSums> sums) {
  // The sums are added up before anything is divided, so each record counts equally in the pooled
  // distribution, and a group too small for its own still contributes its estimates.
  GroupWarmSums all;
  for (size_t g = 1; g < sums.size(); ++g) {
    all.count += sums[g].count;
    all.estimateSum += sums[g].estimateSum;
    all.squaredEstimateSum += sums[g].squaredEstimateSum;
    all.squaredErrorSum += sums[g].squaredErrorSum;
  }
  const GroupAbility pooled = abilityOf(all).value_or(GroupAbility{0.0, 1.0});
  // At least one entry, so that the unused entry 0 exists even when `sums` is empty.
  std::vector<GroupAbility> abilities(std::max<size_t>(sums.size(), 1));
  for (size_t g = 1; g < sums.size(); ++g) abilities[g] = abilityOf(sums[g]).value_or(pooled);
  return abilities;
}
