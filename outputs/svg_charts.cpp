// Inline SVG charts: scales, ticks, markers and the two kinds of chart of the web page.
#include "outputs/svg_charts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Okabe and Ito's palette, ordered so that the first members are the darkest; yellow, the one
// that is hard to see on white, comes last.
constexpr std::array<const char*, 8> palette = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                                "#E69F00", "#56B4E9", "#000000", "#F0E442"};
// The empty first entry stands for a solid line; the charts then leave the dash attribute out.
constexpr std::array<const char*, 4> dashes = {"", "7 3", "2 3", "9 3 2 3"};

// Windows-1252 meanings of the bytes 0x80 to 0x9F (U+FFFD where the encoding has none).
constexpr std::array<char32_t, 32> windows1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The code is written in hexadecimal, so the output stays plain ASCII whatever the character:
// 0x20AC becomes &#x20ac;.
void appendReference(std::string& out, char32_t code) {
  char digits[16];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16);
  out.append("&#x");
  out.append(digits, result.ptr);
  out.push_back(';');
}

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when there is none.
size_t utf8Length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  char32_t code = 0;
  // The bytes 0xC0 and 0xC1 are left out because they could only start overlong forms, and those
  // above 0xF4 because they would pass U+10FFFF. The mask keeps the payload bits of the lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop below from
  // reading past the end.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 shifted by six bits
    // with 0x29 added gives 0xE9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
      (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  return length;
}

// A coordinate or length with one decimal. Callers pass finite values only; anything else
// would make the browser refuse the attribute, so it becomes 0.
std::string num(double value) {
  if (!std::isfinite(value)) value = 0.0;
  if (value == 0.0) value = 0.0;  // no "-0.0"
  char digits[32];
  // std::to_chars ignores the locale, so the decimal separator is a point, as SVG requires, even
  // where the locale uses a comma.
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
  return std::string(digits, result.ptr);
}

// A tick label with as many decimals as the step between ticks needs.
std::string tickLabel(double value, double step) {
  // A step of 0.5 has a logarithm of about -0.3, whose floor is -1, giving one decimal; a step of
  // 20 gives -1, which is clamped to 0. The small addend keeps a logarithm that lands just under a
  // whole number from costing an extra decimal.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 12);
  // Rounding residue near zero would otherwise be printed as a signed zero; the tolerance follows
  // the step, so it also suits very small scales.
  if (std::fabs(value) < step * 1e-9) value = 0.0;
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  std::string text(digits, result.ptr);
  // The replacement is three bytes of valid UTF-8, so escapeMarkup passes it through unchanged
  // when text() writes the label.
  if (text.starts_with('-')) text.replace(0, 1, "\xE2\x88\x92");  // a real minus sign
  return text;
}

// A value written on the chart: whole numbers as such, others with two decimals.
std::string valueLabel(double value) {
  // The bound keeps the conversion to long long in range. A count of 3 is written as 3, while 2.5
  // is written as 2.50; NaN fails the comparison and takes the second way.
  if (value == std::round(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  return std::string(digits, result.ptr);
}

// Only trailing spaces go; leading ones stay. A label that is empty or all spaces gives an empty
// string.
std::string trimmedLabel(std::string_view label) {
  const size_t end = label.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : label.substr(0, end + 1));
}

// A marker of `shape` centred at (x, y) with radius r.
std::string marker(int shape, double x, double y, double r, const char* colour) {
  // The closed shapes share this fill. The thin black outline keeps light colours, and the white
  // of the expected marks, visible on a white page.
  const std::string fill =
      std::string(" fill=\"") + colour + "\" stroke=\"#000\" stroke-width=\"0.7\"";
  const auto point = [](double px, double py) { return num(px) + "," + num(py) + " "; };
  switch (shape) {
    case 0:
      return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) + "\"" + fill +
             "/>";
    case 1:
      return "<rect x=\"" + num(x - r) + "\" y=\"" + num(y - r) + "\" width=\"" + num(2 * r) +
             "\" height=\"" + num(2 * r) + "\"" + fill + "/>";
    case 2:
      // In SVG y grows downwards, so subtracting from y puts the tip above the centre. With a
      // radius of 4 the tip lies 5 pixels up.
      return "<polygon points=\"" + point(x, y - 1.25 * r) + point(x + 1.15 * r, y + 0.85 * r) +
             point(x - 1.15 * r, y + 0.85 * r) + "\"" + fill + "/>";
    case 3:
      return "<polygon points=\"" + point(x, y - 1.35 * r) + point(x + 1.35 * r, y) +
             point(x, y + 1.35 * r) + point(x - 1.35 * r, y) + "\"" + fill + "/>";
    case 4:
      // This is the triangle of shape 2 turned upside down.
      return "<polygon points=\"" + point(x, y + 1.25 * r) + point(x + 1.15 * r, y - 0.85 * r) +
             point(x - 1.15 * r, y - 0.85 * r) + "\"" + fill + "/>";
    case 5:
      // An open shape has no area to fill, so the colour goes into the stroke instead.
      return "<path d=\"M" + num(x - 1.2 * r) + " " + num(y) + "H" + num(x + 1.2 * r) + "M" +
             num(x) + " " + num(y - 1.2 * r) + "V" + num(y + 1.2 * r) + "\" stroke=\"" + colour +
             "\" stroke-width=\"3\" fill=\"none\"/>";
    default:
      // A diagonal cross also serves any shape number outside 0 to 5, so that a point is still
      // drawn.
      return "<path d=\"M" + num(x - r) + " " + num(y - r) + "L" + num(x + r) + " " + num(y + r) +
             "M" + num(x - r) + " " + num(y + r) + "L" + num(x + r) + " " + num(y - r) +
             "\" stroke=\"" + colour + "\" stroke-width=\"3\" fill=\"none\"/>";
  }
}

// The content is escaped here, so callers pass it raw; passing it already escaped would show the
// entities as text. `extra` and `anchor` go in as they are and must be well-formed attribute text.
// The anchor "start" is SVG's default and is left out.
std::string text(double x, double y, std::string_view anchor, std::string_view content,
                 std::string_view extra = {}) {
  std::string out = "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"";
  if (anchor != "start") out += std::string(" text-anchor=\"") + std::string(anchor) + "\"";
  if (!extra.empty()) out += " " + std::string(extra);
  return out + ">" + escapeMarkup(content) + "</text>";
}

// `style` is inserted unescaped and must hold complete attributes.
std::string line(double x1, double y1, double x2, double y2, std::string_view style) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
         num(y2) + "\" " + std::string(style) + "/>";
}

// This leaves the svg element open, and the caller must append the closing tag. The title and
// description get ids derived from `id`, which aria-labelledby refers to, so `id` has to be unique
// on the page.
std::string svgOpen(std::string_view id, std::string_view kind, double width, double height,
                    std::string_view title, std::string_view description) {
  const std::string ident = escapeMarkup(id);
  return "<svg class=\"chart " + std::string(kind) + "\" id=\"" + ident + "\" viewBox=\"0 0 " +
         num(width) + " " + num(height) + "\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" role=\"img\" aria-labelledby=\"" + ident + "-title " + ident +
         "-desc\">\n<title id=\"" + ident + "-title\">" + escapeMarkup(title) +
         "</title>\n<desc id=\"" + ident + "-desc\">" + escapeMarkup(description) + "</desc>\n";
}

// A vertical scale from the ticks' range onto [top, bottom] pixels.
struct Scale {
  // hi must differ from lo, since the mapping divides by their difference.
  double lo, hi, top, bottom;
  // Pixels grow downwards while values grow upwards, hence the subtraction from bottom. With lo
  // -1, hi 1, top 40 and bottom 330, the value -1 lands on 330, 0 on 185 and 1 on 40.
  double operator()(double v) const { return bottom - (v - lo) / (hi - lo) * (bottom - top); }
};

// The horizontal grid lines with their labels left of the plot.
std::string grid(const std::vector<double>& ticks, const Scale& y, double left, double right) {
  // The ticks are taken to be evenly spaced, so the first two give the step; a single tick has no
  // neighbour and falls back to 1.
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
  std::string out;
  for (const double tick : ticks) {
    const bool zero = std::fabs(tick) < step * 1e-9;
    out += line(left, y(tick), right, y(tick),
                zero ? "class=\"zero\" stroke=\"#000\" stroke-width=\"1.2\""
                     : "stroke=\"#ccc\" stroke-width=\"0.8\"");
    // The y of a text is its baseline, so the 4 pixels down centre the digits on the grid line.
    out += text(left - 6, y(tick) + 4, "end", tickLabel(tick, step), "class=\"tick\"");
    out += "\n";
  }
  return out;
}

}  // namespace

// The encoding is decided position by position: bytes forming valid UTF-8 are copied, and others
// are read singly as Windows-1252. Text in either encoding therefore works, even mixed. Both kinds
// of quotes are escaped, so the result fits element content and quoted attributes alike. Apply it
// once only, as a second call would turn &amp; into &amp;amp;.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          // Control characters are replaced by the replacement character, because markup does not
          // allow most of them. The tab is kept, but line breaks are replaced too.
          if ((c < 0x20 && c != '\t') || c == 0x7F) {
            appendReference(out, 0xFFFD);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const size_t length = utf8Length(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // From 0xA0 upwards Windows-1252 codes equal the Unicode code points, so only 0x80 to 0x9F
    // need the table. Byte 0x80 becomes &#x20ac; and a lone 0xE9 becomes &#xe9;.
    appendReference(out, c < 0xA0 ? windows1252[c - 0x80] : static_cast<char32_t>(c));
    // Just one byte is consumed, so a valid sequence starting at the next byte is still
    // recognised.
    ++i;
  }
  return out;
}

// `target` is a wish, not a promise: rounding the step and the ends can give more or fewer ticks.
// For -1.3 to 2.1 with a target of 6, the raw step 0.68 becomes 0.5 and the nine ticks run from
// -1.5 to 2.5.
std::vector<double> niceTicks(double lo, double hi, int target) {
  if (lo == hi) {
    // An empty range would give a step of zero. It is widened by a tenth of the value on both
    // sides, so 50 becomes 45 to 55, or by 1 around zero.
    const double margin = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
    lo -= margin;
    hi += margin;
  }
  // A number of ticks encloses one interval fewer; the lower limit of 1 avoids dividing by zero.
  const double raw = (hi - lo) / std::max(target - 1, 1);
  // A reversed or non-finite range has no usable step, so its ends are returned as they came.
  if (!std::isfinite(raw) || raw <= 0.0) return {lo, hi};
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normal = raw / magnitude;
  // Dividing by the power of ten leaves a number from 1 to 10, which is rounded to 1, 2, 5 or 10
  // so that the labels read well. For a raw step of 0.68 it is 6.8, hence 5 times 0.1.
  const double step = (normal < 1.5   ? 1.0
                       : normal < 3.0 ? 2.0
                       : normal < 7.0 ? 5.0
                                      : 10.0) *
                      magnitude;
  const double first = std::floor(lo / step);
  const double last = std::ceil(hi / step);
  std::vector<double> ticks;
  // Multiplying a whole-number index by the step keeps rounding errors from adding up, as they
  // would if the step were added repeatedly.
  for (double i = first; i <= last; i += 1.0) ticks.push_back(i * step);
  return ticks;
}

SeriesStyle seriesStyle(int index) {
  // A negative index is treated as 0; converted to an unsigned type, it would become a huge
  // number. Colour, marker and dash each wrap at the length of their own list, so the ninth series
  // has the first colour again.
  const size_t i = static_cast<size_t>(std::max(index, 0));
  return {palette[i % palette.size()], static_cast<int>(i % markerShapeCount),
          dashes[i % dashes.size()]};
}

// Callers may pass series shorter than the list of categories, or with non-finite values: such
// points are left out. The range is settled before drawing starts because the points, bars and end
// labels depend on the scale.
std::string profileChart(std::string_view id, std::string_view title,
                         std::span<const std::string> categoryLabels,
                         std::span<const ProfileSeries> series) {
  constexpr double width = 720, height = 400;
  constexpr double left = 72, right = 560, top = 40, bottom = 330;
  const int ncat = static_cast<int>(categoryLabels.size());
  const int groups = static_cast<int>(series.size());
  const auto finite = [](double v) { return std::isfinite(v); };
  const auto halfWidth = [&](const ProfileSeries& s, int j) {
    const double se = j < static_cast<int>(s.standardErrors.size()) ? s.standardErrors[j] : NAN;
    // NaN means that there is no bar to draw; a standard error of zero is valid and gives a bar of
    // no height.
    return finite(se) && se >= 0 ? 1.96 * se : NAN;
  };
  const auto mean = [](const ProfileSeries& s, int j) {
    return j < static_cast<int>(s.means.size()) ? s.means[j] : NAN;
  };

  // The vertical range holds zero, every mean and every error bar.
  double lo = 0.0, hi = 0.0;
  for (const ProfileSeries& s : series) {
    for (int j = 0; j < ncat; ++j) {
      const double m = mean(s, j);
      if (!finite(m)) continue;
      // A mean without a usable standard error still counts towards the range, as a bar of no
      // height.
      const double h = finite(halfWidth(s, j)) ? halfWidth(s, j) : 0.0;
      if (finite(m - h) && finite(m + h)) {
        lo = std::min(lo, m - h);
        hi = std::max(hi, m + h);
      }
    }
  }
  const std::vector<double> ticks = niceTicks(lo, hi, 6);
  // niceTicks has widened an empty range by now, so the scale does not divide by zero when the
  // means are all zero or missing.
  const Scale y{ticks.front(), ticks.back(), top, bottom};
  const double band = (right - left) / std::max(ncat, 1);
  const auto x = [&](int j) { return left + band * (j + 0.5); };
  // Groups stand side by side within a category, so that their error bars do not cover
  // each other.
  const double dodge = groups > 1 ? std::min(12.0, band * 0.4 / (groups - 1)) : 0.0;
  // Two groups 12 pixels apart stand 6 left and 6 right of the centre; a single group stands on
  // it.
  const auto offset = [&](int g) { return (g - (groups - 1) / 2.0) * dodge; };

  std::string out = svgOpen(id, "profile-chart", width, height, title,
                            "Mean deviation of every group in every category, with error bars "
                            "of plus and minus 1.96 standard errors.");
  out += grid(ticks, y, left, right);
  out += text(18, (top + bottom) / 2, "middle", "Mean deviation",
              "transform=\"rotate(-90 18 " + num((top + bottom) / 2) + ")\" class=\"axis-title\"");
  out += "\n";
  for (int j = 0; j < ncat; ++j) {
    out += text(x(j), bottom + 20, "middle", trimmedLabel(categoryLabels[j]), "class=\"category\"");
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
    for (int j = 0; j < ncat; ++j) {
      const double m = mean(s, j);
      if (!finite(m)) {
        open = false;
        continue;
      }
      const double px = x(j) + offset(g);
      const double py = y(m);
      // M moves without drawing and L draws a line from the previous point, so a gap in the means
      // splits the path.
      path += open ? 'L' : 'M';
      path += num(px) + " " + num(py);
      open = true;
      lastDrawn = j;
      const double h = halfWidth(s, j);
      // Rounding first turns a residue such as 0.00003 into 0, which valueLabel writes as 0 rather
      // than 0.00.
      std::string tip = trimmedLabel(s.label) + ", " + trimmedLabel(categoryLabels[j]) + ": " +
                        valueLabel(std::round(m * 10000) / 10000);
      // The mean can be finite while an end of its bar overflows; then the marker is drawn alone.
      // The bar consists of a vertical line and two caps, 8 pixels wide.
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
    // The marks follow the path so that the markers cover the line.
    out += "/>" + marks + "</g>\n";
    endLabels.push_back({y(mean(s, lastDrawn)), g});
  }

  // The names of the groups stand right of the plot at the height of their last point, pushed
  // apart so that they do not overlap; each repeats its group's marker.
  std::sort(endLabels.begin(), endLabels.end(),
            [](const EndLabel& a, const EndLabel& b) { return a.y < b.y; });
  constexpr double spacing = 15;
  // This needs the labels sorted from top to bottom, since each one is compared only with the
  // label just above it.
  for (size_t i = 1; i < endLabels.size(); ++i) {
    endLabels[i].y = std::max(endLabels[i].y, endLabels[i - 1].y + spacing);
  }
  const double overflow = endLabels.empty() ? 0.0 : endLabels.back().y - (height - 12);
  for (EndLabel& label : endLabels) {
    // Moving all labels by the same amount keeps their order and spacing.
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

// The types must be ordered with the non-trivial ones first, because a type's half is decided by
// comparing its index with nonTrivialCount. Groups are drawn as panels stacked below a common
// legend.
std::string typeCountChart(std::string_view id, std::string_view title,
                           std::span<const std::string> typeLabels, int nonTrivialCount,
                           std::span<const TypeCountSeries> groups) {
  constexpr double width = 760, left = 64, right = 744, legendHeight = 48;
  constexpr double panelTitle = 34, plotHeight = 150, labelSpace = 92;
  constexpr double panelHeight = panelTitle + plotHeight + labelSpace;
  const int types = static_cast<int>(typeLabels.size());
  // A panel takes 276 pixels, so two groups give a height of 608. Without groups, the room of one
  // panel is kept.
  const double height = legendHeight + panelHeight * std::max<size_t>(groups.size(), 1) + 8;
  // Missing entries count as NaN, which the drawing below skips and the tooltip reports as none.
  const auto value = [](const std::vector<double>& values, int t) {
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
  // When no count is above zero, the top is set to 1; an empty range would be widened below zero.
  // A highest count of 37 gives ticks from 0 to 40 in steps of 10.
  const std::vector<double> ticks = niceTicks(0.0, highest > 0.0 ? highest : 1.0, 4);
  const double gap = 0.8;  // slots between the non-trivial and the trivial types
  // The gap takes its share of the width as a fraction of a slot, and also keeps the divisor above
  // zero when there are no types.
  const double slot = (right - left) / (types + gap);
  // With four types, two of them non-trivial, the second centre lies 1.5 slots from the left and
  // the third 3.3, since the gap comes between them.
  const auto x = [&](int t) {
    return left + slot * (t + (t >= nonTrivialCount ? gap : 0.0) + 0.5);
  };

  std::string out = svgOpen(id, "types-chart", width, height, title,
                            "For every group, the observed number of persons of each profile "
                            "type as a bar and the expected number as a diamond.");
  out += "<defs>";
  // The loop runs one past the groups to make the legend's pattern. The chart's id is part of the
  // pattern ids, so that charts on one page do not pick up each other's hatching.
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
  out += "<g class=\"legend\"><rect x=\"" + num(left) +
         "\" y=\"14\" width=\"14\" height=\"14\" "
         "fill=\"#777777\" stroke=\"#000\" stroke-width=\"0.7\"/>";
  out += text(left + 20, 26, "start", "observed, non-trivial");
  out += "<rect x=\"" + num(left + 190) + "\" y=\"14\" width=\"14\" height=\"14\" fill=\"" +
         legendHatch + "\" stroke=\"#000\" stroke-width=\"0.7\"/>";
  out += text(left + 210, 26, "start", "observed, trivial");
  // Shape 3 is the diamond that the panels use for expected numbers; the two must stay the same.
  out += marker(3, left + 367, 21, 4.5, "#fff");
  out += text(left + 380, 26, "start", "expected");
  out += "</g>\n";

  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const TypeCountSeries& group = groups[gi];
    const int g = static_cast<int>(gi);
    const SeriesStyle style = seriesStyle(g);
    const double panelTop = legendHeight + panelHeight * g;
    // The panels differ only in position: the ticks and the height are shared, so equal counts
    // have equally tall bars.
    const Scale y{ticks.front(), ticks.back(), panelTop + panelTitle,
                  panelTop + panelTitle + plotHeight};
    // This must match the id given to the group's pattern in the defs above.
    const std::string hatch = "url(#" + escapeMarkup(id) + "-hatch-" + std::to_string(g) + ")";
    out += "<g class=\"panel\" data-group=\"" + std::to_string(g + 1) + "\">";
    out += text(left, panelTop + 16, "start", trimmedLabel(group.label), "class=\"panel-title\"");
    out += text(left + slot * nonTrivialCount / 2, panelTop + 30, "middle", "Non-trivial",
                "class=\"half\"");
    // Dividing by 2.0 keeps the half slot when the number of trivial types is odd.
    out += text(left + slot * (nonTrivialCount + gap + (types - nonTrivialCount) / 2.0),
                panelTop + 30, "middle", "Trivial", "class=\"half\"");
    out += "\n" + grid(ticks, y, left, right);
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
      // Rounding first lets valueLabel write 12.0004 as 12 instead of 12.00.
      tip += std::isfinite(expected) ? valueLabel(std::round(expected * 100) / 100) : "none";
      out += "<g class=\"type\"><title>" + escapeMarkup(tip) + "</title>";
      // The ticks start at 0, so the bottom of the panel is the zero line and the bar's height is
      // the distance up to it. A missing or negative count gets no bar.
      if (std::isfinite(observed) && observed >= 0) {
        const double barTop = y(observed);
        out += "<rect class=\"observed\" x=\"" + num(cx - slot * 0.32) + "\" y=\"" + num(barTop) +
               "\" width=\"" + num(slot * 0.64) + "\" height=\"" + num(y.bottom - barTop) +
               "\" fill=\"" + (t < nonTrivialCount ? std::string(style.colour) : hatch) +
               "\" stroke=\"#000\" stroke-width=\"0.7\"/>";
        // The count stands above the bar and above the expected mark, which it would hide.
        const double above =
            std::isfinite(expected) && expected > observed ? y(expected) - 5 : barTop;
        out += text(cx, above - 4, "middle", valueLabel(observed), "class=\"count\"");
      }
      if (std::isfinite(expected) && expected >= 0) {
        // The line reaches 0.42 of a slot to each side against the bar's 0.32, so it sticks out
        // and stays visible across the bar. It is written after the bar to lie on top.
        out += line(cx - slot * 0.42, y(expected), cx + slot * 0.42, y(expected),
                    "stroke=\"#000\" stroke-width=\"1.5\"");
        out += "<g class=\"expected\">" + marker(3, cx, y(expected), 4, "#fff") + "</g>";
      }
      const double labelY = y.bottom + 14;
      // The text ends at the point it is rotated around, so a long label runs down to the left
      // from its bar instead of into the plot.
      out += text(
          cx, labelY, "end", label,
          "transform=\"rotate(-35 " + num(cx) + " " + num(labelY) + ")\" class=\"type-label\"");
      out += "</g>\n";
    }
    out += "</g>\n";
  }
  return out + "</svg>";
}
