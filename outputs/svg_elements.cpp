// The SVG elements the charts are drawn with.
#include "outputs/svg_elements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "outputs/markup_escape.h"

namespace svg {

// Builds SVG markup as strings, one function per kind of element, and keeps no state between
// calls. Coordinates pass through number(), which fixes one decimal and turns NaN and infinity
// into 0. text() and openChart() escape their readable words, while the anchor, extra, style, kind
// and colour arguments go in verbatim and must already be valid attribute text. grid() joins a
// Scale with line(), text() and tickLabel().
std::string number(double value) {
  if (!std::isfinite(value)) value = 0.0;
  if (value == 0.0) value = 0.0;  // no "-0.0"
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
  return std::string(digits, result.ptr);
}

std::string tickLabel(double value, double step) {
  // The step must be positive because its logarithm is taken. A step of 0.5 gives floor(-0.301) =
  // -1 and so one decimal; a step of 20 gives -1, clamped to 0. The 1e-9 keeps a power of ten such
  // as 0.01 from slipping to the next lower integer through rounding.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 12);
  // A rounding residue such as -1e-17 counts as zero; otherwise it would be printed with a minus
  // sign.
  if (std::fabs(value) < step * 1e-9) value = 0.0;
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  std::string label(digits, result.ptr);
  if (label.starts_with('-')) label.replace(0, 1, "\xE2\x88\x92");  // a real minus sign
  return label;
}

std::string valueLabel(double value) {
  // The bound keeps the cast within long long and also turns infinity away. 12.0 becomes "12" and
  // 12.5 becomes "12.50".
  if (value == std::round(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  return std::string(digits, result.ptr);
}

std::string trimmedLabel(std::string_view label) {
  const size_t end = label.find_last_not_of(' ');
  // An empty or all-blank label gives an empty string. Only spaces are cut, so a trailing tab
  // stays.
  return std::string(end == std::string_view::npos ? std::string_view() : label.substr(0, end + 1));
}

std::string marker(int shape, double x, double y, double r, const char* colour) {
  const std::string fill =
      std::string(" fill=\"") + colour + "\" stroke=\"#000\" stroke-width=\"0.7\"";
  const auto point = [](double px, double py) { return number(px) + "," + number(py) + " "; };
  switch (shape) {
    case 0:
      return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(r) + "\"" +
             fill + "/>";
    case 1:
      return "<rect x=\"" + number(x - r) + "\" y=\"" + number(y - r) + "\" width=\"" +
             number(2 * r) + "\" height=\"" + number(2 * r) + "\"" + fill + "/>";
    // SVG's y grows downwards, so y - 1.25 * r is the apex at the top; case 4 flips the signs and
    // points down.
    case 2:
      return "<polygon points=\"" + point(x, y - 1.25 * r) + point(x + 1.15 * r, y + 0.85 * r) +
             point(x - 1.15 * r, y + 0.85 * r) + "\"" + fill + "/>";
    case 3:
      return "<polygon points=\"" + point(x, y - 1.35 * r) + point(x + 1.35 * r, y) +
             point(x, y + 1.35 * r) + point(x - 1.35 * r, y) + "\"" + fill + "/>";
    case 4:
      return "<polygon points=\"" + point(x, y + 1.25 * r) + point(x + 1.15 * r, y - 0.85 * r) +
             point(x - 1.15 * r, y - 0.85 * r) + "\"" + fill + "/>";
    case 5:
      return "<path d=\"M" + number(x - 1.2 * r) + " " + number(y) + "H" + number(x + 1.2 * r) +
             "M" + number(x) + " " + number(y - 1.2 * r) + "V" + number(y + 1.2 * r) +
             "\" stroke=\"" + colour + "\" stroke-width=\"3\" fill=\"none\"/>";
    // Any other number, negative ones included, draws this cross. Like case 5 it has no area to
    // fill, so the colour goes to the stroke.
    default:
      return "<path d=\"M" + number(x - r) + " " + number(y - r) + "L" + number(x + r) + " " +
             number(y + r) + "M" + number(x - r) + " " + number(y + r) + "L" + number(x + r) + " " +
             number(y - r) + "\" stroke=\"" + colour + "\" stroke-width=\"3\" fill=\"none\"/>";
  }
}

std::string text(double x, double y, std::string_view anchor, std::string_view content,
                 std::string_view extra) {
  std::string out = "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
  // "start" is SVG's default anchor, so the attribute is left out.
  if (anchor != "start") out += std::string(" text-anchor=\"") + std::string(anchor) + "\"";
  if (!extra.empty()) {
    out += ' ';
    out += extra;
  }
  return out + ">" + escapeMarkup(content) + "</text>";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view style) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" " + std::string(style) + "/>";
}

std::string openChart(std::string_view id, std::string_view kind, double width, double height,
                      std::string_view title, std::string_view description) {
  // The same escaped id prefixes the title and desc ids that aria-labelledby refers to, so the
  // three places must change together.
  const std::string ident = escapeMarkup(id);
  return "<svg class=\"chart " + std::string(kind) + "\" id=\"" + ident + "\" viewBox=\"0 0 " +
         number(width) + " " + number(height) + "\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" role=\"img\" aria-labelledby=\"" + ident + "-title " + ident +
         "-desc\">\n<title id=\"" + ident + "-title\">" + escapeMarkup(title) +
         "</title>\n<desc id=\"" + ident + "-desc\">" + escapeMarkup(description) + "</desc>\n";
}

std::string grid(const std::vector<double>& ticks, const Scale& y, double left, double right) {
  // The step comes from the first two ticks, so the ticks must be evenly spaced and ascending. A
  // single tick uses 1.0 instead of reading past the end.
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
  std::string out;
  for (const double tick : ticks) {
    const bool zero = std::fabs(tick) < step * 1e-9;
    out += line(left, y(tick), right, y(tick),
                zero ? "class=\"zero\" stroke=\"#000\" stroke-width=\"1.2\""
                     : "stroke=\"#ccc\" stroke-width=\"0.8\"");
    out += text(left - 6, y(tick) + 4, "end", tickLabel(tick, step), "class=\"tick\"");
    out += "\n";
  }
  return out;
}

}  // namespace svg
