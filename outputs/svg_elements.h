// The SVG elements the charts are drawn with: numbers as attribute values, labels, markers,
// text, lines, the opening of a chart's <svg> element, and a vertical scale with its grid.
// Every coordinate is written as a number with one decimal; texts are escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace svg {

// A coordinate or length with one decimal. Callers pass finite values only; anything else
// would make the browser refuse the attribute, so it becomes 0.
std::string number(double value);

// A tick label with as many decimals as the step between ticks needs, with a real minus sign.
std::string tickLabel(double value, double step);

// A value written on the chart: whole numbers as such, others with two decimals.
std::string valueLabel(double value);

// `label` without its trailing blanks.
std::string trimmedLabel(std::string_view label);

// A marker of `shape` (as SeriesStyle::marker) centred at (x, y) with radius r.
std::string marker(int shape, double x, double y, double r, const char* colour);

// A <text> element at (x, y) anchored at "start", "middle" or "end", with `extra` attributes.
std::string text(double x, double y, std::string_view anchor, std::string_view content,
                 std::string_view extra = {});

// A <line> element with the `style` attributes.
std::string line(double x1, double y1, double x2, double y2, std::string_view style);

// The opening <svg> element of a chart of class "chart `kind`" with its title and
// description, which readers that cannot see the chart are given.
std::string openChart(std::string_view id, std::string_view kind, double width, double height,
                      std::string_view title, std::string_view description);

// A vertical scale from the ticks' range onto [top, bottom] pixels.
struct Scale {
  double lo, hi, top, bottom;
  double operator()(double v) const { return bottom - (v - lo) / (hi - lo) * (bottom - top); }
};

// The horizontal grid lines with their labels left of the plot.
std::string grid(const std::vector<double>& ticks, const Scale& y, double left, double right);

}  // namespace svg
