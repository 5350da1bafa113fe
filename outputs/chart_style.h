// How the web page's charts look and are scaled: round tick values for an axis, and the colour,
// marker shape and line pattern of each series.
//
// The charts are meant to be read in print and by colour-blind readers: the colours come from
// a palette whose members stay distinct under the common colour-vision deficiencies, and every
// series also differs by marker shape and line pattern.
#pragma once

#include <vector>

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
