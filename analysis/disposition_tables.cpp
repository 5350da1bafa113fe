// The disposition table and the items-per-category table of one categorization.
#include "analysis/disposition_tables.h"

namespace {

using recordio::Layout;
using recordio::LineWriter;
using recordio::OutputValue;
using recordio::parseLayout;

const Layout& dispositionHeaderLayout() {
  static const Layout layout = parseLayout(
      "(/,4X,\"Group\",8X,\"In the analyses\",3X,\"Extreme score\",2X,\"Too many missings\",2X,"
      "\"Not applicable\",3X,\"Total\")");
  return layout;
}
const Layout& dispositionGroupLayout() {
  static const Layout layout = recordio::parseCountLayout("(A16,3(I12,4X),4X,I8,7X,I7)");
  return layout;
}
const Layout& dispositionTotalLayout() {
  static const Layout layout =
      recordio::parseCountLayout("(4X,\"Total\",7X,3(I12,4X),4X,I8,7X,I7)");
  return layout;
}
const Layout& itemsHeaderLayout() {
  static const Layout layout = parseLayout(
      "(/,\"Number of items per category\",/,\"----------------------------\",/,/,\"booklet\",2X,"
      "<>(1X,A16),\" code zero    Total\")");
  return layout;
}
const Layout& itemsBookletLayout() {
  static const Layout layout = recordio::parseCountLayout("(I5,A1,3X,<>(3X,I3,11X),3X,I3,8X,I4)");
  return layout;
}
const Layout& itemsAllLayout() {
  static const Layout layout =
      recordio::parseCountLayout("(\"all items\",<>(3X,I3,11X),3X,I3,8X,I4)");
  return layout;
}

// The counts of booklet b (0: all items) in categories 1..ncat, then category 0, then their
// sum, into `values` from position `first`. Returns the position after the last.
size_t putItemCounts(const BookletTable& booklets, int b, int k, int ncat, OutputValue* values,
                     size_t first) {
  int total = booklets.itemsPerCategory(b, 0, k);
  for (int j = 1; j <= ncat; ++j) {
    const int16 count = booklets.itemsPerCategory(b, j, k);
    values[first++] = std::int64_t{count};
    total += count;
  }
  values[first++] = std::int64_t{booklets.itemsPerCategory(b, 0, k)};
  values[first++] = std::int64_t{total};
  return first;
}

}  // namespace

bool writeDispositionTable(LineWriter& report, std::span<const std::string> groupLabels,
                           std::span<const GroupTally> tallies) {
  if (!report.write(dispositionHeaderLayout(), {})) return false;
  // The sums over the groups are wider than the group counts, so that they never wrap.
  std::int64_t in = 0, extreme = 0, missing = 0, notApplicable = 0;
  for (size_t g = 1; g < tallies.size(); ++g) {
    const GroupTally& t = tallies[g];
    const OutputValue line[] = {
        std::string_view(groupLabels[g]),
        std::int64_t{t.inAnalyses},
        std::int64_t{t.extremeScore},
        std::int64_t{t.tooManyMissings},
        std::int64_t{t.notApplicable},
        std::int64_t{t.inAnalyses} + t.extremeScore + t.tooManyMissings + t.notApplicable};
    if (!report.write(dispositionGroupLayout(), line)) return false;
    in += t.inAnalyses;
    extreme += t.extremeScore;
    missing += t.tooManyMissings;
    notApplicable += t.notApplicable;
  }
  const OutputValue total[] = {in, extreme, missing, notApplicable,
                               in + extreme + missing + notApplicable};
  return report.write(dispositionTotalLayout(), total);
}

bool writeItemsPerCategoryTable(LineWriter& report, const BookletTable& booklets,
                                const std::vector<bool>& lacksCategory, int k, int ncat,
                                std::span<const std::string> categoryLabels) {
  const int counts[] = {ncat};
  OutputValue values[2 + maxCategories + 2];
  for (int j = 1; j <= ncat; ++j) values[j - 1] = std::string_view(categoryLabels[j]);
  if (!report.write(itemsHeaderLayout(), std::span<const OutputValue>(values, ncat), counts)) {
    return false;
  }
  for (int b = 1; b <= booklets.bookletCount; ++b) {
    const bool lacks = static_cast<size_t>(b) < lacksCategory.size() && lacksCategory[b];
    values[0] = std::int64_t{b};
    values[1] = std::string_view(lacks ? "*" : " ");
    const size_t n = putItemCounts(booklets, b, k, ncat, values, 2);
    if (!report.write(itemsBookletLayout(), std::span<const OutputValue>(values, n), counts)) {
      return false;
    }
  }
  const size_t n = putItemCounts(booklets, 0, k, ncat, values, 0);
  return report.write(itemsAllLayout(), std::span<const OutputValue>(values, n), counts);
}
