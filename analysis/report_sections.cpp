// The rows and totals of a categorization's report tables, from its tallies and the booklets.
#include "analysis/report_sections.h"

#include <algorithm>
#include <utility>

#include "conditional/profile_statistic.h"
#include "recordio/text_width.h"

namespace {

// The items of booklet b (0: all items) in the ncat categories of categorization j.
ItemCountRow itemCounts(const BookletTable& booklets, int b, int j, int ncat) {
  // The loop starts at 0 so that the items outside the categorization are part of the total too.
  // The flag lacksCategory keeps its default here; the caller sets it for real booklets.
  ItemCountRow row;
  row.booklet = b;
  for (int k = 0; k <= ncat; ++k) {
    row.items[k] = booklets.itemsPerCategory(b, k, j);
    row.total += row.items[k];
  }
  return row;
}

}  // namespace

bool ItemsPerCategoryTable::anyLacking() const {
  return std::any_of(booklets.begin(), booklets.end(),
                     [](const ItemCountRow& row) { return row.lacksCategory; });
}

TypeLabels buildTypeLabels(int ncat, std::span<const std::string> categoryLabels) {
  TypeLabels typeLabels;
  // Measured in characters, so that a UTF-8 label keeps its last letter whole.
  for (int k = 1; k <= ncat; ++k) {
    // The padding is trimmed off before the sign is added, so the sign follows the last letter:
    // "Reading" becomes "Reading+" and is then filled with blanks to 17. A label that uses all 16
    // characters still has room for its sign.
    const std::string label = trimmed(recordio::fitText(categoryLabels[k], labelLength));
    typeLabels[k] = recordio::fitText(label + '+', typeLabelLength);
    // Follows the numbering of profileType: type 4 has categories 2 and 3 above their
    // expectations, hence the label of category 1 with "-"; type 5 misses category 2 and type 6
    // category 3.
    if (ncat == 3) typeLabels[k + 3] = recordio::fitText(label + '-', typeLabelLength);
  }
  return typeLabels;
}

DispositionTable tabulateDispositions(std::span<const std::string> groupLabels,
                                      std::span<const GroupTally> tallies) {
  DispositionTable table;
  for (size_t g = 1; g < tallies.size(); ++g) {
    const GroupTally& t = tallies[g];
    // The braces reject a narrowing conversion at compile time, so the group's counts reach the
    // wider fields whole and the sums below are taken in 64 bits.
    DispositionRow row{groupLabels[g],
                       {t.inAnalyses, t.extremeScore, t.tooManyMissings, t.notApplicable}};
    table.total.inAnalyses += row.counts.inAnalyses;
    table.total.extremeScore += row.counts.extremeScore;
    table.total.tooManyMissings += row.counts.tooManyMissings;
    table.total.notApplicable += row.counts.notApplicable;
    // Comes after the totals, because the row is moved from here and must not be read again.
    table.groups.push_back(std::move(row));
  }
  return table;
}

ItemsPerCategoryTable tabulateItemsPerCategory(const BookletTable& booklets, int j, int ncat,
                                               std::span<const std::string> categoryLabels,
                                               const std::vector<bool>& lacksCategory) {
  ItemsPerCategoryTable table;
  table.ncat = ncat;
  // An empty entry 0 keeps the label of category k at index k. Exactly ncat labels follow it, so
  // `categoryLabels` needs at least ncat + 1 entries, and further ones are ignored.
  table.categoryLabels.assign(1, std::string());
  table.categoryLabels.insert(table.categoryLabels.end(), categoryLabels.begin() + 1,
                              categoryLabels.begin() + ncat + 1);
  for (int b = 1; b <= booklets.bookletCount; ++b) {
    ItemCountRow row = itemCounts(booklets, b, j, ncat);
    // The size is tested first, so a booklet beyond the end of the vector is never looked up and
    // counts as lacking nothing.
    row.lacksCategory = static_cast<size_t>(b) < lacksCategory.size() && lacksCategory[b];
    table.booklets.push_back(row);
  }
  // Booklet 0 is looked up directly instead of adding up the rows, since an item that occurs in
  // several booklets would be counted more than once in such a sum.
  table.allItems = itemCounts(booklets, 0, j, ncat);
  return table;
}

ContingencyTable tabulateTypeCounts(int ncat, std::span<const std::string> categoryLabels,
                                    std::span<const std::string> groupLabels,
                                    std::span<const GroupTally> tallies) {
  ContingencyTable table;
  table.typeCount = profileTypeCount(ncat);
  // Leaves the labels and the groups empty, as there are no types to name or count.
  if (table.typeCount == 0) return table;
  table.typeLabels = buildTypeLabels(ncat, categoryLabels);
  for (size_t g = 1; g < tallies.size(); ++g) {
    TypeCountRow row;
    row.groupLabel = groupLabels[g];
    // Runs over both halves: the non-trivial types come first and the trivial ones after them, at
    // 3 and 4 for two categories and at 7 to 12 for three.
    for (int t = 1; t <= table.typeCount; ++t) {
      row.observed[t] = tallies[g].typeCount[t];
      row.expected[t] = tallies[g].expectedTypeCount[t];
    }
    table.groups.push_back(std::move(row));
  }
  return table;
}

ReportTables tabulateReportTables(const BookletTable& booklets, int j, int ncat,
                                  std::span<const std::string> categoryLabels,
                                  const std::vector<bool>& lacksCategory,
                                  std::span<const std::string> groupLabels,
                                  std::span<const GroupTally> tallies) {
  return {tabulateDispositions(groupLabels, tallies),
          tabulateItemsPerCategory(booklets, j, ncat, categoryLabels, lacksCategory),
          tabulateTypeCounts(ncat, categoryLabels, groupLabels, tallies)};
}
