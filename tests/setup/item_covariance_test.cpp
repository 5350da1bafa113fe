// Tests of the reader of the item parameters' covariance file.
#include "setup/item_covariance.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace {

using catalogue_test::CatalogueFiles;
using catalogue_test::errorLines;

// Item 1 dichotomous, item 2 not in use, item 3 with two step parameters: positions 0 (1:1),
// 1 (3:1) and 2 (3:2) of the item table.
ItemTable threeItems() {
  // Built in code so that these tests do not depend on the item file reader. The vectors are
  // indexed by item number, with entry 0 unused.
  ItemTable items;
  items.categorizationCount = 1;
  items.defined.assign(4, true);
  items.inUse = {0, 1, 0, 1};
  items.maxScore = {0, 1, 0, 2};
  // The steps of item i run from paramOffset[i] up to, but not including, paramOffset[i + 1]. Item
  // 2 has the empty range 1 to 1, and item 3 has positions 1 and 2. The last entry, 3, is the
  // total.
  items.paramOffset = {0, 0, 1, 1, 3};
  items.stepParams = {0.1, -0.2, 0.3};
  items.discriminationIndex = {0, 1, 1, 1};
  items.categoryOf.assign(8, 1);
  return items;
}

class ItemCovarianceFile : public CatalogueFiles {
 protected:
  // Reads under model code 1, the one for which these tests expect a matrix.
  ItemCovariance load(std::initializer_list<std::string> lines) {
    return readItemCovariance(write("cov.csv", lines), threeItems(), 1);
  }
  // Returns the first message line and leaves the path in path_. If nothing is thrown, errorLines
  // has already failed the test and the empty string only avoids calling front() on an empty
  // vector.
  std::string failure(std::initializer_list<std::string> lines) {
    path_ = write("cov.csv", lines);
    const std::vector<std::string> error =
        errorLines([&] { readItemCovariance(path_, threeItems(), 1); });
    return error.empty() ? std::string() : error.front();
  }
  std::string path_;
};

// The header's order is the file's; the matrix is kept in the item table's order.
TEST_F(ItemCovarianceFile, ColumnsInAnyOrderLandAtTheirParameters) {
  // The columns 3:2, 1:1 and 3:1 belong to positions 2, 0 and 1. The 0.01 in the first row is thus
  // the covariance of positions 2 and 0, and is looked for below at (0, 2).
  const ItemCovariance plain = load({"3:2,1:1,3:1", "0.3,0.01,0.02", "0.01,0.1,0", "0.02,0,0.2"});
  // The same matrix with row names, quoted cells, an empty corner cell in the header and an empty
  // line at the end. None of these may change the result.
  const ItemCovariance named = load({"\"\",\"3:2\",\"1:1\",\"3:1\"", "\"3:2\",0.3,0.01,0.02",
                                     "\"1:1\",0.01,0.1,0", "\"3:1\",0.02,0,0.2", ""});
  for (const ItemCovariance* c : {&plain, &named}) {
    ASSERT_EQ(c->parameterCount, 3);
    EXPECT_DOUBLE_EQ(c->at(0, 0), 0.1);
    EXPECT_DOUBLE_EQ(c->at(1, 1), 0.2);
    EXPECT_DOUBLE_EQ(c->at(2, 2), 0.3);
    EXPECT_DOUBLE_EQ(c->at(0, 2), 0.01);
    EXPECT_DOUBLE_EQ(c->at(2, 1), 0.02);
    EXPECT_DOUBLE_EQ(c->at(1, 0), 0.0);
    EXPECT_FALSE(c->isZero());
  }
}

// A rank-deficient matrix (a sum of the parameters fixed, as a calibration's normalisation
// makes it) is semi-definite and passes; printed digits that leave a mirror pair a rounding
// apart pass too, and so does the matrix of 0, which is semi-definite.
TEST_F(ItemCovarianceFile, SemiDefiniteAndRoundedMatricesPass) {
  // Each row sums to 0. The leading minors are 1, 0.75 and 0, so the last step of a definiteness
  // check meets a zero, which has to pass where a negative value would not.
  const ItemCovariance singular =
      load({"1:1,3:1,3:2", "1,-0.5,-0.5", "-0.5,1,-0.5", "-0.5,-0.5,1"});
  EXPECT_DOUBLE_EQ(singular.at(1, 2), -0.5);
  const ItemCovariance rounded =
      load({"1:1,3:1,3:2", "0.1,0.0333333333333,0", "0.033333333333333,0.2,0", "0,0,0.3"});
  // The tolerance is 0: although the two printed entries differ slightly, the stored pair must be
  // exactly equal. The reader therefore has to settle on one value for both places.
  EXPECT_NEAR(rounded.at(0, 1), rounded.at(1, 0), 0.0);
  EXPECT_TRUE(load({"1:1,3:1,3:2", "0,0,0", "0,0,0", "0,0,0"}).isZero());
}

TEST_F(ItemCovarianceFile, FaultsNameTheFileTheLineAndTheFirstBadEntry) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> lines;
    const char* message;  // after " ***Error in file PATH"
  };
  // Lines count from the header as 1, so the row of the nth parameter is line n + 1. Faults of the
  // header are found without any rows of values, and those cases give none. In the correlation
  // case, 1 - 1.01 * 1.01 = -0.0201 is left for 3:2 once 3:1 is accounted for, so that row is
  // named.
  const Case cases[] = {
      {"not a name",
       {"1:1,3:1,x"},
       ", line 1: the column name \"x\" does not name a parameter as item:step"},
      {"no such step",
       {"1:1,3:1,3:3"},
       ", line 1: the column 3:3 is no step parameter of an item in use in the item file"},
      {"item not in use",
       {"1:1,2:1,3:1,3:2"},
       ", line 1: the column 2:1 is no step parameter of an item in use in the item file"},
      {"named twice", {"1:1,3:1,1:1"}, ", line 1: the parameter 1:1 is named twice"},
      {"lacking one",
       {"1:1,3:2"},
       ", line 1: the step parameter 3:1 of the item file has no column"},
      {"short row",
       {"1:1,3:1,3:2", "1,0,0", "0,1"},
       ", line 3: the row of 3:1 holds 2 values instead of 3"},
      {"not a number",
       {"1:1,3:1,3:2", "1,0,0", "0,1,NA", "0,0,1"},
       ", line 3: the value \"NA\" of 3:1 and 3:2 is not a finite number"},
      {"infinite",
       {"1:1,3:1,3:2", "inf,0,0", "0,1,0", "0,0,1"},
       ", line 2: the value \"inf\" of 1:1 and 1:1 is not a finite number"},
      {"too few rows",
       {"1:1,3:1,3:2", "1,0,0", "0,1,0"},
       ": the header names 3 parameters and the file holds 2 rows of values"},
      {"too many rows",
       {"1:1,3:1,3:2", "1,0,0", "0,1,0", "0,0,1", "0,0,1"},
       ", line 5: more rows than the 3 parameters of the header"},
      {"wrong row name",
       {",1:1,3:1,3:2", "1:1,1,0,0", "3:2,0,1,0", "3:1,0,0,1"},
       ", line 3: the row of 3:1 is named \"3:2\""},
      {"asymmetric",
       {"1:1,3:1,3:2", "1,0,0.2", "0,1,0", "0.3,0,1"},
       ", line 4: the covariance of 3:2 and 1:1 differs from that of 1:1 and 3:2 (line 2): the "
       "matrix is not symmetric"},
      {"negative variance",
       {"1:1,3:1,3:2", "1,0,0", "0,-0.1,0", "0,0,1"},
       ", line 3: the matrix is not positive semi-definite: with the parameters up to 3:1 it has a "
       "direction of negative variance"},
      {"correlation above 1",
       {"1:1,3:1,3:2", "1,0,0", "0,1,1.01", "0,1.01,1"},
       ", line 4: the matrix is not positive semi-definite: with the parameters up to 3:2 it has a "
       "direction of negative variance"},
      {"empty", {""}, ": the file holds no header row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept apart from the comparison because failure() sets path_, which the expected text reads.
    // Within one expression the order of the two would not be fixed.
    const std::string message = failure(c.lines);
    EXPECT_EQ(message, " ***Error in file " + path_ + c.message);
  }
}

TEST_F(ItemCovarianceFile, RefusedUnderModelTwoAndWithoutAFile) {
  // The file holds a header and no rows, which would be a fault under model 1 too. The message
  // asked for is the one about the model, so that check has to come before the count of rows.
  const std::vector<std::string> model2 =
      errorLines([&] { readItemCovariance(write("cov.csv", {"1:1,3:1,3:2"}), threeItems(), 2); });
  ASSERT_FALSE(model2.empty());
  EXPECT_NE(model2.front().find("not yet available under model code 2"), std::string::npos);
  // This name is never written into the fresh folder, so opening the file fails.
  const std::vector<std::string> missing =
      errorLines([&] { readItemCovariance(folder_.at("none.csv"), threeItems(), 1); });
  ASSERT_FALSE(missing.empty());
  EXPECT_EQ(missing.front(),
            " ***Error: cannot open the item covariance file " + folder_.at("none.csv"));
}

}  // namespace
