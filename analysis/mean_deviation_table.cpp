// The report section of the mean deviation profiles: the groups' means, their standard errors
// and z values, and the covariance matrices of the means, as the kernel computes them.
#include "analysis/mean_deviation_table.h"

#include <cmath>
#include <vector>

namespace {

using recordio::Layout;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;

// The report layouts, parsed once.
const Layout& headerWithErrorLayout() {
  // The <> group is repeated as often as the counts passed to write say, here once for each
  // category. The columns line up with the group rows: "Group" and 11X fill the 16 columns of the
  // row's label, and 1X,A16 takes the same 17 columns as F8.4,9X below it. A change of width in
  // one layout needs the same change in the others.
  static const Layout layout = parseLayout(
      "(/,\"Mean deviation profiles\",/,\"-----------------------\",/,/,\"Group\",11X,"
      "<>(1X,A16),3X,\"Standard error\",8X,\"z\")");
  return layout;
}
const Layout& headerLayout() {
  static const Layout layout = parseLayout(
      "(/,\"Mean deviation profiles\",/,\"-----------------------\",/,/,\"Group\",11X,"
      "<>(1X,A16))");
  return layout;
}
const Layout& groupWithErrorLayout() {
  static const Layout layout = parseLayout("(A16,<>(F8.4,9X),5X,F8.4,6X,F10.4)");
  return layout;
}
const Layout& groupLayout() {
  static const Layout layout = parseLayout("(A16,<>(F8.4,9X))");
  return layout;
}
const Layout& differenceLayout() {
  // "Difference" and 6X fill the 16 columns of a group label, so this line continues the columns
  // of groupWithErrorLayout. The repeat is a fixed 2 because the line is written for two
  // categories only, and write therefore gets no counts for it.
  static const Layout layout = parseLayout("(\"Difference\",6X,2(F8.4,9X),5X,F8.4,6X,F10.4)");
  return layout;
}
const Layout& varianceTitleLayout() {
  static const Layout layout = parseLayout(
      "(/,\"Variances and covariances of the means\",/,"
      "\"--------------------------------------\",/)");
  return layout;
}
const Layout& labelLayout() {
  static const Layout layout = parseLayout("(A16)");
  return layout;
}
const Layout& matrixRowLayout() {
  static const Layout layout = parseLayout("(16X,<>(3X,E12.5))");
  return layout;
}

// The section of three or four categories: each group's label, then its matrix row by row.
bool writeVariances(LineWriter& report, int ncat, std::span<const std::string> groupLabels,
                    std::span<const MeanDeviationProfile> profiles) {
  if (!report.write(varianceTitleLayout(), {})) return false;
  const int counts[] = {ncat};
  for (size_t g = 1; g < profiles.size(); ++g) {
    const OutputValue label[] = {std::string_view(groupLabels[g])};
    if (!report.write(labelLayout(), label)) return false;
    for (int a = 1; a <= ncat; ++a) {
      OutputValue row[maxCategories];
      // The full square is printed, so pairIndex is asked for (a, b) and for (b, a), and both
      // triangles are read from the one array of pairs.
      for (int b = 1; b <= ncat; ++b) row[b - 1] = profiles[g].meanCovariance[pairIndex(a, b)];
      // The row array has room for maxCategories values; the span cuts it to the ncat that were
      // filled, the same number that counts gives the layout.
      if (!report.write(matrixRowLayout(), std::span<const OutputValue>(row, ncat), counts)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Writes the header, then computes and writes one group at a time, keeping each profile because
// the closing difference line or the matrices need them again. The first refused line ends the
// section, and the lines before it stay written.
bool writeMeanDeviationProfiles(LineWriter& report, int ncat,
                                std::span<const std::string> categoryLabels,
                                std::span<const std::string> groupLabels,
                                std::span<const DeviationSums> groups) {
  const bool twoCategories = ncat == 2;
  const int counts[] = {ncat};
  OutputValue labels[maxCategories];
  for (int k = 1; k <= ncat; ++k) labels[k - 1] = std::string_view(categoryLabels[k]);
  if (!report.write(twoCategories ? headerWithErrorLayout() : headerLayout(),
                    std::span<const OutputValue>(labels, ncat), counts)) {
    return false;
  }

  std::vector<MeanDeviationProfile> profiles(groups.size());
  for (size_t g = 1; g < groups.size(); ++g) {
    profiles[g] = meanDeviationProfile(groups[g], ncat);
    const MeanDeviationProfile& p = profiles[g];
    OutputValue line[1 + maxCategories + 2];
    line[0] = std::string_view(groupLabels[g]);
    // The label takes entry 0, so the mean of category k lands at index k without a shift.
    for (int k = 1; k <= ncat; ++k) line[k] = p.meanDeviation[k];
    // Number of entries in use: with two categories 3, then 5 once the standard error and z are
    // added; with four categories 5.
    int valueCount = 1 + ncat;
    if (twoCategories) {
      line[valueCount++] = p.standardError;
      line[valueCount++] = p.z;
    }
    if (!report.write(twoCategories ? groupWithErrorLayout() : groupLayout(),
                      std::span<const OutputValue>(line, valueCount), counts)) {
      return false;
    }
  }

  // The test for empty keeps the unsigned size from wrapping around to a huge count when there is
  // not even the unused entry 0.
  const size_t groupCount = groups.empty() ? 0 : groups.size() - 1;
  if (twoCategories && groupCount == 2) {
    const MeanDeviationProfile& first = profiles[1];
    const MeanDeviationProfile& second = profiles[2];
    const double difference1 = first.meanDeviation[1] - second.meanDeviation[1];
    const double difference2 = first.meanDeviation[2] - second.meanDeviation[2];
    // The variances of the two groups' means add up because the groups are taken as independent.
    // For example, 0.0009 and 0.0016 give an error of 0.05, and a difference of 0.1 then has z =
    // 2.
    const double error = std::sqrt(first.meanCovariance[1] + second.meanCovariance[1]);
    const OutputValue line[] = {difference1, difference2, error, difference1 / error};
    if (!report.write(differenceLayout(), line)) return false;
  }
  if (ncat >= 3) return writeVariances(report, ncat, groupLabels, profiles);
  return true;
}
