// The charts of the report's web page, as inline SVG elements built from plain numbers: the
// mean deviation profiles of the groups across the categories, with error bars, and the
// observed against the expected counts of the profile types of every group.
//
// The charts are meant to be read in print and by colour-blind readers: the colours come from
// a palette whose members stay distinct under the common colour-vision deficiencies, every
// group also differs by marker shape and line pattern, series carry their names as text beside
// the marks, and trivial types differ from non-trivial ones by a hatch pattern. A value that is
// not finite (a group without persons in the analyses) is left out of a chart; no coordinate is
// ever written as anything but a number.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Returns `text` made safe as HTML or SVG text or attribute value: &, <, >, " and ' become
// character references; a byte sequence that is not UTF-8 is read as Windows-1252 (the common
// encoding of older label files); control characters other than the tab become U+FFFD.
std::string escapeMarkup(std::string_view text);

// Returns about `target` (at least 2) round tick values, steps of 1, 2 or 5 times a power of
// ten, of which the first is at most `lo` and the last at least `hi`. Requires finite lo <= hi;
// for lo == hi the ticks surround the value.
std::vector<double> niceTicks(double lo, double hi, int target);

// How series i (from 0) of a chart is drawn.
struct SeriesStyle {
  const char* colour;  // #rrggbb
  int marker;          // 0 circle, 1 square, 2 triangle, 3 diamond, 4 inverted triangle,
                       // 5 plus, 6 cross
  const char* dash;    // stroke-dasharray, empty for a solid line
};
inline constexpr int markerShapeCount = 7;
SeriesStyle seriesStyle(int index);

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
