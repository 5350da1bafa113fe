// Tests of the charts of the web page: escaping of user texts, axis ticks, series styles, and
// the charts' geometry (every coordinate a number inside the drawing, also for groups without
// persons), their marks and their labels.
#include "outputs/svg_charts.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "outputs/chart_style.h"
#include "outputs/markup_escape.h"
#include "support/lines.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using support::occurrences;

// The width and height of the chart's viewBox.
std::pair<double, double> viewBox(const std::string& svg) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(svg, match, std::regex("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"")));
  return {std::stod(match[1]), std::stod(match[2])};
}

// Every coordinate and length attribute must be a plain number inside the drawing: a NaN, an
// infinity or a point far outside means a broken scale.
void expectGeometryInside(const std::string& svg) {
  const auto [width, height] = viewBox(svg);
  const std::regex attribute(R"re(\s(x|y|cx|cy|x1|y1|x2|y2|width|height|r)="([^"]*)")re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const std::string value = (*it)[2];
    double number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    ASSERT_TRUE(result.ec == std::errc() && result.ptr == value.data() + value.size())
        << name << "=\"" << value << "\"";
    const bool horizontal = name[0] == 'x' || name == "cx" || name == "width";
    const double limit = horizontal ? width : height;
    EXPECT_GE(number, 0.0) << name << "=\"" << value << "\"";
    EXPECT_LE(number, limit) << name << "=\"" << value << "\"";
  }
  for (const char* bad : {"nan", "inf", "NaN", "Inf"}) {
    EXPECT_EQ(svg.find(std::string("\"") + bad), std::string::npos) << bad;
  }
}

TEST(EscapeMarkupTest, MakesUserTextsSafeAndReadable) {
  const std::tuple<std::string, std::string> cases[] = {
      {"Reading", "Reading"},
      {"<b>A & B</b>", "&lt;b&gt;A &amp; B&lt;/b&gt;"},
      {"say \"hi\" 'there'", "say &quot;hi&quot; &#39;there&#39;"},
      {"tab\tstays", "tab\tstays"},
      {"bell\x07 and\x7f", "bell&#xfffd; and&#xfffd;"},
      {"line\nend", "line&#xfffd;end"},
      // UTF-8 passes unchanged.
      {"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Other bytes are read as Windows-1252.
      {"Caf\xE9", "Caf&#xe9;"},
      {"\x80 \x93quoted\x94", "&#x20ac; &#x201c;quoted&#x201d;"},
      {"\x81", "&#xfffd;"},
      // Overlong forms, surrogates, cut sequences and code points past U+10FFFF are not UTF-8.
      {"\xC0\xAF", "&#xc0;&#xaf;"},
      {"\xED\xA0\x80", "&#xed;&#xa0;&#x20ac;"},
      {"\xE2\x82", "&#xe2;&#x201a;"},
      {"\xF4\x90\x80\x80", "&#xf4;&#xfffd;&#x20ac;&#x20ac;"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escapeMarkup(text), expected) << text;
}

TEST(NiceTicksTest, RoundStepsThatCoverTheRange) {
  struct Case {
    double lo, hi;
    int target;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {0.0, 1.0, 6, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {-0.52, 0.52, 6, {-0.6, -0.4, -0.2, 0.0, 0.2, 0.4, 0.6}},
      {0.0, 213.0, 4, {0.0, 100.0, 200.0, 300.0}},
      {-0.0123, 0.0, 3, {-0.015, -0.01, -0.005, 0.0}},
      {0.0, 0.0, 6, {-1.0, -0.5, 0.0, 0.5, 1.0}},
      {5.0, 5.0, 3, {4.5, 5.0, 5.5}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = niceTicks(c.lo, c.hi, c.target);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << " " << c.hi;
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << c.lo << " " << c.hi << " tick " << i;
    }
  }
}

TEST(SeriesStyleTest, SeriesDifferInMoreThanColour) {
  // The first seven series differ in colour and marker; no two of the first 28 look alike.
  std::set<std::string> colours;
  std::set<int> markers;
  std::set<std::tuple<std::string, int, std::string>> looks;
  for (int i = 0; i < 28; ++i) {
    const SeriesStyle style = seriesStyle(i);
    if (i < markerShapeCount) {
      colours.insert(style.colour);
      markers.insert(style.marker);
    }
    looks.insert({style.colour, style.marker, style.dash});
  }
  EXPECT_EQ(colours.size(), static_cast<size_t>(markerShapeCount));
  EXPECT_EQ(markers.size(), static_cast<size_t>(markerShapeCount));
  EXPECT_EQ(looks.size(), 28u);
}

std::vector<std::string> labels(std::initializer_list<const char*> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

TEST(ProfileChartTest, DrawsEveryGroupWithErrorBarsInsideTheScale) {
  const std::vector<std::string> categories = labels({"Low", "Middle", "High <top>"});
  const std::vector<ProfileSeries> series = {
      {"first & best", {-0.5, 0.25, 0.25}, {0.05, 0.06, 0.04}},
      {"second", {0.3, -0.2, -0.1}, {0.04, 0.04, 0.03}},
      // Large error bars must still lie inside the drawing.
      {"tiny group", {2.0, -1.0, -1.0}, {1.5, 0.8, 0.9}},
  };
  const std::string svg = profileChart("profile-2", "Profiles", categories, series);
  expectGeometryInside(svg);
  EXPECT_EQ(occurrences(svg, "<g class=\"series\""), 3u);
  EXPECT_EQ(occurrences(svg, "<g class=\"series-label\""), 3u);
  EXPECT_NE(svg.find(">first &amp; best</text>"), std::string::npos);
  EXPECT_NE(svg.find(">High &lt;top&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<top>"), std::string::npos);
  // Three error bars of three lines each per group.
  EXPECT_EQ(occurrences(svg, "stroke-width=\"1.4\""), 27u);
  // The markers differ: a circle for the first group, a square for the second, a triangle for
  // the third (in the plot and beside the names).
  EXPECT_EQ(occurrences(svg, "<circle"), 4u);
  EXPECT_EQ(occurrences(svg, "<rect"), 4u);
  EXPECT_NE(svg.find("class=\"zero\""), std::string::npos);
  EXPECT_NE(svg.find("<title id=\"profile-2-title\">Profiles</title>"), std::string::npos);
}

TEST(ProfileChartTest, LeavesOutValuesThatAreNotNumbers) {
  const std::vector<std::string> categories = labels({"Odd", "Even"});
  const std::vector<ProfileSeries> series = {
      {"first", {0.06, -0.06}, {0.26, 0.26}},
      {"nobody", {nan, nan}, {nan, nan}},
      {"no spread", {0.5, -0.5}, {0.0, 0.0}},
      {"huge", {inf, -inf}, {nan, nan}},
  };
  const std::string svg = profileChart("profile-1", "Profiles", categories, series);
  expectGeometryInside(svg);
  EXPECT_EQ(occurrences(svg, "<g class=\"series\""), 2u);
  EXPECT_NE(svg.find("Without persons in the analyses: nobody, huge"), std::string::npos);
}

TEST(TypeCountChartTest, BarsWithCountsAndExpectedMarksPerGroup) {
  const std::vector<std::string> types = labels({"Odd+", "Even+", "Odd+", "Even+"});
  const std::vector<TypeCountSeries> groups = {
      {"first group", {1, 1, 3, 1}, {1.12, 1.45, 2.39, 1.04}},
      {"second <b>", {1, 2, 0, 3}, {1.72, 1.02, 0.55, 2.71}},
      {"nobody", {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  const std::string svg = typeCountChart("types-1", "Types", types, 2, groups);
  expectGeometryInside(svg);
  EXPECT_EQ(occurrences(svg, "<g class=\"panel\""), 3u);
  EXPECT_EQ(occurrences(svg, "<rect class=\"observed\""), 12u);
  EXPECT_EQ(occurrences(svg, "<g class=\"expected\">"), 12u);
  // The trivial bars are hatched, each group in its own pattern.
  EXPECT_EQ(occurrences(svg, "fill=\"url(#types-1-hatch-0)\""), 2u);
  EXPECT_EQ(occurrences(svg, "fill=\"url(#types-1-hatch-1)\""), 2u);
  EXPECT_EQ(occurrences(svg, "<pattern id=\"types-1-hatch-"), 4u);  // and one for the legend
  EXPECT_NE(svg.find(">3</text>"), std::string::npos);
  EXPECT_NE(svg.find(">second &lt;b&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find("expected 2.39"), std::string::npos);
}

TEST(TypeCountChartTest, ExpectedCountsAboveEveryObservedOneStayInside) {
  const std::vector<std::string> types =
      labels({"A+", "B+", "C+", "A-", "B-", "C-", "A+", "B+", "C+", "A-", "B-", "C-"});
  TypeCountSeries group{"only", std::vector<double>(12, 0.0), std::vector<double>(12, 0.0)};
  group.expected[11] = 1234.5;
  group.observed[3] = nan;
  const std::string svg =
      typeCountChart("types-2", "Types", types, 6, std::vector<TypeCountSeries>{group});
  expectGeometryInside(svg);
  EXPECT_EQ(occurrences(svg, "<rect class=\"observed\""), 11u);
}

// The abilities -6 to 6 every 0.1, with the weights given at some of them and 0 elsewhere.
AbilitySeries abilitySeries(const char* label, std::initializer_list<std::pair<double, double>> at,
                            double mean) {
  AbilitySeries s{label, {}, std::vector<double>(121, 0.0), mean};
  for (int q = 0; q < 121; ++q) s.abilities.push_back((q - 60) / 10.0);
  for (const auto& [ability, weight] : at) {
    s.weights[static_cast<size_t>(std::lround(ability * 10.0) + 60)] = weight;
  }
  return s;
}

// The bars of a chart as (centre, height), in their order.
std::vector<std::pair<double, double>> bars(const std::string& svg) {
  static const std::regex bar(
      "<rect x=\"([0-9.]+)\" y=\"[0-9.]+\" width=\"([0-9.]+)\" height=\"([0-9.]+)\"><title>");
  std::vector<std::pair<double, double>> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator();
       ++it) {
    found.emplace_back(std::stod((*it)[1]) + std::stod((*it)[2]) / 2, std::stod((*it)[3]));
  }
  return found;
}

// The x of the tick label `label` on the ability axis.
double tickX(const std::string& svg, const std::string& label) {
  std::smatch match;
  const std::regex tick(
      "<text x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"middle\" "
      "class=\"tick\">" +
      label + "</text>");
  EXPECT_TRUE(std::regex_search(svg, match, tick)) << label;
  return match.empty() ? -1.0 : std::stod(match[1]);
}

TEST(AbilityChartTest, GroupsShareTheAxesAndTheMeanIsMarked) {
  const std::vector<AbilitySeries> groups = {
      abilitySeries("low & slow", {{-1.0, 0.5}, {0.0, 0.5}}, -0.5),
      abilitySeries("high", {{1.0, 0.25}, {2.0, 0.75}}, 1.75),
  };
  const std::vector<std::string> charts = abilityCharts("ability-2", ", categorization 2", groups);
  ASSERT_EQ(charts.size(), 2u);
  for (const std::string& svg : charts) expectGeometryInside(svg);
  EXPECT_NE(charts[0].find("id=\"ability-2-1\""), std::string::npos);
  EXPECT_NE(charts[1].find("id=\"ability-2-2\""), std::string::npos);
  EXPECT_NE(charts[0].find(">Ability distribution of low &amp; slow, categorization 2</title>"),
            std::string::npos);
  // Each group in its own colour.
  EXPECT_NE(charts[0].find("fill=\"" + std::string(seriesStyle(0).colour) + "\""),
            std::string::npos);
  EXPECT_NE(charts[1].find("fill=\"" + std::string(seriesStyle(1).colour) + "\""),
            std::string::npos);

  // One axis from -2 to 3 for both (the weights lie within -1 to 2, the axis is 4 wide at
  // least): each bar stands over its tick, and the first group's chart reaches 3 as well.
  const std::string minus = "\xE2\x88\x92";
  const std::vector<std::pair<double, double>> first = bars(charts[0]);
  const std::vector<std::pair<double, double>> second = bars(charts[1]);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NEAR(first[0].first, tickX(charts[0], minus + "1"), 0.11);
  EXPECT_NEAR(first[1].first, tickX(charts[0], "0"), 0.11);
  EXPECT_NEAR(second[1].first, tickX(charts[1], "2"), 0.11);
  for (const std::string& svg : charts) {
    EXPECT_NE(svg.find(">" + minus + "2</text>"), std::string::npos);
    EXPECT_NE(svg.find(">3</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">4</text>"), std::string::npos);
  }
  // One weight scale: a weight of 0.25 is half as high as one of 0.5, whichever chart it is in.
  EXPECT_NEAR(second[0].second * 2, first[0].second, 0.2);
  EXPECT_NEAR(second[1].second, first[0].second * 1.5, 0.2);

  // The mean's line stands halfway between the bars of -1 and 0.
  std::smatch mean;
  ASSERT_TRUE(std::regex_search(charts[0], mean,
                                std::regex("<g class=\"mean\"><title>mean \xE2\x88\x92"
                                           "0.5000</title><line x1=\"([0-9.]+)\"")));
  EXPECT_NEAR(std::stod(mean[1]), (first[0].first + first[1].first) / 2, 0.11);
  // Hovering over a bar shows its ability and weight.
  EXPECT_NE(charts[1].find("<title>ability 2.0: weight 0.7500</title>"), std::string::npos);
}

TEST(AbilityChartTest, AxisLeavesOutOnlyTailsOfNoWeight) {
  struct Case {
    double farWeight;  // at -6, the rest at 0
    bool reachesFar;
  };
  for (const Case c : {Case{0.0001, false}, Case{0.01, true}}) {
    SCOPED_TRACE(c.farWeight);
    const std::vector<AbilitySeries> groups = {
        abilitySeries("one", {{-6.0, c.farWeight}, {0.0, 1.0 - c.farWeight}}, 0.0)};
    const std::string svg = abilityCharts("a", "", groups).at(0);
    expectGeometryInside(svg);
    EXPECT_EQ(svg.find(">\xE2\x88\x92"
                       "6</text>") != std::string::npos,
              c.reachesFar);
    EXPECT_EQ(bars(svg).size(), c.reachesFar ? 2u : 1u);
  }
}

TEST(AbilityChartTest, LeavesOutValuesThatAreNotNumbers) {
  AbilitySeries broken = abilitySeries("broken", {{0.5, 0.5}, {1.0, nan}, {1.5, inf}}, nan);
  broken.weights[0] = -1.0;
  const std::vector<AbilitySeries> groups = {broken, AbilitySeries{"none", {}, {}, 0.0}};
  const std::vector<std::string> charts = abilityCharts("a", "", groups);
  ASSERT_EQ(charts.size(), 2u);
  for (const std::string& svg : charts) expectGeometryInside(svg);
  EXPECT_EQ(bars(charts[0]).size(), 1u);
  EXPECT_EQ(charts[0].find("class=\"mean\""), std::string::npos);
  EXPECT_EQ(bars(charts[1]).size(), 0u);
  EXPECT_NE(charts[1].find("class=\"mean\""), std::string::npos);
}

}  // namespace
