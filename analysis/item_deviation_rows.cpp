// The groups' item rows and their adjustment within each group and categorization.
#include "analysis/item_deviation_rows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

// Turns the summed item deviations of each group into rows with a mean, a standard error, z and a
// p-value, and later adjusts those p-values. The two functions are linked by hasItemP: the first
// sets it on its rows, the second picks rows by it, so the adjustment must come after the rows are
// made.
void appendItemDeviationRows(const CategorizationOutcome& outcome,
                             std::vector<GroupTestRow>& rows) {
  if (outcome.itemDeviations == nullptr) return;
  const ItemDeviationTallies& tallies = *outcome.itemDeviations;
  const int items =
      std::min<int>(tallies.itemCount(), static_cast<int>(outcome.itemCategories.size()) - 1);
  for (int g = 1; g <= tallies.groupCount(); ++g) {
    const int64 persons = outcome.tallies[static_cast<size_t>(g)].inAnalyses;
    for (int k = 1; k <= outcome.ncat; ++k) {
      for (int item = 1; item <= items; ++item) {
        if (outcome.itemCategories[static_cast<size_t>(item)] != k) continue;
        const ItemDeviationSums& sums = tallies.at(g, item);
        if (sums.records == 0) continue;
        GroupTestRow& row = rows.emplace_back();
        row.categorization = outcome.categorization;
        row.test = GroupTestKind::Item;
        row.group = g;
        row.category = k;
        row.item = item;
        row.n = persons;
        const double n = static_cast<double>(persons);
        row.hasMean = true;
        // Divides by the group's persons, not by the records that had the item: a sum of 6 over 40
        // persons gives 0.15, even if only 30 had it.
        row.mean = sums.deviationSum / n;
        row.standardError = std::sqrt(sums.varianceSum) / n;
        row.z = row.mean / row.standardError;
        row.hasItemP = true;
        // The two-sided normal tail: z of 1.96 or -1.96 gives about 0.05.
        row.pValue = std::erfc(std::fabs(row.z) / std::sqrt(2.0));
        if (row.standardError == 0.0) row.note = zeroStandardErrorNote;
        if (persons < fewPersons) {
          if (!row.note.empty()) row.note += "; ";
          row.note += fewPersonsNote;
        }
      }
    }
  }
}

void assignItemAdjusted(std::span<GroupTestRow> rows, PAdjustment method) {
  // Holds row indices, so rows of one family need not be adjacent; members and adjusted values
  // share one order.
  std::map<std::pair<int, int>, std::vector<size_t>> families;  // (categorization, group)
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].hasItemP) families[{rows[r].categorization, rows[r].group}].push_back(r);
  }
  std::vector<double> p;
  for (const auto& [family, members] : families) {
    p.clear();
    for (const size_t r : members) p.push_back(rows[r].pValue);
    const std::vector<double> adjusted = adjustedPValues(p, method);
    for (size_t m = 0; m < members.size(); ++m) rows[members[m]].pHolm = adjusted[m];
  }
}
