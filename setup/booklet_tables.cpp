// Derives the per-booklet tables from the booklet lists and the item table.
#include "setup/booklet_tables.h"

#include <algorithm>
#include <string>
#include <vector>

#include "recordio/job_error.h"

void computeBookletMaxScores(const ItemTable& items, BookletTable& booklets) {
  const int bookletCount = std::max<int>(booklets.bookletCount, 0);
  booklets.bookletMaxScore.assign(bookletCount + 1, 0);
  int16 largest = 0;
  for (int b = 1; b <= bookletCount; ++b) {
    // Both sums in 64 bits: a weight times a maximum score alone can pass the 16-bit range.
    int64 plain = 0;
    int64 weighted = 0;
    for (int p = 1; p <= booklets.declaredItemCount[b]; ++p) {
      const int item = booklets.bookletItems[b][p];
      if (items.inUse[item] == 0) continue;
      plain += items.maxScore[item];
      weighted += static_cast<int64>(items.discriminationIndex[item]) * items.maxScore[item];
    }
    // The score tables of the expected profiles are indexed by the weighted score.
    if (weighted > maxScoreTableScore) {
      throw JobError(" ***Error: booklet " + std::to_string(b) + " has a maximum score of " +
                     std::to_string(weighted) + ", more than the " +
                     std::to_string(maxScoreTableScore) + " the score tables can hold");
    }
    if (plain > 32767) {
      throw JobError(" ***Error: booklet " + std::to_string(b) + " has a maximum score of " +
                     std::to_string(plain) + ", more than 32767");
    }
    booklets.bookletMaxScore[b] = static_cast<int16>(plain);
    largest = std::max(largest, booklets.bookletMaxScore[b]);
  }
  booklets.largestBookletScore = largest;
}

void checkCategoryIndicators(const JobSettings& settings, const ItemTable& items,
                             int categorization, BookletTable& booklets) {
  const int j = categorization;
  const int itemCount = std::max<int>(settings.itemCount, 0);
  // Indicators above the table's category range count as out of range, like any other.
  const int lastCategory = std::min<int>(settings.categoryCount[j], booklets.maxCategoryCount);
  for (int k = 0; k <= lastCategory; ++k) booklets.itemsPerCategory(0, k, j) = 0;
  int counted = 0;
  int firstOutside = 0;  // the first item whose indicator is out of range
  for (int i = 1; i <= itemCount; ++i) {
    const int k = items.category(i, j);
    if (k < 0 || k > lastCategory) {
      if (firstOutside == 0) firstOutside = i;
      continue;
    }
    ++booklets.itemsPerCategory(0, k, j);
    ++counted;
  }
  if (counted < itemCount) {
    const int others = itemCount - counted - 1;
    throw JobError(std::vector<std::string>{
        " ***Error: category indicator(s) out of range in categorization " + std::to_string(j),
        "    Item " + std::to_string(firstOutside) + " has the indicator " +
            std::to_string(items.category(firstOutside, j)) + ", outside 0 to " +
            std::to_string(lastCategory) +
            (others == 0
                 ? std::string()
                 : "; " + std::to_string(others) +
                       (others == 1 ? " more item is" : " more items are") + " out of range too")});
  }
}

void countItemsPerCategory(const JobSettings& settings, const ItemTable& items,
                           BookletTable& booklets) {
  const int bookletCount = std::max<int>(booklets.bookletCount, 0);
  const int categorizations = std::max<int>(settings.categorizationCount, 0);
  booklets.maxCategoryCount = std::max<int16>(settings.maxCategoryCount, 0);
  booklets.categorizationCount = static_cast<int16>(categorizations);
  booklets.itemsPerCategoryTable.assign(
      static_cast<size_t>(bookletCount + 1) * (booklets.maxCategoryCount + 1) * categorizations, 0);
  for (int j = 1; j <= categorizations; ++j) {
    checkCategoryIndicators(settings, items, j, booklets);
    // Every indicator now lies in 0 to categoryCount[j], so each count has its entry.
    for (int b = 1; b <= bookletCount; ++b) {
      for (int p = 1; p <= booklets.declaredItemCount[b]; ++p) {
        ++booklets.itemsPerCategory(b, items.category(booklets.bookletItems[b][p], j), j);
      }
    }
  }
}

void deriveBookletTables(const JobSettings& settings, const ItemTable& items,
                         BookletTable& booklets) {
  computeBookletMaxScores(items, booklets);
  countItemsPerCategory(settings, items, booklets);
}
