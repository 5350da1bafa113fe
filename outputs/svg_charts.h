// The charts of the report's web page, as inline SVG elements built from plain numbers: the
// mean deviation profiles of the groups across the categories, with error bars, and the
// observed against the expected counts of the profile types of every group, and the fitted
// ability distribution of each group.
//
// The charts are meant to be read in print and by colour-blind readers: every group differs
// by colour, marker shape and line pattern (outputs/chart_style.h), series carry their names
// as text beside the marks, and trivial types differ from non-trivial ones by a hatch pattern.
// A value that is not finite (a group without persons in the analyses) is left out of a chart;
// no coordinate is ever written as anything but a number.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One group's mean deviation profile: [0..ncat-1] the mean deviation of each category and the
// standard error of that mean.
struct ProfileSeries {
  std::string label;
  std::vector<double> means;
  std::vector<double> standardErrors;
};

// Returns an <svg> element that draws every group's profile as a line over the categories,
// with error bars of plus and minus 1.96 standard errors and a line at zero. `id` must be
// unique in the page (the element's ids start with it); `title` names the chart for readers
// that cannot see it. Every series holds categoryLabels.size() values.
std::string profileChart(std::string_view id, std::string_view title,
                         std::span<const std::string> categoryLabels,
                         std::span<const ProfileSeries> series);

// One group's counts of the profile types, [0..typeCount-1]: observed and expected.
struct TypeCountSeries {
  std::string label;
  std::vector<double> observed;
  std::vector<double> expected;
};

// Returns an <svg> element with one panel per group: a bar of the observed count of each type,
// labelled with the count, and a diamond with a line at the expected count. The first
// `nonTrivialCount` of the typeLabels.size() types are the non-trivial ones; the others are
// drawn hatched. `id` and `title` as for profileChart.
std::string typeCountChart(std::string_view id, std::string_view title,
                           std::span<const std::string> typeLabels, int nonTrivialCount,
                           std::span<const TypeCountSeries> groups);

// One group's ability distribution: its weights on abilities equally spaced and ascending
// (abilities.size() == weights.size()), adding up to 1, and its mean.
struct AbilitySeries {
  std::string label;
  std::vector<double> abilities;
  std::vector<double> weights;
  double mean = 0.0;
};

// Returns one small <svg> element per group, with ids `idPrefix` followed by "-1", "-2", ...:
// a bar of the weight at each ability, in the group's colour, and a dashed line at the mean.
// All share one ability axis and one weight scale, so that the groups can be compared at a
// glance; the axis, on whole abilities, leaves out only the tails in which every group has less
// than abilityTailWeight of its weight on either side. Each chart's title is "Ability
// distribution of " followed by the group's label and `titleSuffix`. Weights that are not
// finite or not positive, and a mean that is not finite, are not drawn.
inline constexpr double abilityTailWeight = 0.0005;
std::vector<std::string> abilityCharts(std::string_view idPrefix, std::string_view titleSuffix,
                                       std::span<const AbilitySeries> groups);
