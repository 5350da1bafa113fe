// The web page's mean deviation profiles: the table of the means, their chart, and the
// variances and covariances of the means.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "conditional/mean_deviation.h"
#include "outputs/html_markup.h"
#include "outputs/html_sections.h"
#include "outputs/svg_charts.h"

namespace html {

// Writes the mean deviations of one categorization as a table, a chart and, from three categories
// on, a covariance matrix per group. The profiles are computed once from the tallies and all three
// parts read them, so their numbers agree. Groups and categories are numbered from 1 in the
// outcome, the labels and the profiles, while the chart's vectors start at 0. Two categories are a
// special case, with a standard error and z in the table itself.
std::string meanDeviationSection(const CategorizationOutcome& outcome,
                                 std::span<const std::string> groupLabels,
                                 const std::string& chartId) {
  const int ncat = outcome.ncat;
  const std::span<const std::string> categoryLabels = outcome.categoryLabels;
  // Slot 0 of the tallies stands for no group, so a size of 3 means two groups.
  const int groups = static_cast<int>(outcome.tallies.size()) - 1;
  std::vector<MeanDeviationProfile> profiles(static_cast<size_t>(groups) + 1);
  for (int g = 1; g <= groups; ++g) profiles[g] = meanDeviationProfile(outcome.tallies[g], ncat);

  std::string out = "<h3>Mean deviation profiles</h3>\n<table class=\"profiles\">\n<thead><tr>";
  out += head("Group");
  for (int k = 1; k <= ncat; ++k) out += headNum(categoryLabels[k]);
  // The same condition guards the cells below; heading and rows must change together.
  if (ncat == 2) out += headNum("Standard error") + headNum("z");
  out += "</tr></thead>\n<tbody>\n";
  for (int g = 1; g <= groups; ++g) {
    const MeanDeviationProfile& p = profiles[g];
    std::string cells = rowHead(groupLabels[g]);
    for (int k = 1; k <= ncat; ++k) cells += num(fixed(p.meanDeviation[k], 4));
    if (ncat == 2) cells += num(fixed(p.standardError, 4)) + num(fixed(p.z, 4));
    out += "<tr>" + cells + "</tr>\n";
  }
  // The difference row fills the standard error and z columns, so it needs two categories, and it
  // compares exactly two groups.
  if (ncat == 2 && groups == 2) {
    const MeanDeviationProfile& a = profiles[1];
    const MeanDeviationProfile& b = profiles[2];
    const double d1 = a.meanDeviation[1] - b.meanDeviation[1];
    const double d2 = a.meanDeviation[2] - b.meanDeviation[2];
    // The variances of the two group means add up, which treats the groups as independent.
    // Variances of 0.0009 and 0.0016 give a standard error of 0.05, and a difference of 0.10 in
    // category 1 then has z = 2.
    const double se = std::sqrt(a.meanCovariance[1] + b.meanCovariance[1]);
    out += "<tr class=\"total\">" + rowHead("Difference") + num(fixed(d1, 4)) + num(fixed(d2, 4)) +
           num(fixed(se, 4)) + num(fixed(d1 / se, 4)) + "</tr>\n";
  }
  out += "</tbody>\n</table>\n";

  std::vector<ProfileSeries> series;
  std::vector<std::string> categories;
  // Category k moves to position k - 1, the same place its mean and standard error take in each
  // series.
  for (int k = 1; k <= ncat; ++k) categories.push_back(categoryLabels[k]);
  for (int g = 1; g <= groups; ++g) {
    const MeanDeviationProfile& p = profiles[g];
    ProfileSeries line;
    line.label = trimmedText(groupLabels[g]);
    for (int k = 1; k <= ncat; ++k) {
      line.means.push_back(p.meanDeviation[k]);
      // Category 1 of two categories has the report's standard error; every category has the
      // square root of its diagonal entry of the covariance matrix of the means.
      line.standardErrors.push_back(
          ncat == 2 && k == 1 ? p.standardError : std::sqrt(p.meanCovariance[pairIndex(k, k)]));
    }
    series.push_back(std::move(line));
  }
  const std::string title =
      "Mean deviation profiles of the groups, categorization " + integer(outcome.categorization);
  out +=
      "<figure>\n" + profileChart(chartId, title, categories, series) +
      "\n<figcaption>Mean deviation (observed minus expected score) of every group in every "
      "category. The error bars reach 1.96 standard errors of the mean to either side.</figcaption>"
      "\n</figure>\n";

  // With two categories the table above already gives the standard error, so the matrices start at
  // three.
  if (ncat >= 3) {
    out += "<h3>Variances and covariances of the means</h3>\n<div class=\"matrices\">\n";
    for (int g = 1; g <= groups; ++g) {
      out += "<table class=\"matrix\"><caption>" + escaped(groupLabels[g]) +
             "</caption>\n<thead><tr>" + "<td></td>";
      for (int k = 1; k <= ncat; ++k) out += headNum(categoryLabels[k]);
      out += "</tr></thead>\n<tbody>\n";
      for (int a = 1; a <= ncat; ++a) {
        std::string cells = rowHead(categoryLabels[a]);
        // The full square is written, so pairIndex is asked for each pair in both orders and must
        // accept either.
        for (int b = 1; b <= ncat; ++b) {
          // The exponent form keeps its digits for very small entries: 0.00001 would read 0.0000
          // with the four decimals used for the means.
          cells += num(exponent(profiles[g].meanCovariance[pairIndex(a, b)]));
        }
        out += "<tr>" + cells + "</tr>\n";
      }
      out += "</tbody>\n</table>\n";
    }
    out += "</div>\n";
  }
  return out;
}

}  // namespace html
