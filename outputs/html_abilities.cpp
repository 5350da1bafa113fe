// The web page's ability distributions of the groups under the mixture of model code 2: a chart
// per group with its numbers beside it.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "analysis/group_tests.h"
#include "analysis/model2_expectations.h"
#include "conditional/ability_distribution.h"
#include "outputs/html_markup.h"
#include "outputs/html_sections.h"
#include "outputs/svg_charts.h"

namespace html {
namespace {

// The weights the mixture took: the fit's node weights, or those of its normal distribution.
std::vector<double> weightsOf(const GroupAbility& ability) {
  if (!ability.nodeWeights.empty()) return ability.nodeWeights;
  return normalNodeWeights(ability.mean, std::sqrt(std::max(ability.variance, 0.0)));
}

// The notes of the group's ability row in the --groups file, each on a line of its own: that
// the group took the pooled distribution, and, as a warning, that the fit did not converge.
std::string notesOf(const GroupAbility& ability) {
  std::string notes;
  if (!(ability.persons > 0.0)) {
    notes += "<br>\n<span class=\"note\">" + escaped(pooledAbilityNote) + "</span>";
  }
  if (!ability.converged) {
    notes += "<br>\n<span class=\"warning\">" + escaped(notConvergedNote(ability.iterations)) +
             "</span>";
  }
  return notes;
}

}  // namespace

std::string abilitySection(const CategorizationOutcome& outcome,
                           std::span<const std::string> groupLabels, const std::string& chartId) {
  const int groups = static_cast<int>(outcome.tallies.size()) - 1;
  if (groups < 1 || static_cast<int>(outcome.abilities.size()) <= groups) return {};
  std::vector<AbilitySeries> series;
  for (int g = 1; g <= groups; ++g) {
    const GroupAbility& ability = outcome.abilities[static_cast<size_t>(g)];
    AbilitySeries s;
    s.label = trimmedText(groupLabels[static_cast<size_t>(g)]);
    s.weights = weightsOf(ability);
    for (int q = 0; q < static_cast<int>(s.weights.size()); ++q) {
      s.abilities.push_back(abilityOfNode(q));
    }
    s.mean = ability.mean;
    series.push_back(std::move(s));
  }
  const std::vector<std::string> charts =
      abilityCharts(chartId, ", categorization " + integer(outcome.categorization), series);

  // The page's style sheet is that of every method; what these figures need is written on
  // them, so that the pages without them stay as they were.
  std::string out =
      "<h3>Ability distributions of the groups</h3>\n"
      "<div class=\"abilities\" style=\"display: flex; flex-wrap: wrap; gap: 0 2rem;\">\n";
  for (int g = 1; g <= groups; ++g) {
    const GroupAbility& ability = outcome.abilities[static_cast<size_t>(g)];
    out += "<figure class=\"ability\" data-group=\"" + integer(g) +
           "\" style=\"display: flex; flex-wrap: wrap; align-items: center; gap: 0 1rem;\">\n" +
           charts[static_cast<size_t>(g - 1)] + "\n<figcaption><strong>" +
           escaped(groupLabels[static_cast<size_t>(g)]) + "</strong><br>\nMean " +
           fixed(ability.mean, 4) + "<br>\nSD " +
           fixed(std::sqrt(std::max(ability.variance, 0.0)), 4) + "<br>\nPersons " +
           integer(static_cast<long long>(ability.persons)) +
           "<br>\nForm: " + std::string(abilityFormName(ability.form)) + " by marginal likelihood";
    out += notesOf(ability) + "</figcaption>\n</figure>\n";
  }
  out +=
      "</div>\n<p class=\"note\">The ability distribution of each group as the expected scores "
      "took it: fitted by marginal maximum likelihood, given the item parameters, to the total "
      "scores of the group's records with an item set of this categorization (those of an "
      "extreme score included, which the persons count), as weights on abilities 0.1 apart. "
      "The charts share their axes, which leave out only tails that hold less than 0.05 % of "
      "each group's weight on either side. A group without such records takes the distribution of "
      "all groups "
      "together.</p>\n";
  return out;
}

}  // namespace html
