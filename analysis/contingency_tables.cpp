// The contingency tables of profile types by group, observed and expected counts, as lines of
// the report.
#include "analysis/contingency_tables.h"

#include "conditional/category_counts.h"

namespace {

using recordio::Layout;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;

// Writes the title, two header lines and then one two-line record per group, stopping at the first
// write that is refused. The layouts are parsed once, on first use, and one value array is
// refilled before each write, so values must be stored in the order in which the layout takes
// them. The type count is passed beside the values for the layouts with a `<>` repeat.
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
// Each type takes 20 columns (8 + 12 observed, 11 + 9 expected), as in both header layouts; change
// these widths together.
const Layout& groupLayout() {
  static const Layout layout = recordio::parseCountLayout("(A16,<>(I8,12X),/,16X,12(F11.2,9X))");
  return layout;
}

}  // namespace

bool writeContingencyTables(LineWriter& report, const ContingencyTable& table) {
  const int types = table.typeCount;
  if (!report.write(titleLayout(), {})) return false;

  // Sized for the group record, the longest; typeCount must not exceed maxProfileTypes.
  OutputValue values[1 + 2 * maxProfileTypes];
  for (int t = 1; t <= types; ++t) {
    values[t - 1] =
        std::string_view(t <= table.nonTrivialCount() ? "Non-trivial     " : "Trivial         ");
  }
  if (!report.write(trivialityLayout(), std::span<const OutputValue>(values, types))) return false;

  for (int t = 1; t <= types; ++t) values[t - 1] = std::string_view(table.typeLabel(t));
  const int counts[] = {types};
  if (!report.write(typeLabelLayout(), std::span<const OutputValue>(values, types), counts)) {
    return false;
  }

  for (const TypeCountRow& row : table.groups) {
    values[0] = std::string_view(row.groupLabel);
    for (int t = 1; t <= types; ++t) {
      values[t] = std::int64_t{row.observed[t]};
      // With 6 types, observed counts fill places 1 to 6 and expected counts 7 to 12.
      values[types + t] = row.expected[t];
    }
    if (!report.write(groupLayout(), std::span<const OutputValue>(values, 1 + 2 * types), counts)) {
      return false;
    }
  }
  return true;
}
