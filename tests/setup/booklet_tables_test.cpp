// Tests of the booklet tables derived from booklet lists and items: maximum scores and items
// per category, with the category indicator check.
#include "setup/booklet_tables.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace {

using catalogue_test::errorLines;
using catalogue_test::makeSettings;

// Builds item and booklet tables in memory and runs the score and category derivations on them.
// Item specifications and lists of item numbers are turned into tables numbered from 1; a
// derivation then writes its results into the booklet table, and the tests compare them with
// totals worked out by hand or with exact error lines. Because the booklet table is changed by the
// call, the looping tests build a new one for each case.
struct ItemSpec {
  int inUse;
  int maxScore;
  int weight;
  std::vector<int> categories;  // one per categorization
};

// Copies specs[i - 1] to index i of vectors with count + 1 entries, so index 0 keeps its filler. A
// specification must have at least as many categories as there are categorizations, because the
// inner loop reads that many without checking.
ItemTable makeItems(const std::vector<ItemSpec>& specs, int categorizations) {
  ItemTable items;
  const size_t count = specs.size();
  items.categorizationCount = static_cast<int16>(categorizations);
  items.defined.assign(count + 1, true);
  items.inUse.assign(count + 1, 0);
  items.maxScore.assign(count + 1, 0);
  items.discriminationIndex.assign(count + 1, 0);
  // Leaves room for index 0 in both directions: five items in two categorizations take 6 * 3 = 18
  // cells.
  items.categoryOf.assign((count + 1) * (categorizations + 1), 0);
  for (size_t i = 1; i <= count; ++i) {
    const ItemSpec& spec = specs[i - 1];
    items.inUse[i] = static_cast<int16>(spec.inUse);
    items.maxScore[i] = static_cast<int16>(spec.maxScore);
    // The weight of a specification lands in discriminationIndex, the factor on the maximum score
    // in the check against 16383.
    items.discriminationIndex[i] = static_cast<int16>(spec.weight);
    for (int j = 1; j <= categorizations; ++j) {
      items.category(static_cast<int>(i), j) = static_cast<int16>(spec.categories[j - 1]);
    }
  }
  return items;
}

// Puts a 0 before the counts and before each item list, so that booklets and their entries are
// numbered from 1. The declared count comes from the length of the list, so the two agree. Scores
// and category counts are left to the derivations.
BookletTable makeBooklets(const std::vector<std::vector<int16>>& lists) {
  BookletTable booklets;
  booklets.bookletCount = static_cast<int16>(lists.size());
  booklets.declaredItemCount.assign(1, 0);
  booklets.bookletItems.assign(1, {});
  for (const auto& list : lists) {
    booklets.declaredItemCount.push_back(static_cast<int16>(list.size()));
    std::vector<int16> column = {0};
    column.insert(column.end(), list.begin(), list.end());
    booklets.bookletItems.push_back(column);
  }
  return booklets;
}

TEST(BookletMaxScore, SumsMaximumScoresOfItemsInUse) {
  // Items: two partial-credit items of maximum 3, one dichotomous, one of weight 2, one not
  // in use (its maxScore is 0 as read), one with in-use value 2.
  const ItemTable items = makeItems({{1, 3, 1, {1}},
                                     {1, 3, 1, {1}},
                                     {1, 1, 1, {2}},
                                     {0, 0, 1, {2}},
                                     {1, 2, 2, {1}},
                                     {2, 0, 1, {1}}},
                                    1);
  // Booklet 1 gives 3 + 3 + 1 = 7. Booklet 2 adds items 4 and 6, whose maximum is 0, and stays at
  // 7. Booklet 3 gives 2 + 1 = 3: the weight 2 of item 5 does not enter this sum. The empty
  // booklet gives 0.
  BookletTable booklets = makeBooklets({{1, 2, 3}, {1, 2, 3, 4, 6}, {5, 3}, {}});
  computeBookletMaxScores(items, booklets);
  const std::vector<int16> expected = {0, 7, 7, 3, 0};
  EXPECT_EQ(booklets.bookletMaxScore, expected);
  EXPECT_EQ(booklets.largestBookletScore, 7);
}

// The weighted score bounds the score tables; the unweighted sum must fit 16 bits.
TEST(BookletMaxScore, RejectsScoresTheTablesCannotHold) {
  // Item 2, in use and in category 1, appears `repeats` times in booklet 2.
  struct Case {
    int maxScore;
    int weight;
    int repeats;
    std::string message;  // empty: accepted
  };
  // 16383 passes exactly at the limit, and 8192 * 2 = 16384 is one too many. The product 30000 *
  // 32767 = 983010000 is printed in full, so it must not be formed in 16 bits. A weight of 0 makes
  // the weighted score 0, which lets 20000 + 20000 = 40000 reach the second limit, 32767.
  const Case cases[] = {
      {16383, 1, 1, ""},
      {16383, 1, 2,
       " ***Error: booklet 2 has a maximum score of 32766, more than the 16383 the score tables "
       "can hold"},
      {8192, 2, 1,
       " ***Error: booklet 2 has a maximum score of 16384, more than the 16383 the score tables "
       "can hold"},
      {30000, 32767, 1,
       " ***Error: booklet 2 has a maximum score of 983010000, more than the 16383 the score "
       "tables can hold"},
      {20000, 0, 2, " ***Error: booklet 2 has a maximum score of 40000, more than 32767"},
  };
  for (const Case& c : cases) {
    const ItemTable items = makeItems({{1, 1, 1, {1}}, {1, c.maxScore, c.weight, {1}}}, 1);
    // Repeated entries of one item each add to the score: 16383 twice is 32766. The parentheses
    // ask for that many copies of 2; braces would mean a list of two entries.
    BookletTable booklets = makeBooklets({{1}, std::vector<int16>(c.repeats, 2)});
    if (c.message.empty()) {
      EXPECT_NO_THROW(computeBookletMaxScores(items, booklets));
      // Holds because the accepted row has weight 1 and one repeat, and booklet 1 scores just 1.
      EXPECT_EQ(booklets.largestBookletScore, c.maxScore);
    } else {
      EXPECT_EQ(errorLines([&] { computeBookletMaxScores(items, booklets); }),
                std::vector<std::string>{c.message});
    }
  }
}

TEST(ItemsPerCategory, CountsTheWholeItemSetAndEveryBooklet) {
  const JobSettings settings = makeSettings(2, 5, {2, 3});
  const ItemTable items = makeItems({{1, 1, 1, {1, 3}},
                                     {1, 1, 1, {2, 0}},
                                     {1, 1, 1, {0, 3}},
                                     {0, 0, 1, {1, 1}},
                                     {1, 1, 1, {1, 2}}},
                                    2);
  // Item 1 stands twice in booklet 2 and counts twice, and item 4 counts although it is not in
  // use. In categorization 1 the entries 4, 5, 1, 1 are all in category 1, which gives the 4
  // expected below.
  BookletTable booklets = makeBooklets({{1, 2, 3}, {4, 5, 1, 1}});
  deriveBookletTables(settings, items, booklets);

  struct Expected {
    int booklet, categorization;
    std::vector<int16> counts;  // categories 0 to maxCategoryCount
  };
  const Expected expected[] = {
      {0, 1, {1, 3, 1, 0}}, {1, 1, {1, 1, 1, 0}}, {2, 1, {0, 4, 0, 0}},
      {0, 2, {1, 1, 1, 2}}, {1, 2, {1, 0, 0, 2}}, {2, 2, {0, 1, 1, 2}},
  };
  for (const Expected& e : expected) {
    std::vector<int16> counts;
    // 3 is the larger of the two category counts, so the first categorization, with two
    // categories, must show 0 in its spare last cell.
    for (int k = 0; k <= 3; ++k)
      counts.push_back(booklets.itemsPerCategory(e.booklet, k, e.categorization));
    EXPECT_EQ(counts, e.counts) << "booklet " << e.booklet << " categorization "
                                << e.categorization;
  }
}

TEST(ItemsPerCategory, IndicatorOutsideTheCategoriesStopsAtItsCategorization) {
  struct Case {
    std::vector<int> categoryCounts;
    std::vector<int> badItemCategories;
    int failing;       // 0: accepted
    std::string item;  // the line that names the item
  };
  // An indicator may run from 0, for no category, up to the category count of its own
  // categorization: 3 passes where there are three categories and fails where there are two.
  const Case cases[] = {
      {{2, 3}, {2, 3}, 0, ""},
      // 3 in a categorization of two categories
      {{2, 3}, {3, 1}, 1, "    Item 2 has the indicator 3, outside 0 to 2"},
      {{2, 3}, {1, -1}, 2, "    Item 2 has the indicator -1, outside 0 to 3"},  // negative
      // the first failing categorization ends the check
      {{2, 3}, {3, 4}, 1, "    Item 2 has the indicator 3, outside 0 to 2"},
      {{4, 2}, {4, 0}, 0, ""},
  };
  for (const Case& c : cases) {
    const JobSettings settings = makeSettings(1, 2, c.categoryCounts);
    // Item 1 is valid in all rows, so an error can come from item 2 alone.
    const ItemTable items = makeItems({{1, 1, 1, {1, 1}}, {1, 1, 1, c.badItemCategories}}, 2);
    BookletTable booklets = makeBooklets({{1, 2}});
    if (c.failing == 0) {
      EXPECT_NO_THROW(deriveBookletTables(settings, items, booklets));
    } else {
      EXPECT_EQ(errorLines([&] { deriveBookletTables(settings, items, booklets); }),
                (std::vector<std::string>{
                    " ***Error: category indicator(s) out of range in categorization " +
                        std::to_string(c.failing),
                    c.item}));
    }
  }
}

// With several items out of range the line names the first and counts the others.
TEST(ItemsPerCategory, IndicatorErrorCountsTheOtherItemsOutOfRange) {
  const JobSettings settings = makeSettings(1, 4, {2});
  struct Case {
    std::vector<int> indicators;  // of items 1 to 4
    std::string item;
  };
  // In the first row 5 and 7 are out of range: item 2 is named and one more is counted. In the
  // second 9, 5 and 7 are, which leaves two more and the plural wording.
  const Case cases[] = {
      {{1, 5, 2, 7},
       "    Item 2 has the indicator 5, outside 0 to 2; 1 more item is out of range too"},
      {{9, 5, 0, 7},
       "    Item 1 has the indicator 9, outside 0 to 2; 2 more items are out of range too"},
  };
  for (const Case& c : cases) {
    std::vector<ItemSpec> specs;
    for (const int indicator : c.indicators) specs.push_back({1, 1, 1, {indicator}});
    const ItemTable items = makeItems(specs, 1);
    BookletTable booklets = makeBooklets({{1, 2, 3, 4}});
    const std::vector<std::string> lines =
        errorLines([&] { deriveBookletTables(settings, items, booklets); });
    // Ends the test unless both lines came, since lines[1] would otherwise be read past the end.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.item);
  }
}

}  // namespace
