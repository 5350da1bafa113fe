// Tests of the booklet definition file reader and of the item list syntax.
#include "setup/booklet_file.h"

#include <gtest/gtest.h>

#include <random>

#include "catalogue_fixture.h"
#include "setup/item_file.h"
#include "setup/record_layout.h"

namespace {

using catalogue_test::CatalogueFiles;
using catalogue_test::errorLines;
using catalogue_test::makeSettings;
using catalogue_test::plainItems;

// Short names keep each row of the table below on one line; they stand for the four statuses that
// the tests tell apart.
constexpr auto ok = ItemListStatus::WellFormed;
constexpr auto malformed = ItemListStatus::Malformed;
constexpr auto outOfRange = ItemListStatus::ItemOutOfRange;
constexpr auto tooMany = ItemListStatus::TooManyItems;

TEST(ParseItemList, Lines) {
  // Rows that leave out the last member get itemCount 45 from its default initializer. The rows
  // about room set it to 5 or 0.
  struct Case {
    std::string line;
    ItemListStatus status;
    std::vector<int16> items;  // checked when the line is well formed
    // Serves as two limits at once: the highest item number and the greatest length of the list.
    // So 46 is out of range with 45 items, while "1-5 1" with 5 items holds only valid numbers and
    // fails on its sixth entry.
    int itemCount = 45;
  };
  // Blanks and commas separate, a hyphen spans a range, and a semicolon ends the list. Fractions
  // are cut, not rounded: 12.7 gives 12, and 0.9 gives 0, which is out of range. A hyphen left
  // open after a single number is dropped ("3 4-" gives 3 and 4), but one attached to a finished
  // range, as in "1-3-", makes the line malformed.
  const Case cases[] = {
      {"1 2 3 , 7 10-12 ; old list 4 5", ok, {1, 2, 3, 7, 10, 11, 12}},
      {"5 - 8", ok, {5, 6, 7, 8}},
      {"5-5", ok, {5}},
      {"5-8-9", malformed, {}},
      {"8-5", malformed, {}},
      {"3 4-", ok, {3, 4}},
      {"3 4- ; 9", ok, {3, 4}},
      {"5-8 -10", ok, {5, 6, 7, 8, 9, 10}},  // a range continues from the last item
      {"1 - - 3", malformed, {}},
      {"1-3-", malformed, {}},
      {"-3", malformed, {}},  // a range needs a start
      {" - 3", malformed, {}},
      {"12.7", ok, {12}},
      {"0012.99", ok, {12}},
      {"+7,,8", ok, {7, 8}},
      {"1.5e1 2D1 .3E2", ok, {15, 20, 30}},
      {"1234567890", outOfRange, {}},
      {"12345678901", malformed, {}},  // eleven characters
      {"", ok, {}},
      {"     ", ok, {}},
      {";1 2", ok, {}},
      {"1 2 3;", ok, {1, 2, 3}},
      {"1\t2", malformed, {}},
      {"a", malformed, {}},
      {"nan", malformed, {}},
      {"inf", malformed, {}},
      {"1e", malformed, {}},
      {".", malformed, {}},
      {"+", malformed, {}},
      {"1e-5", malformed, {}},  // the hyphen is a range mark, so the token is 1e
      {"1e400", outOfRange, {}},
      {"1e+400", outOfRange, {}},
      {"1.0e+400", outOfRange, {}},
      {"0", outOfRange, {}},
      {"0.9", outOfRange, {}},
      {"46", outOfRange, {}},
      {"44-46", outOfRange, {}},
      {"5-0", malformed, {}},  // downwards before out of range
      {"1-5 1", tooMany, {}, 5},
      {"1 2 3 4 5 5", tooMany, {}, 5},
      {"1 1 1 1 1", ok, {1, 1, 1, 1, 1}, 5},  // repetitions are not checked
      {"1", outOfRange, {}, 0},
  };
  for (const Case& c : cases) {
    const BookletItemList list = parseItemList(c.line, c.itemCount);
    EXPECT_EQ(list.status, c.status) << '"' << c.line << '"';
    // The empty lists in the failing rows are placeholders. What parseItemList leaves in items
    // after a failure is not compared here.
    if (c.status == ok) {
      EXPECT_EQ(list.items, c.items) << '"' << c.line << '"';
    }
  }
}

// The token is reported as text, not as the number made from it: 99.5 would be cut to 99 and 1e400
// has no finite double, so a message built from the value could not show what the file says.
TEST(ParseItemList, OutOfRangeNamesTheNumberAsWritten) {
  EXPECT_EQ(parseItemList("1 2 1e400", 45).badToken, "1e400");
  EXPECT_EQ(parseItemList("3-99.5", 45).badToken, "99.5");
}

// Lines of random characters from the item list alphabet and beyond: whatever the line, a
// well-formed result lists only items in range and no more than the room allows.
TEST(ParseItemList, AnyLineGivesAnInRangeListOrAStatus) {
  // Holds the digits, the separators, the range mark and both exponent letters in either case, so
  // that many lines come close to valid numbers. The n, the x and the tab add characters that no
  // number contains.
  const std::string alphabet = "0123456789 ,;-.+eEdDn x\t";
  // The fixed seed makes a failing line come back on the next run with the same standard library.
  // Another library may draw other lines, since the standard leaves the algorithm of the
  // distributions open.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  // A room of 0 is drawn too. No item number is valid then, so the result must have an empty list.
  std::uniform_int_distribution<int> room(0, 60);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (int n = length(random); n > 0; --n) line += alphabet[pick(random)];
    const int itemCount = room(random);
    const BookletItemList list = parseItemList(line, itemCount);
    // Checked whatever the status is, so a list that was partly filled before the fault was found
    // must keep within the limits as well.
    ASSERT_LE(static_cast<int>(list.items.size()), itemCount) << '"' << line << '"';
    for (int16 item : list.items) ASSERT_TRUE(item >= 1 && item <= itemCount) << '"' << line << '"';
  }
}

class BookletFile : public CatalogueFiles {
 protected:
  // Writes the file and keeps its path in path_, which the message tests need for their expected
  // text; they must therefore call this before they read path_. The single categorization of two
  // categories matches the table that plainItems builds.
  JobSettings settingsFor(std::initializer_list<std::string> lines, int booklets = 2,
                          int itemCount = 10) {
    JobSettings settings = makeSettings(booklets, itemCount, {2});
    path_ = write("booklets.txt", lines);
    settings.bookletFileName = path_;
    return settings;
  }

  std::string path_;
};

TEST_F(BookletFile, ReadsCountsOverSeveralLinesThenOneLinePerBooklet) {
  // The two booklet counts stand on two lines, so the reader has to go on reading lines until it
  // has one count per booklet. Only then do the item lists start.
  JobSettings settings = settingsFor({"3", "2", "1-3", "9,10 ; rest"});
  const BookletTable booklets = readBookletFile(settings, plainItems(10));
  // Booklets and the positions within them count from 1. Entry 0 is a filler of 0, which is why
  // each expected vector here starts with it.
  EXPECT_EQ(booklets.declaredItemCount, (std::vector<int16>{0, 3, 2}));
  EXPECT_EQ(booklets.bookletItems[1], (std::vector<int16>{0, 1, 2, 3}));
  EXPECT_EQ(booklets.bookletItems[2], (std::vector<int16>{0, 9, 10}));
  EXPECT_EQ(booklets.maxBookletLength, 3);
  // Each plain item scores at most 1, so the maximum scores equal the booklet lengths, 3 and 2.
  EXPECT_EQ(booklets.bookletMaxScore, (std::vector<int16>{0, 3, 2}));
  EXPECT_EQ(booklets.largestBookletScore, 3);
  // Booklet index 0 counts over the whole item table: 10 items, although the two booklets together
  // list only five.
  EXPECT_EQ(booklets.itemsPerCategory(0, 1, 1), 10);
  EXPECT_EQ(booklets.itemsPerCategory(2, 1, 1), 2);
  EXPECT_EQ(responseFieldCount(settings, booklets), 3);
  EXPECT_EQ(recordLayoutText(settings, 3), "");  // a given format is taken as it is
}

TEST_F(BookletFile, ATabSeparatesItemsAsABlankDoes) {
  // parseItemList on its own calls "1\t2" malformed, yet the file reader must accept tabs, both in
  // the record of counts and in the item lists, at the ends of a line and in runs.
  JobSettings settings = settingsFor({"3\t2", "1\t2-3\t", "\t9\t\t10 ; rest"});
  const BookletTable booklets = readBookletFile(settings, plainItems(10));
  EXPECT_EQ(booklets.bookletItems[1], (std::vector<int16>{0, 1, 2, 3}));
  EXPECT_EQ(booklets.bookletItems[2], (std::vector<int16>{0, 9, 10}));
}

// The number of response fields, and with it the built layout, follows allItemsInRecord.
TEST_F(BookletFile, SetsResponseFieldsAndBuildsTheLayoutFromSixNumbers) {
  for (bool allItems : {false, true}) {
    JobSettings settings = settingsFor({"3 2", "1-3", "9,10"});
    settings.allItemsInRecord = allItems;
    settings.formatGiven = false;
    // Three pairs of column and width: 1 and 3 give T1,I3, then 4 and 2 give T4,I2, and 6 and 1
    // give T6 and the I1 fields. The repeat count before the last I1 is the number of response
    // fields.
    settings.layoutNumbers = {1, 3, 4, 2, 6, 1};
    const BookletTable booklets = readBookletFile(settings, plainItems(10));
    const int16 fields = responseFieldCount(settings, booklets);
    // With all items in the record there is a field for each of the 10 items of the job; otherwise
    // the longest booklet, here 3 items, sets the number.
    EXPECT_EQ(fields, allItems ? 10 : 3);
    EXPECT_EQ(trimmed(recordLayoutText(settings, fields)),
              allItems ? "(T1,I3,T4,I2,T6,10I1)" : "(T1,I3,T4,I2,T6,3I1)");
  }
}

// Messages byte for byte; the two of the file format carry the name padded to 255 characters.
TEST_F(BookletFile, ErrorMessages) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> lines;
    std::string message;  // "%P": padded name, "%N": trimmed name
  };
  // Several rows also fix which fault wins. "1-10 1" has 11 items where 3 were declared, but is
  // reported as exceeding the 10 items of the job. A declared count of 11 or -1 is refused as
  // such, not as a mismatch with the list.
  const Case cases[] = {
      {"malformed line", {"2 3", "1 2", "1 2-x"}, " ***Error while reading file %Pfor booklet 2"},
      {"hyphen first", {"2 3", "-2", "1 2 3"}, " ***Error while reading file %Pfor booklet 1"},
      {"more found",
       {"2 6", "1 2", "1-7"},
       " ***Error in file %P: for booklet 2: 7 items found, while 6 specified in record 1."},
      {"fewer found",
       {"2 3", "1", "1-3"},
       " ***Error in file %P: for booklet 1: 1 items found, while 2 specified in record 1."},
      {"item out of range",
       {"2 3", "1 2", "1 2 11"},
       " ***Error in file %N: for booklet 2: item 11 is not between 1 and 10."},
      {"too many items",
       {"2 3", "1 2", "1-10 1"},
       " ***Error in file %N: for booklet 2: more items found than the 10 items of the job."},
      {"declared above itemCount",
       {"2 11", "1 2", "1-10"},
       " ***Error in file %N: for booklet 2: 11 items specified in record 1, while there are 10 "
       "items."},
      {"declared negative",
       {"-1 2", "", "1 2"},
       " ***Error in file %N: for booklet 1: -1 items specified in record 1, while there are 10 "
       "items."},
  };
  for (const Case& c : cases) {
    JobSettings settings = settingsFor(c.lines);
    // The path is known only once settingsFor has written the file, so the placeholder is filled
    // in here. Each message holds one placeholder, and a single replacement is enough.
    std::string expected = c.message;
    if (auto at = expected.find("%P"); at != std::string::npos) {
      expected.replace(at, 2, padded(path_));
    }
    if (auto at = expected.find("%N"); at != std::string::npos) expected.replace(at, 2, path_);
    EXPECT_EQ(errorLines([&] { readBookletFile(settings, plainItems(10)); }),
              std::vector<std::string>{expected})
        << c.what;
  }
}

TEST_F(BookletFile, EndOfFileBeforeTheLastBookletNamesTheFile) {
  // Two counts but only one item list, so the input runs out at booklet 2.
  JobSettings settings = settingsFor({"2 3", "1 2"});
  const auto lines = errorLines([&] { readBookletFile(settings, plainItems(10)); });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind(" ***Error", 0), 0u);
  EXPECT_NE(lines[0].find(path_), std::string::npos) << lines[0];
}

// The example job of the source tree: 45 items, three booklets of 30 items, every booklet
// with the same items per category in each of the three categorizations.
TEST(KnowledgeQuiz, ItemAndBookletFilesLoadUnderBothModels) {
  const std::string folder = std::string(PROFILE_SOURCE_DIR) + "/examples/knowledge-quiz/";
  for (int model : {1, 2}) {
    JobSettings settings = makeSettings(3, 45, {2, 3, 4}, model);
    settings.itemFileName = folder + (model == 1 ? "items-rasch.txt" : "items-2pl.txt");
    settings.bookletFileName = folder + "booklets.txt";
    // Under model 2 the format counts as given and no layout is built, so the layout text is
    // compared under model 1 only.
    settings.formatGiven = model == 2;
    settings.layoutNumbers = {6, 1, 8, 1, 10, 1};
    const ItemTable items = readItemFile(settings);
    const BookletTable booklets = readBookletFile(settings, items);

    EXPECT_EQ(booklets.declaredItemCount, (std::vector<int16>{0, 30, 30, 30}));
    EXPECT_EQ(booklets.maxBookletLength, 30);
    EXPECT_EQ(responseFieldCount(settings, booklets), 30);
    if (model == 1) {
      EXPECT_EQ(trimmed(recordLayoutText(settings, 30)), "(T6,I1,T8,I1,T10,30I1)");
    }
    EXPECT_EQ(booklets.bookletItems[3][4], 7);
    EXPECT_EQ(booklets.bookletItems[3][30], 45);
    // Item 23, of booklets 1 and 2, is not in use under model 2.
    const std::vector<int16> maxScores =
        model == 1 ? std::vector<int16>{0, 30, 30, 30} : std::vector<int16>{0, 29, 29, 30};
    EXPECT_EQ(booklets.bookletMaxScore, maxScores) << "model " << model;

    // Row j belongs to categorization j and row 0 is unused. Each row adds up to the 30 items of a
    // booklet, as in 12 + 12 + 6. The counts are the same under model 2, so item 23 still counts
    // in its categories there, although it adds nothing to the maximum score.
    const std::vector<std::vector<int16>> perCategory = {{}, {18, 12}, {12, 12, 6}, {6, 6, 12, 6}};
    for (int b = 1; b <= 3; ++b) {
      for (int j = 1; j <= 3; ++j) {
        std::vector<int16> counts;
        for (int k = 1; k <= settings.categoryCount[j]; ++k) {
          counts.push_back(booklets.itemsPerCategory(b, k, j));
        }
        EXPECT_EQ(counts, perCategory[j]) << "model " << model << " booklet " << b << " j " << j;
        // Category 0 marks an item outside a categorization. Every item here has a category in all
        // three, so nothing may be counted under 0.
        EXPECT_EQ(booklets.itemsPerCategory(b, 0, j), 0);
      }
    }
  }
}

}  // namespace
