// The chart of the groups' mean deviation profiles across the categories.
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

// The work takes two passes over the series: the first finds the value range, because the scale
// must be known before a point can be placed, and the second writes a path with markers for each
// group. A group without a finite mean gets neither path nor end label and is named in a note at
// the bottom.
std::string profileChart(std::string_view id, std::string_view title,
                         std::span<const std::string> categoryLabels,
                         std::span<const ProfileSeries> series) {
  constexpr double width = 720, height = 400;
  constexpr double left = 72, right = 560, top = 40, bottom = 330;
  const int ncat = static_cast<int>(categoryLabels.size());
  const int groups = static_cast<int>(series.size());
  const auto finite = [](double v) { return std::isfinite(v); };
  // A missing, negative or non-finite standard error gives NaN, which the code below reads as a
  // point without an error bar. A standard error of 0.5 gives a half width of 0.98.
  const auto halfWidth = [&](const ProfileSeries& s, int k) {
    const double se = k < static_cast<int>(s.standardErrors.size()) ? s.standardErrors[k] : NAN;
    return finite(se) && se >= 0 ? 1.96 * se : NAN;
  };
  // A series may hold fewer means than there are categories; the missing ones count as NaN and
  // leave a gap.
  const auto mean = [](const ProfileSeries& s, int k) {
    return k < static_cast<int>(s.means.size()) ? s.means[k] : NAN;
  };

  // The vertical range holds zero, every mean and every error bar.
  double lo = 0.0, hi = 0.0;
  for (const ProfileSeries& s : series) {
    for (int k = 0; k < ncat; ++k) {
      const double m = mean(s, k);
      if (!finite(m)) continue;
      const double h = finite(halfWidth(s, k)) ? halfWidth(s, k) : 0.0;
      // A sum can overflow to infinity even when the mean is finite, and an infinite bound would
      // leave niceTicks without a usable step.
      if (finite(m - h) && finite(m + h)) {
        lo = std::min(lo, m - h);
        hi = std::max(hi, m + h);
      }
    }
  }
  // The range is rounded outwards to whole steps: -0.5 to 0.9 gives a step of 0.2 and ticks from
  // -0.6 to 1.0. When no mean is finite, lo and hi are both 0 and niceTicks widens them to -1 and
  // 1.
  const std::vector<double> ticks = niceTicks(lo, hi, 6);
  // The scale spans the outermost ticks rather than lo and hi, so that the bars counted in the
  // range end inside the grid.
  const Scale y{ticks.front(), ticks.back(), top, bottom};
  // Four categories get 122 pixels each, with the first centre at 133. The lower limit of 1 avoids
  // a division by zero when there are no categories.
  const double band = (right - left) / std::max(ncat, 1);
  const auto x = [&](int k) { return left + band * (k + 0.5); };
  // Groups stand side by side within a category, so that their error bars do not cover
  // each other.
  const double dodge = groups > 1 ? std::min(12.0, band * 0.4 / (groups - 1)) : 0.0;
  // The shifts are symmetric around the category centre: three groups 12 pixels apart stand at
  // -12, 0 and 12.
  const auto offset = [&](int g) { return (g - (groups - 1) / 2.0) * dodge; };

  std::string out = openChart(id, "profile-chart", width, height, title,
                              "Mean deviation of every group in every category, with error bars "
                              "of plus and minus 1.96 standard errors.");
  out += grid(ticks, y, left, right);
  out +=
      text(18, (top + bottom) / 2, "middle", "Mean deviation",
           "transform=\"rotate(-90 18 " + number((top + bottom) / 2) + ")\" class=\"axis-title\"");
  out += "\n";
  for (int k = 0; k < ncat; ++k) {
    out += text(x(k), bottom + 20, "middle", trimmedLabel(categoryLabels[k]), "class=\"category\"");
    out += "\n";
  }

  struct EndLabel {
    double y;
    int group;
  };
  std::vector<EndLabel> endLabels;
  std::vector<std::string> undrawn;
  for (int g = 0; g < groups; ++g) {
    const ProfileSeries& s = series[g];
    const SeriesStyle style = seriesStyle(g);
    std::string marks;
    std::string path;
    bool open = false;
    int lastDrawn = -1;
    for (int k = 0; k < ncat; ++k) {
      const double m = mean(s, k);
      if (!finite(m)) {
        // The next finite mean starts a new subpath, so no line bridges a category without a mean.
        // Finite, NaN, finite, finite gives M, M, L.
        open = false;
        continue;
      }
      const double px = x(k) + offset(g);
      const double py = y(m);
      path += open ? 'L' : 'M';
      path += number(px) + " " + number(py);
      open = true;
      lastDrawn = k;
      const double h = halfWidth(s, k);
      std::string tip = trimmedLabel(s.label) + ", " + trimmedLabel(categoryLabels[k]) + ": " +
                        valueLabel(std::round(m * 10000) / 10000);
      if (finite(h) && finite(m - h) && finite(m + h)) {
        marks += line(px, y(m - h), px, y(m + h),
                      std::string("stroke=\"") + style.colour + "\" stroke-width=\"1.4\"");
        marks += line(px - 4, y(m - h), px + 4, y(m - h),
                      std::string("stroke=\"") + style.colour + "\" stroke-width=\"1.4\"");
        marks += line(px - 4, y(m + h), px + 4, y(m + h),
                      std::string("stroke=\"") + style.colour + "\" stroke-width=\"1.4\"");
        tip += ", error bar " + valueLabel(std::round((m - h) * 10000) / 10000) + " to " +
               valueLabel(std::round((m + h) * 10000) / 10000);
      }
      // The marks are gathered apart from the path and written after it, since SVG paints later
      // elements on top. The title inside the group serves as the marker's tooltip.
      marks += "<g>" + marker(style.marker, px, py, 4.5, style.colour) + "<title>" +
               escapeMarkup(tip) + "</title></g>";
    }
    if (lastDrawn < 0) {
      undrawn.push_back(trimmedLabel(s.label));
      continue;
    }
    out += "<g class=\"series\" data-group=\"" + std::to_string(g + 1) + "\">";
    out +=
        "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + style.colour + "\" stroke-width=\"2\"";
    if (*style.dash != '\0') out += std::string(" stroke-dasharray=\"") + style.dash + "\"";
    out += "/>" + marks + "</g>\n";
    // The label starts from the last finite mean, which need not be in the last category.
    endLabels.push_back({y(mean(s, lastDrawn)), g});
  }

  // The names of the groups stand right of the plot at the height of their last point, pushed
  // apart so that they do not overlap; each repeats its group's marker.
  std::sort(endLabels.begin(), endLabels.end(),
            [](const EndLabel& a, const EndLabel& b) { return a.y < b.y; });
  constexpr double spacing = 15;
  // Pushing downwards in one pass relies on the sort above: heights 100, 104 and 140 become 100,
  // 115 and 140.
  for (size_t i = 1; i < endLabels.size(); ++i) {
    endLabels[i].y = std::max(endLabels[i].y, endLabels[i - 1].y + spacing);
  }
  // When the lowest label falls below 388, the whole column moves up by the same amount, which
  // keeps the spacing; the limit of 12 then holds labels below the top edge.
  const double overflow = endLabels.empty() ? 0.0 : endLabels.back().y - (height - 12);
  for (EndLabel& label : endLabels) {
    if (overflow > 0) label.y -= overflow;
    label.y = std::max(label.y, 12.0);
  }
  for (const EndLabel& label : endLabels) {
    const SeriesStyle style = seriesStyle(label.group);
    out +=
        "<g class=\"series-label\">" + marker(style.marker, right + 22, label.y, 4.5, style.colour);
    out += text(right + 32, label.y + 4, "start", trimmedLabel(series[label.group].label));
    out += "</g>\n";
  }
  if (!undrawn.empty()) {
    std::string names;
    for (const std::string& name : undrawn) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    out += text(left, height - 12, "start", "Without persons in the analyses: " + names,
                "class=\"note\"");
    out += "\n";
  }
  return out + "</svg>";
}
