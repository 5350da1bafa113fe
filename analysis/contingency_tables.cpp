// The contingency tables of profile types by group: observed and expected counts.
#include "analysis/contingency_tables.h"

#include "conditional/category_counts.h"

namespace {

using recordio::Layout;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;

const Layout& titleLayout() {
  static const Layout layout = parseLayout("(/,\"Contingency tables\",/,\"------------------\")");
  return layout;
}
const Layout& trivialityLayout() {
  static const Layout layout = parseLayout("(16X,12(1X,A16,3X))");
  return layout;
}
const Layout& typeLabelLayout() {
  static const Layout layout = parseLayout("(4X,\"Group\",7X,<>(1X,A17,2X))");
  return layout;
}
const Layout& groupLayout() {
  static const Layout layout = parseLayout("(A16,<>(I8,12X),/,16X,12(F11.2,9X))");
  return layout;
}

}  // namespace

std::array<std::string, 7> buildTypeLabels(int ncat, std::span<const std::string> categoryLabels) {
  std::array<std::string, 7> typeLabels;
  for (int i = 1; i <= ncat; ++i) {
    std::string label = categoryLabels[i].substr(0, labelLength);
    label.resize(typeLabelLength, ' ');
    const size_t last = label.find_last_not_of(' ');
    const size_t sign = last == std::string::npos ? 0 : last + 1;
    label[sign] = '+';
    typeLabels[i] = label;
    if (ncat == 3) {
      label[sign] = '-';
      typeLabels[i + 3] = label;
    }
  }
  return typeLabels;
}

bool writeContingencyTables(LineWriter& report, int ncat,
                            std::span<const std::string> categoryLabels,
                            std::span<const std::string> groupLabels,
                            std::span<const GroupTally> tallies) {
  const int types = profileTypeCount(ncat);
  const int half = types / 2;
  if (!report.write(titleLayout(), {})) return false;

  OutputValue values[1 + 2 * maxProfileTypes];
  for (int t = 0; t < types; ++t) {
    values[t] = std::string_view(t < half ? "Non-trivial     " : "Trivial         ");
  }
  if (!report.write(trivialityLayout(), std::span<const OutputValue>(values, types))) return false;

  const std::array<std::string, 7> typeLabels = buildTypeLabels(ncat, categoryLabels);
  for (int t = 0; t < types; ++t) values[t] = std::string_view(typeLabels[t % half + 1]);
  const int counts[] = {types};
  if (!report.write(typeLabelLayout(), std::span<const OutputValue>(values, types), counts)) {
    return false;
  }

  for (size_t g = 1; g < tallies.size(); ++g) {
    const GroupTally& tally = tallies[g];
    values[0] = std::string_view(groupLabels[g]);
    for (int t = 1; t <= types; ++t) {
      values[t] = std::int64_t{tally.typeCount[t]};
      values[types + t] = tally.expectedTypeCount[t];
    }
    if (!report.write(groupLayout(), std::span<const OutputValue>(values, 1 + 2 * types), counts)) {
      return false;
    }
  }
  return true;
}
