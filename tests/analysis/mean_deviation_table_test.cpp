// The report section of the mean deviation profiles, line by line.
#include "analysis/mean_deviation_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

using recordio::LineWriter;
using recordio::RecordingSink;

// The count must not be negative: the cast would turn it into a huge size and the string
// constructor would throw. That also limits label to texts of at most 16 characters.
std::string b(int n) { return std::string(static_cast<size_t>(n), ' '); }

// A 16-column label as the label file gives it.
std::string label(const std::string& text) { return text + b(16 - static_cast<int>(text.size())); }

// Every line with '|' after it, so that trailing blanks show in a failure.
std::vector<std::string> marked(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  // The expected lines carry the same mark, so an empty line is compared as a lone '|'.
  for (const std::string& line : lines) result.push_back(line + "|");
  return result;
}

// Sums of one group: the persons in the analyses, positive and negative deviation sums of the
// categories in order, covariance sums of the pairs in order.
DeviationSums sums(int n, std::vector<double> positive, std::vector<double> negative,
                   std::vector<double> covariance) {
  // Element 0 of the three arrays stays as DeviationSums sets it, because categories and pairs
  // count from 1; hence the k + 1 and m + 1 below.
  DeviationSums s;
  s.inAnalyses = n;
  for (size_t k = 0; k < positive.size(); ++k) s.positiveDeviationSum[k + 1] = positive[k];
  for (size_t k = 0; k < negative.size(); ++k) s.negativeDeviationSum[k + 1] = negative[k];
  // The pairs run through the lower triangle row by row: (1,1), (2,1), (2,2), (3,1), (3,2), (3,3).
  // A list in another order would put a covariance where a variance belongs, for example at the
  // second element of a two-category group.
  for (size_t m = 0; m < covariance.size(); ++m) s.covarianceSum[m + 1] = covariance[m];
  return s;
}

// One report section with its input. The lists here start at group 1 without a placeholder;
// writeSection adds the element 0 that the function under test expects.
struct SectionCase {
  const char* name;
  int ncat;
  std::vector<std::string> groupLabels;  // groups 1..G
  std::vector<DeviationSums> groups;     // groups 1..G
  std::vector<std::string> expected;     // every line ends with '|'
};

std::vector<std::string> writeSection(const SectionCase& c) {
  // All four labels are passed whatever the case, so ncat alone decides how many columns appear.
  const std::vector<std::string> categories{"", label("Reading"), label("Writing"), label("Maths"),
                                            label("Science")};
  std::vector<std::string> groupLabels{""};
  groupLabels.insert(groupLabels.end(), c.groupLabels.begin(), c.groupLabels.end());
  // A default group fills place 0, which keeps groups and groupLabels aligned: group g has its
  // label and its sums at index g.
  std::vector<DeviationSums> groups{DeviationSums{}};
  groups.insert(groups.end(), c.groups.begin(), c.groups.end());
  RecordingSink sink;
  LineWriter writer(sink);
  // The ASSERT macros need a function that returns void, so these are EXPECT checks; after a
  // failure the lines are still returned and compared.
  EXPECT_TRUE(writeMeanDeviationProfiles(writer, c.ncat, categories, groupLabels, groups));
  // Text still pending would be a last line that was begun but not ended, and sink.lines() alone
  // would not reveal it.
  EXPECT_EQ(sink.pending(), "");
  return marked(sink.lines());
}

TEST(WriteMeanDeviationProfiles, WritesEachLayoutColumnForColumn) {
  const std::string title = "Mean deviation profiles|";
  const std::string rule = "-----------------------|";
  // A category label takes 16 columns after one blank, 17 in all, which is also the step of the
  // means below it: 8 columns for the number and 9 blanks. The labels start at columns 18 and 35,
  // the numbers' fields at 17 and 34.
  const std::string header2 = "Group" + b(11) + " " + label("Reading") + " " + label("Writing") +
                              b(3) + "Standard error" + b(8) + "z|";
  const std::string header3 = "Group" + b(11) + " " + label("Reading") + " " + label("Writing") +
                              " " + label("Maths") + "|";
  const std::string header4 = "Group" + b(11) + " " + label("Reading") + " " + label("Writing") +
                              " " + label("Maths") + " " + label("Science") + "|";
  const std::string varianceTitle = "Variances and covariances of the means|";
  const std::string varianceRule = "--------------------------------------|";
  // With 4 persons the means are (1.5 - 0.5) / 4 = 0.25 and (0.5 - 1.5) / 4 = -0.25. The
  // covariance sum is divided by the squared number of persons, 0.64 / 16 = 0.04, so the standard
  // error is 0.2 and z is 0.25 / 0.2 = 1.25.
  const DeviationSums boys = sums(4, {1.5, 0.5}, {0.5, 1.5}, {0.64, -0.64, 0.64});
  // With 2 persons the first mean is (0.1 - 0.5) / 2 = -0.2, the standard error is the root of
  // 0.36 / 4, which is 0.3, and z is -0.2 / 0.3 = -0.6667. The numbers differ from those of the
  // boys so that swapped groups would show.
  const DeviationSums girls = sums(2, {0.1, 0.5}, {0.5, 0.1}, {0.36, -0.36, 0.36});
  const std::string boysLine = label("Boys") + "  0.2500" + b(9) + " -0.2500" + b(9) + b(5) +
                               "  0.2000" + b(6) + "    1.2500|";
  const std::string girlsLine = label("Girls") + " -0.2000" + b(9) + "  0.2000" + b(9) + b(5) +
                                "  0.3000" + b(6) + "   -0.6667|";
  // Three categories: means 0.5, -0.2, -0.3; the covariance matrix of the means has rows
  // (1.5, -0.5, 0.1), (-0.5, 1.0, -0.2), (0.1, -0.2, 0.5).
  const DeviationSums three = sums(2, {1.0, 0.2, 0.0}, {0.0, 0.6, 0.6}, {6, -2, 4, 0.4, -0.8, 2});
  // The blanks before the first number of a matrix row: the width of a group label and the gap of
  // 3 that also separates the numbers, each of which is 12 columns wide.
  const std::string e = b(16) + b(3);
  // The difference line appears only with two categories and exactly two groups: 0.25 - (-0.2) =
  // 0.45, with error sqrt(0.04 + 0.09) = 0.3606 and z = 1.2481. From three categories on, the
  // error columns give way to the covariance matrices, whose title is written even when there are
  // no groups. A group of 0 persons divides 0 by 0, and NaN is right-aligned in the same field
  // widths, 8 for means and error and 10 for z.
  const SectionCase cases[] = {
      {"two categories, two groups: the difference of group 1 and group 2",
       2,
       {label("Boys"), label("Girls")},
       {boys, girls},
       {"|", title, rule, "|", header2, boysLine, girlsLine,
        "Difference" + b(6) + "  0.4500" + b(9) + " -0.4500" + b(9) + b(5) + "  0.3606" + b(6) +
            "    1.2481|"}},
      {"two categories, one group: no difference",
       2,
       {label("Boys")},
       {boys},
       {"|", title, rule, "|", header2, boysLine}},
      {"two categories, three groups: no difference",
       2,
       {label("Boys"), label("Girls"), label("Boys")},
       {boys, girls, boys},
       {"|", title, rule, "|", header2, boysLine, girlsLine, boysLine}},
      {"a group without persons prints NaN in every field",
       2,
       {label("Nobody")},
       {sums(0, {0, 0}, {0, 0}, {0, 0, 0})},
       {"|", title, rule, "|", header2,
        label("Nobody") + "     NaN" + b(9) + "     NaN" + b(9) + b(5) + "     NaN" + b(6) +
            "       NaN|"}},
      {"three categories, two groups: no error columns, no difference, the matrices",
       3,
       {label("Boys"), label("Girls")},
       {three, three},
       {"|", title, rule, "|", header3,
        label("Boys") + "  0.5000" + b(9) + " -0.2000" + b(9) + " -0.3000|",
        label("Girls") + "  0.5000" + b(9) + " -0.2000" + b(9) + " -0.3000|", "|", varianceTitle,
        varianceRule, "|", label("Boys") + "|",
        e + " 0.15000E+01" + b(3) + "-0.50000E+00" + b(3) + " 0.10000E+00|",
        e + "-0.50000E+00" + b(3) + " 0.10000E+01" + b(3) + "-0.20000E+00|",
        e + " 0.10000E+00" + b(3) + "-0.20000E+00" + b(3) + " 0.50000E+00|", label("Girls") + "|",
        e + " 0.15000E+01" + b(3) + "-0.50000E+00" + b(3) + " 0.10000E+00|",
        e + "-0.50000E+00" + b(3) + " 0.10000E+01" + b(3) + "-0.20000E+00|",
        e + " 0.10000E+00" + b(3) + "-0.20000E+00" + b(3) + " 0.50000E+00|"}},
      {"four categories: the fourth mean at column 68 and four numbers a row",
       4,
       {label("Boys")},
       {sums(1, {0.25, 0, 0, 0}, {0, 0.25, 0, 0}, {1, 0, 2, 0, 0, 3, 0, 0, 0, 4})},
       {"|", title, rule, "|", header4,
        label("Boys") + "  0.2500" + b(9) + " -0.2500" + b(9) + "  0.0000" + b(9) + "  0.0000|",
        "|", varianceTitle, varianceRule, "|", label("Boys") + "|",
        e + " 0.10000E+01" + b(3) + " 0.00000E+00" + b(3) + " 0.00000E+00" + b(3) + " 0.00000E+00|",
        e + " 0.00000E+00" + b(3) + " 0.20000E+01" + b(3) + " 0.00000E+00" + b(3) + " 0.00000E+00|",
        e + " 0.00000E+00" + b(3) + " 0.00000E+00" + b(3) + " 0.30000E+01" + b(3) + " 0.00000E+00|",
        e + " 0.00000E+00" + b(3) + " 0.00000E+00" + b(3) + " 0.00000E+00" + b(3) +
            " 0.40000E+01|"}},
      {"no groups, two categories: title and header only",
       2,
       {},
       {},
       {"|", title, rule, "|", header2}},
      {"no groups, three categories: also the title of the variances",
       3,
       {},
       {},
       {"|", title, rule, "|", header3, "|", varianceTitle, varianceRule, "|"}},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so a missing, extra or reordered line fails as well as a wrong
    // one.
    EXPECT_EQ(writeSection(c), c.expected);
  }
}

TEST(WriteMeanDeviationProfiles, PutsTheNumbersOfTwoCategoriesInTheirColumns) {
  // Here the fields are cut out by position, which checks the columns without relying on the runs
  // of blanks that the expected lines above are built from. The expected list stays empty because
  // writeSection does not read it.
  const SectionCase c{
      "", 2, {label("Boys")}, {sums(4, {1.5, 0.5}, {0.5, 1.5}, {0.64, -0.64, 0.64})}, {}};
  // Five lines come before the first group: a blank, the title, the rule, a blank and the header.
  // With at(), a section that is too short throws instead of reading past the end.
  const std::string line = writeSection(c).at(5);
  // The positions in substr count from 0 and the columns from 1, so column 17 is position 16.
  EXPECT_EQ(line.substr(16, 8), "  0.2500");     // columns 17 to 24
  EXPECT_EQ(line.substr(33, 8), " -0.2500");     // columns 34 to 41
  EXPECT_EQ(line.substr(55, 8), "  0.2000");     // columns 56 to 63
  EXPECT_EQ(line.substr(69, 10), "    1.2500");  // columns 70 to 79
}

// A sink that takes nothing.
class RefusingSink : public recordio::LineSink {
 public:
  // Both calls fail, so the refusal reaches the writer whether it comes with the text or with the
  // end of a line.
  bool put(std::string_view) override { return false; }
  bool endLine() override { return false; }
};

TEST(WriteMeanDeviationProfiles, SaysWhenTheReportRefusesALine) {
  RefusingSink sink;
  LineWriter writer(sink);
  // One list serves as category and as group labels: A and B name the two categories, and A also
  // names the only group.
  const std::vector<std::string> labels{"", label("A"), label("B")};
  // Two elements make one group, since element 0 is the placeholder.
  const std::vector<DeviationSums> groups(2);
  EXPECT_FALSE(writeMeanDeviationProfiles(writer, 2, labels, labels, groups));
}

}  // namespace
