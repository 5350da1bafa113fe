// The chart of the observed against the expected counts of the profile types, a panel per group.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "outputs/chart_style.h"
#include "outputs/markup_escape.h"
#include "outputs/svg_charts.h"
#include "outputs/svg_elements.h"

namespace {

using svg::grid;
using svg::line;
using svg::marker;
using svg::number;
using svg::openChart;
using svg::Scale;
using svg::text;
using svg::trimmedLabel;
using svg::valueLabel;

}  // namespace

// Builds the chart as one string in document order: root element, hatch patterns, legend, then the
// panels. A first pass over all groups finds the highest finite count, which sets the ticks that
// every panel's Scale shares. The hatch ids are written in the defs block and spelt again where
// the legend and bars refer to them, so both spellings must agree. A missing or non-finite count
// loses its mark but keeps its slot and its tooltip entry.
std::string typeCountChart(std::string_view id, std::string_view title,
                           std::span<const std::string> typeLabels, int nonTrivialCount,
                           std::span<const TypeCountSeries> groups) {
  constexpr double width = 760, left = 64, right = 744, legendHeight = 48;
  constexpr double panelTitle = 34, plotHeight = 150, labelSpace = 92;
  constexpr double panelHeight = panelTitle + plotHeight + labelSpace;
  const int types = static_cast<int>(typeLabels.size());
  // A panel is 34 + 150 + 92 = 276 high, so two groups give 48 + 552 + 8 = 608. Without groups the
  // height of one panel is still reserved.
  const double height = legendHeight + panelHeight * std::max<size_t>(groups.size(), 1) + 8;
  const auto value = [](const std::vector<double>& values, int t) {
    // A list shorter than the types yields NaN, which the isfinite tests below treat as a missing
    // count, instead of a read past its end.
    return t < static_cast<int>(values.size()) ? values[t] : NAN;
  };

  // One scale for every panel, so that the groups can be compared at a glance.
  double highest = 0.0;
  for (const TypeCountSeries& g : groups) {
    for (int t = 0; t < types; ++t) {
      for (const double v : {value(g.observed, t), value(g.expected, t)}) {
        if (std::isfinite(v)) highest = std::max(highest, v);
      }
    }
  }
  // When no count is above zero the range becomes 0 to 1, because Scale divides by the span of the
  // ticks. The list must not be empty, as its front and back are taken below.
  const std::vector<double> ticks = niceTicks(0.0, highest > 0.0 ? highest : 1.0, 4);
  const double gap = 0.8;  // slots between the non-trivial and the trivial types
  // With 6 types a slot is 680 / 6.8 = 100 wide. The gap also keeps the divisor above zero when
  // there are no types.
  const double slot = (right - left) / (types + gap);
  const auto x = [&](int t) {
    // With 6 types, 3 of them non-trivial, type 2 is centred at 64 + 250 = 314 and type 3 at 64 +
    // 430 = 494.
    return left + slot * (t + (t >= nonTrivialCount ? gap : 0.0) + 0.5);
  };

  std::string out = openChart(id, "types-chart", width, height, title,
                              "For every group, the observed number of persons of each profile "
                              "type as a bar and the expected number as a diamond.");
  out += "<defs>";
  // Runs one past the last group: two groups give patterns 0, 1 and 2, and legendHatch refers to
  // number 2.
  for (size_t g = 0; g <= groups.size(); ++g) {
    // The last pattern, in grey, serves the legend.
    const char* colour = g < groups.size() ? seriesStyle(static_cast<int>(g)).colour : "#777777";
    out += "<pattern id=\"" + escapeMarkup(id) + "-hatch-" + std::to_string(g) +
           "\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\" "
           "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
           "<line x1=\"1.5\" y1=\"0\" x2=\"1.5\" y2=\"6\" stroke=\"" +
           std::string(colour) + "\" stroke-width=\"3\"/></pattern>";
  }
  out += "</defs>\n";

  // Legend.
  const std::string legendHatch =
      "url(#" + escapeMarkup(id) + "-hatch-" + std::to_string(groups.size()) + ")";
  out += "<g class=\"legend\"><rect x=\"" + number(left) +
         "\" y=\"14\" width=\"14\" height=\"14\" "
         "fill=\"#777777\" stroke=\"#000\" stroke-width=\"0.7\"/>";
  out += text(left + 20, 26, "start", "observed, non-trivial");
  out += "<rect x=\"" + number(left + 190) + "\" y=\"14\" width=\"14\" height=\"14\" fill=\"" +
         legendHatch + "\" stroke=\"#000\" stroke-width=\"0.7\"/>";
  out += text(left + 210, 26, "start", "observed, trivial");
  out += marker(3, left + 367, 21, 4.5, "#fff");
  out += text(left + 380, 26, "start", "expected");
  out += "</g>\n";

  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const TypeCountSeries& group = groups[gi];
    const int g = static_cast<int>(gi);
    const SeriesStyle style = seriesStyle(g);
    const double panelTop = legendHeight + panelHeight * g;
    // Bars stand on y.bottom, where the first tick lies, so that tick must be 0 for bar heights to
    // be proportional to the counts.
    const Scale y{ticks.front(), ticks.back(), panelTop + panelTitle,
                  panelTop + panelTitle + plotHeight};
    const std::string hatch = "url(#" + escapeMarkup(id) + "-hatch-" + std::to_string(g) + ")";
    out += "<g class=\"panel\" data-group=\"" + std::to_string(g + 1) + "\">";
    out += text(left, panelTop + 16, "start", trimmedLabel(group.label), "class=\"panel-title\"");
    out += text(left + slot * nonTrivialCount / 2, panelTop + 30, "middle", "Non-trivial",
                "class=\"half\"");
    // Starts after the gap and adds half the trivial slots: in the example 64 + 100 * (3.8 + 1.5)
    // = 594, the centre of type 4. Dividing by 2.0 keeps the half slot for an odd number of types.
    out += text(left + slot * (nonTrivialCount + gap + (types - nonTrivialCount) / 2.0),
                panelTop + 30, "middle", "Trivial", "class=\"half\"");
    out += "\n";
    out += grid(ticks, y, left, right);
    const double split = left + slot * (nonTrivialCount + gap / 2);
    out += line(split, y.top, split, y.bottom, "stroke=\"#888\" stroke-dasharray=\"3 3\"");
    for (int t = 0; t < types; ++t) {
      const double cx = x(t);
      const double observed = value(group.observed, t);
      const double expected = value(group.expected, t);
      const std::string label = trimmedLabel(typeLabels[t]);
      std::string tip = trimmedLabel(group.label) + ", " + label +
                        (t < nonTrivialCount ? " (non-trivial)" : " (trivial)") + ": observed ";
      tip += std::isfinite(observed) ? valueLabel(observed) : "none";
      tip += ", expected ";
      // Rounding to hundredths first lets 12.001 read "12" instead of "12.00", since valueLabel
      // tests for whole numbers.
      tip += std::isfinite(expected) ? valueLabel(std::round(expected * 100) / 100) : "none";
      out += "<g class=\"type\"><title>" + escapeMarkup(tip) + "</title>";
      // A negative count would give the rect a negative height, which SVG does not allow.
      if (std::isfinite(observed) && observed >= 0) {
        const double barTop = y(observed);
        out += "<rect class=\"observed\" x=\"" + number(cx - slot * 0.32) + "\" y=\"" +
               number(barTop) + "\" width=\"" + number(slot * 0.64) + "\" height=\"" +
               number(y.bottom - barTop) + "\" fill=\"" +
               (t < nonTrivialCount ? std::string(style.colour) : hatch) +
               "\" stroke=\"#000\" stroke-width=\"0.7\"/>";
        // The count stands above the bar and above the expected mark, which it would hide.
        const double above =
            std::isfinite(expected) && expected > observed ? y(expected) - 5 : barTop;
        // With the expected count higher, the text sits 9 units above its line, clear of the
        // diamond, which reaches 1.35 * 4 = 5.4.
        out += text(cx, above - 4, "middle", valueLabel(observed), "class=\"count\"");
      }
      if (std::isfinite(expected) && expected >= 0) {
        // Comes after the bar because SVG paints in document order; drawn earlier, the mark would
        // be covered by a taller bar.
        out += line(cx - slot * 0.42, y(expected), cx + slot * 0.42, y(expected),
                    "stroke=\"#000\" stroke-width=\"1.5\"");
        out += "<g class=\"expected\">" + marker(3, cx, y(expected), 4, "#fff") + "</g>";
      }
      const double labelY = y.bottom + 14;
      // The text ends at (cx, labelY) and turns about that same point, so its end stays under the
      // bar while the rest slopes down to the left.
      out += text(cx, labelY, "end", label,
                  "transform=\"rotate(-35 " + number(cx) + " " + number(labelY) +
                      ")\" class=\"type-label\"");
      out += "</g>\n";
    }
    out += "</g>\n";
  }
  return out + "</svg>";
}
