// Tests of the label file reader.
#include "setup/label_file.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace {

using catalogue_test::CatalogueFiles;
using catalogue_test::errorLines;
using catalogue_test::makeSettings;

// The tests take write and folder_ from the base class.
class LabelFile : public CatalogueFiles {};

// Two groups and categorizations of 2 and 3 categories: nine lines, placed by position.
TEST_F(LabelFile, PlacesEveryLabelByItsPosition) {
  // The file lists the groups first, then for each categorization its own label followed by those
  // of its categories: 2 + (1 + 2) + (1 + 3) = 9 lines. The tenth line shows that text after the
  // last label is accepted.
  JobSettings settings = makeSettings(1, 1, {2, 3});
  settings.groupCount = 2;
  settings.labelFileName = write("labels.txt", {
                                                   "female",
                                                   "male and more than sixteen",
                                                   "Domains in 2",
                                                   "  indented",
                                                   "",
                                                   "Domains in 3",
                                                   "first",
                                                   "second",
                                                   "third",
                                                   "not read",
                                               });
  const LabelTable labels = readLabelFile(settings);

  // Labels start at index 1 and are 16 characters long: here the 6 of the word and 10 blanks.
  EXPECT_EQ(labels.groupLabels[1], "female          ");
  EXPECT_EQ(labels.groupLabels[2], "male and more th");  // cut after 16 characters
  EXPECT_EQ(labels.categorizationLabels[1], "Domains in 2    ");
  EXPECT_EQ(labels.categorizationLabels[2], "Domains in 3    ");
  EXPECT_EQ(labels.categoryLabels[1], "  indented      ");    // leading blanks kept
  EXPECT_EQ(labels.categoryLabels[2], std::string(16, ' '));  // a blank line, a blank label
  // The categories of both categorizations share one run: the first takes places 1 and 2, so the
  // second starts at 3.
  EXPECT_EQ(labels.categoryLabels[3], "first           ");
  EXPECT_EQ(labels.categoryLabels[5], "third           ");  // categoryOffset[2] + 3
}

// UTF-8 labels are cut at a character and padded by characters; other bytes one by one.
TEST_F(LabelFile, Utf8LabelsAreCutAndPaddedByCharacters) {
  JobSettings settings = makeSettings(1, 1, {2});
  settings.groupCount = 2;
  // The first label has 17 characters in 18 bytes, and its 16th character is the two-byte C3 BC,
  // which a cut after 16 bytes would split. A hex escape takes in every hex digit that follows it;
  // these end where they should because r is not one.
  settings.labelFileName = write("labels.txt", {
                                                   "Geschichte+Kult\xC3\xBCr",
                                                   "M\u00E4dchen",
                                                   "Geschichte+Kult\xFCr",
                                                   "\xE6\xAD\xB4\xE5\x8F\xB2",
                                                   "Kult\xFCr",
                                               });
  const LabelTable labels = readLabelFile(settings);
  EXPECT_EQ(labels.groupLabels[1], "Geschichte+Kult\xC3\xBC");
  EXPECT_EQ(labels.groupLabels[2], "M\u00E4dchen" + std::string(9, ' '));
  EXPECT_EQ(labels.categorizationLabels[1], "Geschichte+Kult\xFC");  // Latin-1: bytes
  // Two characters in six bytes get 14 blanks, so the label is 16 characters but 20 bytes long.
  EXPECT_EQ(labels.categoryLabels[1], "\xE6\xAD\xB4\xE5\x8F\xB2" + std::string(14, ' '));
  EXPECT_EQ(labels.categoryLabels[2], "Kult\xFCr" + std::string(10, ' '));
}

// One group, one categorization and its two categories need four lines; the file stops after
// three.
TEST_F(LabelFile, EndOfFileBeforeTheLastLabelNamesTheFile) {
  JobSettings settings = makeSettings(1, 1, {2});
  settings.groupCount = 1;
  const std::string path = write("short.txt", {"group", "categorization", "first"});
  settings.labelFileName = path;
  const auto lines = errorLines([&] { readLabelFile(settings); });
  ASSERT_FALSE(lines.empty());
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the wording open.
  EXPECT_EQ(lines[0].rfind(" ***Error", 0), 0u);
  EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
}

TEST_F(LabelFile, UnopenableFileNamesIt) {
  JobSettings settings = makeSettings(1, 1, {2});
  settings.labelFileName = folder_.path().string();  // a folder, not a file
  const auto lines = errorLines([&] { readLabelFile(settings); });
  // Stops the test here on any other count, so that the index below is valid.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], " ***Error: cannot open file " + folder_.path().string());
}

}  // namespace
