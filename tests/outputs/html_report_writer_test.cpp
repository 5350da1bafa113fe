// Tests of the web page of the report: it is self-contained and well formed, it escapes the
// user's labels, it has the charts of every categorization, and its tables show the very
// numbers that the report's own sections write from the same tallies.
#include "outputs/html_report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/contingency_tables.h"
#include "analysis/disposition_tables.h"
#include "analysis/mean_deviation_table.h"
#include "analysis/model2_expectations.h"
#include "conditional/ability_distribution.h"
#include "outputs/group_tests_csv.h"
#include "recordio/layout.h"
#include "support/lines.h"

namespace {

using support::occurrences;

std::string label(const std::string& text) {
  std::string label = text;
  label.resize(labelLength, ' ');
  return label;
}

// The numbers of a text in their order (integers, fixed and exponent forms, NaN, Inf).
std::vector<std::string> numbers(const std::string& text) {
  static const std::regex number(R"(-?(NaN|Inf|[0-9]*\.?[0-9]+(E[-+][0-9]+)?))");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

// The text of every table cell of the tables with one of the classes, in page order, without
// character references (whose digits are not numbers of the table).
std::string cellTexts(const std::string& page, const std::string& tableClasses) {
  const std::regex table("<table class=\"(" + tableClasses + ")\">([\\s\\S]*?)</table>");
  const std::regex cell("<t[hd][^>]*>([^<]*)</t[hd]>");
  const std::regex reference("&#?[a-zA-Z0-9]+;");
  std::string texts;
  for (auto t = std::sregex_iterator(page.begin(), page.end(), table); t != std::sregex_iterator();
       ++t) {
    const std::string body = (*t)[2];
    for (auto c = std::sregex_iterator(body.begin(), body.end(), cell); c != std::sregex_iterator();
         ++c) {
      texts += std::regex_replace((*c)[1].str(), reference, "") + " | ";
    }
  }
  return texts;
}

// The lines a report writer gives, as one text.
template <class Write>
std::string reportText(Write write) {
  recordio::RecordingSink sink;
  recordio::LineWriter writer(sink);
  EXPECT_TRUE(write(writer));
  std::string text;
  for (const std::string& line : sink.lines()) text += line + "\n";
  return text;
}

// Elements open and close in order: a broken nesting shows as a mismatch.
void expectBalancedTags(const std::string& page) {
  static const std::regex tag("<(/?)([a-zA-Z][a-zA-Z0-9]*)[^>]*?(/?)>");
  static const std::vector<std::string> empty = {"meta", "br", "hr", "img", "input", "link"};
  std::vector<std::string> open;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[2];
    if ((*it)[3] == "/" || std::find(empty.begin(), empty.end(), name) != empty.end()) continue;
    if ((*it)[1] == "/") {
      ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
      ASSERT_EQ(open.back(), name) << "at offset " << it->position();
      open.pop_back();
    } else {
      open.push_back(name);
    }
  }
  EXPECT_TRUE(open.empty()) << open.size() << " elements left open";
}

// Two groups, two booklets, categorizations of 2, 3 and 4 categories; the second group has no
// person in the analyses of the third categorization.
class HtmlReportWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.bookletCount = 2;
    settings_.categorizationCount = 3;
    settings_.groupCount = 2;
    settings_.categoryCount = {0, 2, 3, 4};
    settings_.categoryOffset = {0, 0, 2, 5, 9};
    settings_.maxCategoryCount = 4;
    settings_.MAXEXCL = 2;
    settings_.MINSC = 0;
    settings_.exclusionCodeCount = 1;
    settings_.exclusionCodes[0] = 9;
    settings_.jobFileName = "job <1>.txt";
    settings_.reportFileName = "report & more.txt";
    settings_.formatGiven = true;
    settings_.recordFormat = "(5X,I1,1X,I1,1X,30I1)";

    labels_.groupLabels = {"", label("girls <&> boys"), label("second 'q'")};
    labels_.categorizationLabels = {"", label("Halves"), label("Thirds \"x\""), label("")};
    labels_.categoryLabels = {"",
                              label("Odd"),
                              label("Even"),
                              label("Low"),
                              label("Mid"),
                              label("High"),
                              label("North"),
                              label("East"),
                              label("South"),
                              label("West")};

    booklets_.bookletCount = 2;
    booklets_.maxCategoryCount = 4;
    booklets_.categorizationCount = 3;
    booklets_.itemsPerCategoryTable.assign(3 * 3 * 5, 0);
    for (int j = 1; j <= 3; ++j) {
      for (int k = 0; k <= settings_.categoryCount[j]; ++k) {
        booklets_.itemsPerCategory(1, k, j) = static_cast<int16>(k + 1);
        booklets_.itemsPerCategory(2, k, j) = static_cast<int16>(k == 2 ? 0 : 2);
        booklets_.itemsPerCategory(0, k, j) = static_cast<int16>(k + 3);
      }
    }
    lacks_ = {false, false, true};
  }

  std::vector<GroupTally> tallies(int ncat, bool secondEmpty) const {
    std::vector<GroupTally> t(3);
    for (int g = 1; g <= 2; ++g) {
      GroupTally& tally = t[g];
      tally.inAnalyses = secondEmpty && g == 2 ? 0 : 40 * g + 3;
      tally.extremeScore = g;
      tally.tooManyMissings = 2 * g;
      tally.notApplicable = 3;
      if (tally.inAnalyses == 0) continue;
      for (int k = 1; k <= ncat; ++k) {
        tally.positiveDeviationSum[k] = 3.25 * k + g;
        tally.negativeDeviationSum[k] = 2.5 * (ncat - k + 1) + 0.125 * g;
      }
      for (int a = 1; a <= ncat; ++a) {
        for (int b = 1; b <= a; ++b) {
          tally.covarianceSum[pairIndex(a, b)] = a == b ? 9.5 * a + g : -1.25 * (a + b);
        }
      }
      const int types = ncat == 2 ? 4 : ncat == 3 ? 12 : 0;
      for (int type = 1; type <= types; ++type) {
        tally.typeCount[type] = type * g;
        tally.expectedTypeCount[type] = 1.005 * type + 0.3333 * g;
      }
    }
    return t;
  }

  // What the analysis hands over for one categorization: its tallies and the tables of its
  // report section.
  struct Analysed {
    std::vector<GroupTally> tallies;
    ReportTables tables;
  };

  std::vector<Analysed> analyseAll(HtmlReportWriter& writer, AnalysisObserver* also = nullptr,
                                   std::span<const GroupAbility> abilities = {}) {
    std::vector<Analysed> all;
    for (int j = 1; j <= 3; ++j) {
      const int ncat = settings_.categoryCount[j];
      Analysed a{tallies(ncat, j == 3), {}};
      const std::span<const std::string> categories =
          std::span<const std::string>(labels_.categoryLabels)
              .subspan(settings_.categoryOffset[j], ncat + 1);
      a.tables = tabulateReportTables(booklets_, j, ncat, categories, lacks_, labels_.groupLabels,
                                      a.tallies);
      CategorizationOutcome outcome;
      outcome.categorization = static_cast<int16>(j);
      outcome.ncat = static_cast<int16>(ncat);
      outcome.pairCount = static_cast<int16>(ncat * (ncat + 1) / 2);
      outcome.profileTypeCount = static_cast<int16>(ncat == 2 ? 4 : ncat == 3 ? 12 : 0);
      outcome.tallies = a.tallies;
      outcome.lacksCategory = &lacks_;
      outcome.categoryLabels = categories;
      outcome.tables = &a.tables;
      outcome.abilities = abilities;
      writer.onCategorization(outcome);
      if (also != nullptr) also->onCategorization(outcome);
      all.push_back(std::move(a));
    }
    return all;
  }

  JobSettings settings_;
  LabelTable labels_;
  BookletTable booklets_;
  std::vector<bool> lacks_;
  DataPassCounts counts_{57, 1, 2, 54};
  CalendarTime date_{2026, 12, 22, 4, 5, 6};
};

TEST_F(HtmlReportWriterTest, TablesShowTheNumbersOfTheReport) {
  HtmlReportWriter writer(settings_, labels_);
  const std::vector<Analysed> analysed = analyseAll(writer);
  const std::string page = writer.page(counts_, 12.345f, date_);
  const std::span<const std::string> groupLabels(labels_.groupLabels);

  // Split the page at its categorizations, and compare each table with the report's section.
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE("categorization " + std::to_string(j));
    const int ncat = settings_.categoryCount[j];
    const size_t begin = page.find("<section class=\"categorization\" id=\"categorization-" +
                                   std::to_string(j) + "\"");
    ASSERT_NE(begin, std::string::npos);
    const std::string section = page.substr(begin, page.find("</section>", begin) - begin);
    const std::vector<GroupTally>& tallies = analysed[j - 1].tallies;
    const ReportTables& tables = analysed[j - 1].tables;
    const std::span<const std::string> categories =
        std::span<const std::string>(labels_.categoryLabels)
            .subspan(settings_.categoryOffset[j], ncat + 1);
    // The report's headings hold no numbers; its booklet lines put the "*" after the number.
    EXPECT_EQ(numbers(cellTexts(section, "dispositions")),
              numbers(reportText([&](recordio::LineWriter& w) {
                return writeDispositionTable(w, tables.dispositions);
              })));
    EXPECT_EQ(numbers(cellTexts(section, "items")),
              numbers(reportText([&](recordio::LineWriter& w) {
                return writeItemsPerCategoryTable(w, tables.itemsPerCategory);
              })));
    if (ncat <= 3) {
      // The report's group lines hold the observed counts of every type, then the expected
      // ones; the page shows the non-trivial types in one table and the trivial ones in another.
      const std::vector<std::string> report = numbers(reportText(
          [&](recordio::LineWriter& w) { return writeContingencyTables(w, tables.contingency); }));
      const size_t types = ncat == 2 ? 4 : 12;
      std::vector<std::string> regrouped;
      for (const size_t first : {size_t{0}, types / 2}) {
        for (size_t at = 0; at + 2 * types <= report.size(); at += 2 * types) {
          for (const size_t part : {at, at + types}) {
            regrouped.insert(regrouped.end(), report.begin() + part + first,
                             report.begin() + part + first + types / 2);
          }
        }
      }
      EXPECT_EQ(report.size(), 2 * types * 2);
      EXPECT_EQ(numbers(cellTexts(section, "types")), regrouped);
    } else {
      EXPECT_EQ(section.find("Contingency tables"), std::string::npos);
    }
    std::vector<DeviationSums> sums(tallies.begin(), tallies.end());
    EXPECT_EQ(numbers(cellTexts(section, "profiles|matrix")),
              numbers(reportText([&](recordio::LineWriter& w) {
                return writeMeanDeviationProfiles(w, ncat, categories, groupLabels, sums);
              })));
  }
  EXPECT_NE(page.find("<tr class=\"total\"><th scope=\"row\">Difference</th>"), std::string::npos);
  EXPECT_EQ(occurrences(page, ">Difference<"), 1u);  // only for two categories and two groups
  EXPECT_NE(page.find("<th scope=\"row\">2 *</th>"), std::string::npos);
}

// The page's Holm column is the p_holm of the --groups file: one adjustment over the tests of
// every categorization, not one per categorization.
TEST_F(HtmlReportWriterTest, HolmColumnIsTheOneOfTheGroupsFile) {
  HtmlReportWriter writer(settings_, labels_);
  GroupTestsCsvWriter csv(labels_.groupLabels);
  analyseAll(writer, &csv);
  const std::string page = writer.page(counts_, 1.0f, date_);
  std::ostringstream file;
  csv.write(file, "groups.csv");

  // The CSV's p_value and p_holm of every row with a test, by the p-value's text.
  std::vector<std::pair<double, double>> fromCsv;
  std::istringstream rows(file.str());
  std::string row;
  std::getline(rows, row);  // the header
  while (std::getline(rows, row)) {
    std::vector<std::string> fields;
    std::stringstream split(row);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    ASSERT_GE(fields.size(), 14u) << row;
    if (!fields[13].empty()) fromCsv.emplace_back(std::stod(fields[12]), std::stod(fields[13]));
  }
  // The page's rows: p and Holm p are the last two of the five numbers after the name.
  static const std::regex testRow(
      "<tr><th scope=\"row\">[^<]*</th><td class=\"num\">[^<]*</td><td class=\"num\">[^<]+"
      "</td><td class=\"num\">[^<]+</td><td class=\"num\">([^<]+)</td><td "
      "class=\"num\">([^<]+)</td>");
  static const std::regex testTable("<table class=\"tests [^\"]*\">([\\s\\S]*?)</table>");
  std::vector<std::pair<double, double>> onPage;
  for (auto t = std::sregex_iterator(page.begin(), page.end(), testTable);
       t != std::sregex_iterator(); ++t) {
    const std::string body = (*t)[1];
    for (auto it = std::sregex_iterator(body.begin(), body.end(), testRow);
         it != std::sregex_iterator(); ++it) {
      onPage.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
  }
  ASSERT_EQ(onPage.size(), fromCsv.size());
  ASSERT_GT(onPage.size(), 3u);
  std::sort(onPage.begin(), onPage.end());
  std::sort(fromCsv.begin(), fromCsv.end());
  bool adjustedAcross = false;
  for (size_t n = 0; n < onPage.size(); ++n) {
    // The page shows four decimals, or three significant digits.
    const auto near = [](double shown, double full) {
      return std::abs(shown - full) <= std::max(5e-5, 5e-3 * std::abs(full));
    };
    EXPECT_TRUE(near(onPage[n].first, fromCsv[n].first)) << onPage[n].first;
    EXPECT_TRUE(near(onPage[n].second, fromCsv[n].second))
        << onPage[n].second << " against " << fromCsv[n].second;
    adjustedAcross = adjustedAcross || fromCsv[n].second > fromCsv[n].first;
  }
  EXPECT_TRUE(adjustedAcross);
  const int tests = static_cast<int>(fromCsv.size());
  EXPECT_NE(page.find("Holm p adjusts the p-values for the " + std::to_string(tests) +
                      " tests of all categorizations"),
            std::string::npos);
}

TEST_F(HtmlReportWriterTest, PageIsSelfContainedWellFormedAndEscaped) {
  HtmlReportWriter writer(settings_, labels_);
  analyseAll(writer);
  const std::string page = writer.page(counts_, 12.345f, date_);

  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  expectBalancedTags(page);
  for (const char* external :
       {"http:", "https:", "//", "src=", "<script", "<link", "@import", "@font-face", "<img"}) {
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  }
  // Every url() points into the page itself.
  EXPECT_EQ(occurrences(page, "url("), occurrences(page, "url(#"));
  EXPECT_NE(page.find("@media print"), std::string::npos);

  // The user's texts appear escaped, never raw.
  EXPECT_EQ(page.find("girls <&> boys"), std::string::npos);
  EXPECT_NE(page.find("girls &lt;&amp;&gt; boys"), std::string::npos);
  EXPECT_NE(page.find("second &#39;q&#39;"), std::string::npos);
  EXPECT_NE(page.find("Categorization 2: Thirds &quot;x&quot;</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Categorization 3</h2>"), std::string::npos);  // a blank label
  EXPECT_NE(page.find("<title>Profile analysis: report &amp; more.txt</title>"), std::string::npos);
  EXPECT_NE(page.find("job &lt;1&gt;.txt"), std::string::npos);

  // One profile chart per categorization; a types chart for two and three categories only.
  EXPECT_EQ(occurrences(page, "<svg class=\"chart profile-chart\""), 3u);
  EXPECT_EQ(occurrences(page, "<svg class=\"chart types-chart\""), 2u);
  for (const char* id : {"id=\"profile-1\"", "id=\"profile-3\"", "id=\"types-2\""}) {
    EXPECT_EQ(occurrences(page, id), 1u) << id;
  }
  // The second group of the third categorization has no persons: no line, but a note.
  EXPECT_NE(page.find("Without persons in the analyses: second &#39;q&#39;"), std::string::npos);
  // Without the mixture's abilities, no ability distributions.
  EXPECT_EQ(page.find("ability"), std::string::npos);
}

// Under the mixture every categorization shows each group's fitted ability distribution: a
// chart, and beside it the numbers of the groups file's ability row with its notes.
TEST_F(HtmlReportWriterTest, AbilityDistributionsOfTheMixture) {
  std::vector<GroupAbility> abilities(3);
  abilities[1].mean = -0.5;
  abilities[1].variance = 0.64;
  abilities[1].nodeWeights.assign(abilityNodeCount, 0.0);
  abilities[1].nodeWeights[55] = 0.5;  // at -0.5
  abilities[1].nodeWeights[56] = 0.5;
  abilities[1].persons = 45;
  // The second group had no records: the pooled distribution, normal, not converged.
  abilities[2].mean = 0.25;
  abilities[2].variance = 2.25;
  abilities[2].form = AbilityDistributionForm::normal;
  abilities[2].persons = 0;
  abilities[2].iterations = 5000;
  abilities[2].converged = false;
  HtmlReportWriter writer(settings_, labels_);
  analyseAll(writer, nullptr, abilities);
  const std::string page = writer.page(counts_, 1.0f, date_);
  expectBalancedTags(page);

  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE("categorization " + std::to_string(j));
    const size_t begin = page.find("<section class=\"categorization\" id=\"categorization-" +
                                   std::to_string(j) + "\"");
    ASSERT_NE(begin, std::string::npos);
    const std::string section = page.substr(begin, page.find("</section>", begin) - begin);
    EXPECT_EQ(occurrences(section, "<svg class=\"chart ability-chart\""), 2u);
    const std::string id = "ability-" + std::to_string(j);
    for (const std::string& chart : {id + "-1", id + "-2"}) {
      EXPECT_EQ(occurrences(page, "id=\"" + chart + "\""), 1u) << chart;
    }
    const size_t first = section.find("<figcaption><strong>girls &lt;&amp;&gt; boys</strong>");
    const size_t second = section.find("<figcaption><strong>second &#39;q&#39;</strong>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    const std::string one = section.substr(first, second - first);
    const std::string two = section.substr(second);
    for (const char* text :
         {"Mean -0.5000", "SD 0.8000", "Persons 45", "Form: histogram by marginal likelihood"}) {
      EXPECT_NE(one.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(one.find("class=\"note\""), std::string::npos);
    EXPECT_EQ(one.find("class=\"warning\""), std::string::npos);
    for (const char* text :
         {"Mean 0.2500", "SD 1.5000", "Persons 0", "Form: normal by marginal likelihood",
          "<span class=\"note\">no persons of the group: the distribution of "
          "all groups together</span>",
          "<span class=\"warning\">the ability distribution did not converge "
          "within 5000 EM steps</span>"}) {
      EXPECT_NE(two.find(text), std::string::npos) << text;
    }
    // The bars of the first group: its two nodes. The second's: its normal distribution's.
    const size_t chartOne = section.find("id=\"" + id + "-1\"");
    const size_t chartTwo = section.find("id=\"" + id + "-2\"");
    const std::string bars = "<rect x=";
    EXPECT_EQ(occurrences(section.substr(chartOne, chartTwo - chartOne), bars), 2u);
    EXPECT_GT(occurrences(section.substr(chartTwo, second - chartTwo), bars), 20u);
  }
}

// The warnings of the report's opening block stand in the run summary: those of the input files
// under the files, those of the records and of the analysis under the counts.
TEST_F(HtmlReportWriterTest, RunSummaryShowsTheWarningsOfTheOpeningBlock) {
  settings_.dataFileName = "data.txt";
  settings_.inputFileWarnings = {{"the data file data.txt was read from here,", "not <there>."}};
  HtmlReportWriter writer(settings_, labels_);
  const std::vector<JobWarning> later = {{"no record is in the analyses of categorization 3,",
                                          "of the 54 valid records: 54 not applicable."}};
  const std::string page = writer.page(counts_, 1.0f, date_, later);
  const size_t files = page.find("<caption>Input files</caption>");
  const size_t counts = page.find("<caption>Records</caption>");
  const size_t settings = page.find("<caption>Set by the user</caption>");
  ASSERT_LT(files, counts);
  ASSERT_LT(counts, settings);
  const auto at = [&](const std::string& text) { return page.find(text); };
  const size_t here =
      at("<p class=\"warning\">Warning: the data file data.txt was read from here, not "
         "&lt;there&gt;.</p>");
  const size_t booklets =
      at("<p class=\"warning\">Warning: 1 record (1.8 %) has a booklet number outside 1 to 2, in "
         "the data file data.txt.</p>");
  const size_t groups = at("Warning: 2 records (3.5 %) have a group number outside 1 to 2,");
  const size_t none =
      at("Warning: no record is in the analyses of categorization 3, of the 54 "
         "valid records: 54 not applicable.");
  EXPECT_TRUE(files < here && here < counts) << here;
  for (const size_t warning : {booklets, groups, none}) {
    EXPECT_TRUE(counts < warning && warning < settings) << warning;
  }
  EXPECT_LT(booklets, groups);
  EXPECT_LT(groups, none);
}

TEST_F(HtmlReportWriterTest, RunSummaryAndClosingFacts) {
  HtmlReportWriter writer(settings_, labels_);
  const std::string page = writer.page(counts_, 12.345f, date_);
  for (const char* text : {
           "<th scope=\"row\">Number of valid records</th><td class=\"num\">54</td>",
           "<th scope=\"row\">Total number of records</th><td class=\"num\">57</td>",
           "<th scope=\"row\">Records with booklet number out of range</th><td "
           "class=\"num\">1</td>",
           "<th scope=\"row\">MINSC</th><td>0</td>",
           "Warning: the variable MINSC is out of range and has been set to 1.",
           "<th scope=\"row\">Responses coded as not-administered</th><td>9</td>",
           "FORTRAN format <code>(5X,I1,1X,I1,1X,30I1)</code>",
           "Total computation time = 12.35 seconds.",
           "File creation date: Dec 22 2026 at 4:5:6",
       }) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(page.find("no codes for exclusion"), std::string::npos);
  EXPECT_EQ(occurrences(page, "<section class=\"categorization\""), 0u);

  settings_.MINSC = 1;
  settings_.exclusionCodeCount = 0;
  settings_.formatGiven = false;
  settings_.layoutNumbers = {6, 1, 8, 1, 10, 1};
  HtmlReportWriter other(settings_, labels_);
  const std::string second = other.page(counts_, 0.0f, date_);
  EXPECT_EQ(second.find("MINSC is out of range"), std::string::npos);
  EXPECT_NE(second.find("Warning: no codes for exclusion of item responses were provided."),
            std::string::npos);
  EXPECT_NE(second.find("a sequence of 6 numbers: 6 1 8 1 10 1"), std::string::npos);
  EXPECT_NE(second.find("<th scope=\"row\">Responses coded as not-administered</th><td>none</td>"),
            std::string::npos);
}

}  // namespace
