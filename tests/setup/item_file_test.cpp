// Tests of the item and category file reader.
#include "setup/item_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "catalogue_fixture.h"

namespace {

using catalogue_test::CatalogueFiles;
using catalogue_test::errorLines;
using catalogue_test::makeSettings;

class ItemFile : public CatalogueFiles {
 protected:
  // Takes the settings by value, so the file name is set in a copy and the caller's settings stay
  // as they were. Unlike failure(), it leaves path_ alone.
  ItemTable load(JobSettings settings, std::initializer_list<std::string> lines) {
    settings.itemFileName = write("items.txt", lines);
    return readItemFile(settings);
  }
  // Stores the path for the expected messages, so it has to be called before path_ is read.
  std::vector<std::string> failure(JobSettings settings, std::initializer_list<std::string> lines) {
    path_ = write("items.txt", lines);
    settings.itemFileName = path_;
    return errorLines([&] { readItemFile(settings); });
  }
  std::string path_;
};

// Model 1 records in any order: partial credit, dichotomous, not in use, in-use value 2, more
// than twelve score categories, and a count of step parameters that only matters when in use.
TEST_F(ItemFile, ModelOneRecordsGiveScoringParametersAndTerms) {
  // A record gives the item number, the in-use value, the number of steps, the weight, the steps
  // themselves if the in-use value is 1, and one category per categorization. "7 1 2 3 0.5 -0.2 1
  // 0" is item 7 with two steps, weight 3 and categories 1 and 0.
  const ItemTable items = load(makeSettings(1, 7, {2, 2}), {
                                                               "7 1 2 3 0.5 -0.2 1 0",
                                                               "1 1 1 1 0.3 1 2",
                                                               "4 0 2 1 2 1",
                                                               "2 1 1 2 -1.0 2 2",
                                                               "3 1 15 1 0.1 0.1 0.1 0.1 0.1 0.1 "
                                                               "0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 "
                                                               "0.1 1 1",
                                                               "5 2 3 1 1 1",
                                                               "6 1 0 1 2 0",
                                                           });
  // The maximum score is the number of steps, but 0 for items 4 and 5, whose in-use values are 0
  // and 2, whatever count they declare. Item 6 is in use with no steps and also has 0.
  const std::vector<int16> maxScore = {0, 1, 1, 15, 0, 0, 0, 2};
  const std::vector<int16> inUse = {0, 1, 1, 1, 0, 2, 1, 1};
  // Parameters are laid out by item number, although item 7 comes first in the file. Item 3 fills
  // positions 2 to 16, items 4 to 6 are empty at 17, and item 7 has 17 and 18. The extra last
  // entry closes the range of item 7.
  const std::vector<int16> offsets = {0, 0, 1, 2, 17, 17, 17, 17, 19};
  EXPECT_EQ(items.maxScore, maxScore);
  EXPECT_EQ(items.inUse, inUse);
  EXPECT_EQ(items.paramOffset, offsets);
  for (int i = 1; i <= 7; ++i) EXPECT_TRUE(items.defined[i]) << i;
  // The total is 1 + 1 + 15 + 2. These two checks end the test on a wrong size, before the fixed
  // positions below are read.
  ASSERT_EQ(items.stepParams.size(), 19u);
  ASSERT_EQ(items.expTerms.size(), 19u);

  // Item 7: weight 3, steps 0.5 and -0.2, category 1 in the first categorization only.
  EXPECT_EQ(items.discriminationIndex[7], 3);
  EXPECT_DOUBLE_EQ(items.stepParams[17], 0.5);
  EXPECT_DOUBLE_EQ(items.stepParams[18], -0.2);
  // A term is exp(-weight * sum of the steps so far): 3 * 0.5 = 1.5 for the first step and 3 *
  // (0.5 - 0.2) = 0.9 for the second.
  EXPECT_DOUBLE_EQ(items.expTerms[17], std::exp(-1.5));
  EXPECT_DOUBLE_EQ(items.expTerms[18], std::exp(-0.9));
  EXPECT_EQ(items.category(7, 1), 1);
  EXPECT_EQ(items.category(7, 2), 0);

  // Item 4 is not in use: no parameters are read, so 2 and 1 are its indicators.
  EXPECT_EQ(items.category(4, 1), 2);
  EXPECT_EQ(items.category(4, 2), 1);
  // Item 5 has in-use value 2: no parameters either.
  EXPECT_EQ(items.category(5, 1), 1);
  EXPECT_EQ(items.category(5, 2), 1);
  // Item 2: weight 2 enters the exponent.
  EXPECT_DOUBLE_EQ(items.expTerms[1], std::exp(2.0));
  // Item 3: fifteen steps of 0.1, the last term is exp(-1.5).
  EXPECT_NEAR(items.expTerms[16], std::exp(-1.5), 1e-12);
  EXPECT_EQ(items.category(3, 2), 1);
  EXPECT_EQ(items.category(6, 1), 2);
}

TEST_F(ItemFile, ModelTwoScalesDiscriminationAndUsesItInTheTerms) {
  JobSettings settings = makeSettings(1, 2, {2}, 2);
  settings.discriminationScale = 1.7;
  // Under model 2 the discrimination and the guessing parameter stand between the number of steps
  // and the steps. Item 2 is not in use, so its declared step is not read and the 2 after 7.0 is
  // its category.
  const ItemTable items = load(settings, {"2 0 1 -0.5 7.0 2", "1 1 1 1.0 0.2 0.4 1"});
  EXPECT_DOUBLE_EQ(items.discrimination[1], 1.7);
  EXPECT_DOUBLE_EQ(items.guessing[1], 0.2);
  EXPECT_EQ(items.discriminationIndex[1], 1);
  EXPECT_DOUBLE_EQ(items.stepParams[0], 0.4);
  // The scaled discrimination enters the exponent: 1.7 * 0.4 = 0.68.
  EXPECT_DOUBLE_EQ(items.expTerms[0], std::exp(-0.68));
  // An item not in use has no maximum score and its guessing parameter is not checked.
  EXPECT_EQ(items.maxScore[2], 0);
  EXPECT_EQ(items.discriminationIndex[2], 1);
  EXPECT_EQ(items.category(2, 1), 2);
}

TEST_F(ItemFile, ModelTwoGuessingChecks) {
  struct Case {
    std::string record;
    std::string message;  // empty: the record is accepted
  };
  // The guessing parameter must be at least 0 and below 1: 0.99 passes and 1.0 does not. With more
  // than one step it must be exactly 0. The last item is not in use, so its 5.0 goes unchecked.
  const Case cases[] = {
      {"1 1 1 1.0 0.0 0.4 1", ""},
      {"1 1 1 1.0 0.99 0.4 1", ""},
      {"1 1 1 1.0 1.0 0.4 1", " ***Error: item 1 has a guessing parameter out of range"},
      {"1 1 1 1.0 -0.01 0.4 1", " ***Error: item 1 has a guessing parameter out of range"},
      {"1 1 2 1.0 0.0 0.4 0.1 1", ""},
      {"1 1 2 1.0 0.01 0.4 0.1 1",
       " ***Error: item 1 is a partial credit item and has a nonzero guessing parameter"},
      {"1 0 1 1.0 5.0 1", ""},
  };
  for (const Case& c : cases) {
    JobSettings settings = makeSettings(1, 1, {2}, 2);
    settings.itemFileName = write("items.txt", {c.record});
    if (c.message.empty()) {
      EXPECT_NO_THROW(readItemFile(settings)) << c.record;
    } else {
      EXPECT_EQ(errorLines([&] { readItemFile(settings); }), std::vector<std::string>{c.message})
          << c.record;
    }
  }
}

// The messages of the item file, byte for byte; the second line starts with four blanks.
TEST_F(ItemFile, ErrorsNameTheFileAndTheItemOrRecord) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> lines;
    std::string detail;
  };
  // Item 2 with -4 steps passes because it is not in use, and item 3 with -1 is the one refused.
  // In the overflow case 20000 + 20000 = 40000 exceeds 32767 at item 2. That is reported although
  // neither record goes on to its weight and steps, so the counts are added up before those values
  // are needed.
  const Case cases[] = {
      {"repeated item",
       {"1 1 1 1 0.0 1", "2 1 1 1 0.0 1", "1 1 1 1 0.0 1", "4 1 1 1 0.0 1", "5 1 1 1 0.0 1"},
       "    Item 1 defined more than once."},
      {"item 0 in record 5",
       {"1 1 1 1 0.0 1", "2 1 1 1 0.0 1", "3 1 1 1 0.0 1", "4 1 1 1 0.0 1", "0 1 1 1 0.0 1"},
       "    Item number in record 5 is out of range."},
      {"item above itemCount",
       {"1 1 1 1 0.0 1", "6 1 1 1 0.0 1"},
       "    Item number in record 2 is out of range."},
      {"negative count in use",
       {"1 1 1 1 0.0 1", "2 0 -4 1 1", "3 1 -1 1 1"},
       "    Item 3 has a negative number of step parameters."},
      {"negative weight",
       {"1 1 1 1 0.0 1", "2 1 1 -1 0.5 1", "3 1 1 1 0.0 1", "4 1 1 1 0.0 1", "5 1 1 1 0.0 1"},
       "    Item 2 has a negative discrimination index."},
      {"too many step parameters",
       {"1 1 20000", "2 1 20000"},
       "    Item 2 brings the number of step parameters above 32767."},
      {"record on two lines",
       {"1 1 1", "2 1 1", "3 1 1 1 0.5 1", "4 1 1 1 0.5 1", "5 1 1 1 0.5 1"},
       "    Record 1 (item 1) runs on to line 2; each item record must stand on one line."},
  };
  for (const Case& c : cases) {
    // Must stand before the comparison, since failure() sets the path_ that the expected lines
    // use.
    const auto lines = failure(makeSettings(1, 5, {2}), c.lines);
    EXPECT_EQ(lines, (std::vector<std::string>{" ***Error in file " + path_, c.detail})) << c.what;
  }
}

TEST_F(ItemFile, InputErrorsOfTheFileNameIt) {
  // An initializer_list does not own its strings. Naming both lists keeps their arrays alive
  // through the loop, which copies only the handles.
  const std::initializer_list<std::string> shortFile = {"1 1 1 1 0.0 1"};
  const std::initializer_list<std::string> badValue = {"1 1 x 1 0.0 1", "2 1 1 1 0.0 1"};
  for (const auto& lines : {shortFile, badValue}) {
    const auto message = failure(makeSettings(1, 2, {2}), lines);
    ASSERT_FALSE(message.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The rest of the wording is left open, apart from the path.
    EXPECT_EQ(message[0].rfind(" ***Error", 0), 0u) << message[0];
    EXPECT_NE(message[0].find(path_), std::string::npos) << message[0];
  }
}

// A file that ends before every item has its record names the items left without one.
TEST_F(ItemFile, AShortFileNamesTheItemsWithoutARecord) {
  struct Case {
    int items;
    std::initializer_list<std::string> lines;
    std::string missing;
  };
  // At most five item numbers are listed and the rest are counted. With 9 items and records for 4
  // and 2, seven are missing: 1, 3, 5, 6 and 7 are named and 8 and 9 become "2 more". A file with
  // no records at all gets the same kind of message.
  const Case cases[] = {
      {2, {"1 1 1 1 0.0 1"}, "    Item 2 has no record."},
      {3, {"3 1 1 1 0.0 1"}, "    Items 1, 2 have no record."},
      {9, {"4 1 1 1 0.0 1", "2 1 1 1 0.0 1"}, "    Items 1, 3, 5, 6, 7 and 2 more have no record."},
      {2, {}, "    Items 1, 2 have no record."},
  };
  for (const Case& c : cases) {
    const auto lines = failure(makeSettings(1, static_cast<int16>(c.items), {2}), c.lines);
    // The second line is read below, so the test has to stop here if the error has any other
    // number of lines.
    ASSERT_EQ(lines.size(), 2u) << c.missing;
    EXPECT_TRUE(lines[0].starts_with(" ***Error in file " + path_)) << lines[0];
    EXPECT_EQ(lines[1], c.missing);
  }
}

TEST_F(ItemFile, RejectsUnknownModelCode) {
  // The record itself is valid under model 1, so the model code is the only fault. The message
  // names no file, since the code comes from the settings.
  EXPECT_EQ(failure(makeSettings(1, 1, {2}, 3), {"1 1 1 1 0.0 1"}),
            std::vector<std::string>{" ***Error: model code 3 is not known; it must be 1 or 2"});
}

}  // namespace
