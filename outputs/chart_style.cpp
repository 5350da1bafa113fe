// Tick values and series styles of the charts.
#include "outputs/chart_style.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Okabe and Ito's palette, ordered so that the first members are the darkest; yellow, the one
// that is hard to see on white, comes last.
constexpr std::array<const char*, 8> palette = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                                "#E69F00", "#56B4E9", "#000000", "#F0E442"};
constexpr std::array<const char*, 4> dashes = {"", "7 3", "2 3", "9 3 2 3"};

}  // namespace

std::vector<double> niceTicks(double lo, double hi, int target) {
  if (lo == hi) {
    const double margin = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
    lo -= margin;
    hi += margin;
  }
  const double raw = (hi - lo) / std::max(target - 1, 1);
  if (!std::isfinite(raw) || raw <= 0.0) return {lo, hi};
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normal = raw / magnitude;
  const double step = (normal < 1.5   ? 1.0
                       : normal < 3.0 ? 2.0
                       : normal < 7.0 ? 5.0
                                      : 10.0) *
                      magnitude;
  const double first = std::floor(lo / step);
  const double last = std::ceil(hi / step);
  std::vector<double> ticks;
  for (double i = first; i <= last; i += 1.0) ticks.push_back(i * step);
  return ticks;
}

SeriesStyle seriesStyle(int index) {
  const size_t i = static_cast<size_t>(std::max(index, 0));
  return {palette[i % palette.size()], static_cast<int>(i % markerShapeCount),
          dashes[i % dashes.size()]};
}
