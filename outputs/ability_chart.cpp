// The small charts of the groups' fitted ability distributions, one per group.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "outputs/chart_style.h"
#include "outputs/svg_charts.h"
#include "outputs/svg_elements.h"

namespace {

using svg::line;
using svg::number;
using svg::openChart;
using svg::Scale;
using svg::text;
using svg::tickLabel;
using svg::trimmedLabel;

// A missing, NaN, infinite or negative weight counts as 0, so the sums and bar heights built on
// this need no checks of their own.
double weightAt(const AbilitySeries& s, size_t q) {
  const double w = q < s.weights.size() ? s.weights[q] : NAN;
  return std::isfinite(w) && w > 0.0 ? w : 0.0;
}

// The abilities between which all but abilityTailWeight of the weight lies on either side.
struct Span {
  // The empty span is reversed, which makes it neutral when min and max merge it into the common
  // axis.
  double lo = INFINITY, hi = -INFINITY;
};

Span weightSpan(const AbilitySeries& s) {
  Span span;
  const size_t nodes = std::min(s.abilities.size(), s.weights.size());
  double below = 0.0;
  for (size_t q = 0; q < nodes; ++q) {
    below += weightAt(s, q);
    if (below > abilityTailWeight) {
      span.lo = s.abilities[q];
      break;
    }
  }
  double above = 0.0;
  // The decrement sits in the condition because q is unsigned: the body sees nodes - 1 down to 0,
  // and nothing when there are no nodes.
  for (size_t q = nodes; q-- > 0;) {
    above += weightAt(s, q);
    if (above > abilityTailWeight) {
      span.hi = s.abilities[q];
      break;
    }
  }
  return span;
}

// A weight or an ability for the reader who hovers over it, with a real minus sign.
std::string fourDecimals(double value) {
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  std::string shown(digits, result.ptr);
  if (shown.starts_with('-')) shown.replace(0, 1, "\xE2\x88\x92");
  return shown;
}

}  // namespace

std::vector<std::string> abilityCharts(std::string_view idPrefix, std::string_view titleSuffix,
                                       std::span<const AbilitySeries> groups) {
  constexpr double width = 380, height = 200;
  constexpr double left = 52, right = 368, top = 34, bottom = 150;

  // The common axis, on whole abilities, at least 4 wide and no wider than the nodes.
  Span all;
  // One axis range and one highest weight are gathered over all groups, so that the charts can be
  // compared with each other by eye.
  double nodesLo = INFINITY, nodesHi = -INFINITY, highest = 0.0;
  for (const AbilitySeries& s : groups) {
    const Span span = weightSpan(s);
    all.lo = std::min(all.lo, span.lo);
    all.hi = std::max(all.hi, span.hi);
    // A mean can lie outside the span of the weights; widening the axis makes room for its line.
    if (std::isfinite(s.mean)) {
      all.lo = std::min(all.lo, s.mean);
      all.hi = std::max(all.hi, s.mean);
    }
    for (const double a : s.abilities) {
      if (!std::isfinite(a)) continue;
      nodesLo = std::min(nodesLo, a);
      nodesHi = std::max(nodesHi, a);
    }
    for (size_t q = 0; q < s.weights.size(); ++q) highest = std::max(highest, weightAt(s, q));
  }
  // Without a usable span or mean the range is still reversed, and the axis falls back to -2 to 2.
  if (!(all.lo <= all.hi)) all = {-2.0, 2.0};
  double lo = std::floor(all.lo), hi = std::ceil(all.hi);
  // Widening by 1 on both sides keeps the middle in place: -1.2 to 0.7 rounds to -2 to 1, which is
  // 3 wide, and becomes -3 to 2.
  while (hi - lo < 4.0) {
    lo -= 1.0;
    hi += 1.0;
  }
  // This limit comes last and wins over the minimum width: nodes from -1 to 1 cut an axis of -2 to
  // 2 down to -1 to 1. With fewer than two distinct nodes it is skipped, because it could leave hi
  // equal to lo and x would divide by zero.
  if (nodesLo < nodesHi) {
    lo = std::max(lo, std::floor(nodesLo));
    hi = std::min(hi, std::ceil(nodesHi));
  }
  const auto x = [&](double a) { return left + (a - lo) / (hi - lo) * (right - left); };
  // Weights that are all 0 still get a scale up to 1. For a highest weight of 0.13 the step is
  // 0.05 and the ticks run from 0 to 0.15, so the tallest bar ends below the top tick.
  const std::vector<double> ticks = niceTicks(0.0, highest > 0.0 ? highest : 1.0, 4);
  const Scale y{ticks.front(), ticks.back(), top, bottom};
  const double xStep = hi - lo > 8.0 ? 2.0 : 1.0;

  std::vector<std::string> charts;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const AbilitySeries& s = groups[gi];
    const SeriesStyle style = seriesStyle(static_cast<int>(gi));
    const std::string label = trimmedLabel(s.label);
    std::string out =
        openChart(std::string(idPrefix) + "-" + std::to_string(gi + 1), "ability-chart", width,
                  height, "Ability distribution of " + label + std::string(titleSuffix),
                  "Bars of the weights of the group's fitted ability distribution "
                  "over ability, the mean marked by a dashed line.");
    out += text(left, 16, "start", label, "class=\"panel-title\"");
    out += "\n";
    out += svg::grid(ticks, y, left, right);
    // Starts at the first multiple of the step inside the axis: for -5 to 5 with step 2 the ticks
    // are -4, -2, 0, 2 and 4.
    for (double a = std::ceil(lo / xStep) * xStep; a <= hi + 1e-9; a += xStep) {
      out += line(x(a), bottom, x(a), bottom + 4, "stroke=\"#000\" stroke-width=\"0.8\"");
      out += text(x(a), bottom + 16, "middle", tickLabel(a, 1.0), "class=\"tick\"");
    }
    out += text((left + right) / 2, bottom + 34, "middle", "ability");
    out += text(14, (top + bottom) / 2, "middle", "weight",
                "transform=\"rotate(-90 14 " + number((top + bottom) / 2) + ")\"");
    out += "\n<g class=\"bars\" fill=\"";
    out += style.colour;
    out += "\">";
    const size_t nodes = std::min(s.abilities.size(), s.weights.size());
    // The mean distance between neighbouring nodes stands for all of them, so bars fit best on
    // evenly spaced nodes. For 81 nodes from -4 to 4 on an axis of the same range, spacing is 0.1
    // and a bar is about 3.36 wide.
    const double spacing =
        nodes > 1 ? (s.abilities[nodes - 1] - s.abilities[0]) / (nodes - 1) : 0.1;
    const double barWidth = std::max(0.85 * spacing / (hi - lo) * (right - left), 0.5);
    for (size_t q = 0; q < nodes; ++q) {
      const double a = s.abilities[q];
      const double w = weightAt(s, q);
      // Bars outside the axis or lower than 0.05 units are left out; the small tolerance keeps a
      // node that lies on the axis end.
      if (!std::isfinite(a) || a < lo - 1e-9 || a > hi + 1e-9 || y.bottom - y(w) < 0.05) continue;
      out += "<rect x=\"" + number(x(a) - barWidth / 2) + "\" y=\"" + number(y(w)) + "\" width=\"" +
             number(barWidth) + "\" height=\"" + number(y.bottom - y(w)) + "\"><title>ability " +
             tickLabel(a, 0.1) + ": weight " + fourDecimals(w) + "</title></rect>";
    }
    out += "</g>\n";
    // The limit to the nodes can put the mean off the axis, and then no line is drawn. The label
    // is held between 66 and 364 so that it stays within the chart's width even when the line is
    // near an edge.
    if (std::isfinite(s.mean) && s.mean >= lo && s.mean <= hi) {
      out += "<g class=\"mean\"><title>mean " + fourDecimals(s.mean) + "</title>" +
             line(x(s.mean), top, x(s.mean), bottom,
                  "stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"") +
             text(std::clamp(x(s.mean), left + 14, width - 16), top - 5, "middle", "mean",
                  "class=\"tick\"") +
             "</g>\n";
    }
    charts.push_back(out + "</svg>");
  }
  return charts;
}
