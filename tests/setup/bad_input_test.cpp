// Regression tests of the setup readers on hostile input: each case is the smallest input
// that once made a reader accept something other than what the file says, or fail in some
// other way than by its " ***Error" message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "recordio/job_error.h"
#include "setup/booklet_file.h"
#include "setup/item_file.h"
#include "setup/job_definition.h"
#include "setup/record_layout.h"
#include "support/files.h"

namespace {

using catalogue_test::CatalogueFiles;
using catalogue_test::errorLines;
using catalogue_test::makeSettings;
using catalogue_test::plainItems;

class BadSetupInput : public CatalogueFiles {
 protected:
  // A job whose lines 6 to 11 are `names` (the four input files exist in the folder).
  std::string writeJob(const std::vector<std::string>& names) {
    for (const char* file : {"labels.txt", "items.txt", "booklets.txt", "data.txt"}) {
      write(file, {"x"});
    }
    std::vector<std::string> lines = {"1 2 1 1 0 1.0", "2", "0", "0 1", "1"};
    lines.insert(lines.end(), names.begin(), names.end());
    const std::string path = at("job.txt");
    support::writeLines(path, lines);
    return path;
  }

  std::string at(const std::string& name) const { return folder_.at(name); }
};

// A booklet line is read from its first 255 characters. Cut there, a line whose last number
// straddles column 255 gave another item with the same count (46 became 4) and was accepted.
TEST_F(BadSetupInput, BookletLineBeyond255CharactersIsRefused) {
  struct Case {
    const char* what;
    std::string line;
    std::vector<int16> items;  // empty: refused
  };
  const std::string gap(254 - 3, ' ');
  const Case cases[] = {
      {"number across column 255", "1 2" + gap + "46", {}},
      {"number after column 255", "1 2" + gap + " 46", {}},
      {"list ends at column 255", "1 2" + gap + "4", {1, 2, 4}},
      {"blanks after column 255", "1 2" + gap + "4" + std::string(30, ' '), {1, 2, 4}},
      {"comment runs on", "1 2 4 ;" + std::string(300, 'c'), {1, 2, 4}},
  };
  for (const Case& c : cases) {
    JobSettings settings = makeSettings(1, 50, {2});
    const std::string path = write("booklets.txt", {"3", c.line});
    settings.bookletFileName = path;
    if (c.items.empty()) {
      EXPECT_EQ(errorLines([&] { readBookletFile(settings, plainItems(50)); }),
                std::vector<std::string>{" ***Error in file " + path +
                                         ": for booklet 1: the item list is longer than 255 "
                                         "characters."})
          << c.what;
    } else {
      const BookletTable booklets = readBookletFile(settings, plainItems(50));
      std::vector<int16> expected{0};
      expected.insert(expected.end(), c.items.begin(), c.items.end());
      EXPECT_EQ(booklets.bookletItems[1], expected) << c.what;
    }
  }
}

// A file name is 255 characters; a longer one was cut silently, so that the report went to a
// file of another name (and an input name could have named another file).
TEST_F(BadSetupInput, FileNameBeyond255CharactersIsRefused) {
  const std::string longName = at(std::string(300 - at("").size(), 'r'));
  struct Case {
    int line;  // 6 to 11
    std::string name;
    bool refused;
  };
  const Case cases[] = {
      {11, longName, true},
      {6, at("labels.txt") + std::string(255, ' ') + "x", true},
      {11, at("report.txt") + std::string(300, ' '), false},          // trailing blanks are no name
      {10, "(I1,I1,I1)" + std::string(300, ' ') + "cut off", false},  // not a name
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = {at("labels.txt"), at("items.txt"), at("booklets.txt"),
                                      at("data.txt"),   "(I1,I1,I1)",    at("report.txt")};
    names[static_cast<size_t>(c.line - 6)] = c.name;
    const std::string job = writeJob(names);
    const std::vector<std::string> expected =
        c.refused ? std::vector<std::string>{" ***Error in file " + job + ", line " +
                                             std::to_string(c.line) +
                                             ": the file name is longer than 255 characters"}
                  : std::vector<std::string>{};
    std::vector<std::string> lines;
    try {
      readJobDefinition(job);
    } catch (const JobError& error) {
      lines = error.lines();
    }
    EXPECT_EQ(lines, expected) << c.line;
  }
}

// I0 writes a value but cannot read one: a record layout with I0 fields passed its trial and
// then stopped the run at the first data record with a message about the data.
TEST_F(BadSetupInput, RecordLayoutThatCannotBeDecodedFailsItsTrial) {
  struct Case {
    const char* format;
    const char* fault;  // null: usable
  };
  const Case cases[] = {
      {"(I0,I1,3I1)", "the booklet number"},
      {"(I1,I1,2I1,I0)", "response 3"},
      {"(I1,I1,3I1,I0)", nullptr},  // the I0 after the last field is never reached
      {"(I1,I1,3I1,$)", nullptr},
      {"(\"id\",I1,I1,3I1)", nullptr},  // a literal is skipped on input
  };
  for (const Case& c : cases) {
    std::string format = c.format;
    format.resize(fileNameLength, ' ');
    if (c.fault == nullptr) {
      EXPECT_NO_THROW(tryRecordLayout(format, 3)) << c.format;
    } else {
      EXPECT_EQ(
          errorLines([&] { tryRecordLayout(format, 3); }),
          (std::vector<std::string>{" ***Error in format specification",
                                    "    The descriptor I0 cannot read " + std::string(c.fault) +
                                        ": a field that is read needs a width of 1 or more"}))
          << c.format;
    }
  }
}

// A step parameter of several hundred logits made an exponential term infinite, and every
// expected score and Warm estimate of its booklets NaN, in a report that said the run had
// succeeded. A term that underflows to 0 computes well.
TEST_F(BadSetupInput, ParametersBeyondTheRangeOfDoublesAreRefused) {
  struct Case {
    const char* what;
    int modelCode;
    double scale;
    std::string record;  // item 1 of two items in one categorization
    bool refused;
  };
  const Case cases[] = {
      {"model 1, step -800", 1, 1.0, "1 1 1 1 -800 1", true},
      {"model 1, step -700", 1, 1.0, "1 1 1 1 -700 1", false},
      {"model 1, step 800", 1, 1.0, "1 1 1 1 800 1", false},
      {"model 1, weight 40, step -20", 1, 1.0, "1 1 1 40 -20 1", true},
      {"model 1, steps summing to -800", 1, 1.0, "1 1 2 1 -400 -400 1", true},
      {"model 1, not in use", 1, 1.0, "1 0 1 1 1", false},
      {"model 2, step -800, guessing", 2, 1.0, "1 1 1 1.0 0.2 -800 1", true},
      {"model 2, discrimination past the range", 2, 1e200, "1 1 1 1e200 0.0 0.5 1", true},
      {"model 2, step 0 with that discrimination", 2, 1e200, "1 1 1 1e200 0.0 0.0 1", true},
  };
  for (const Case& c : cases) {
    JobSettings settings = makeSettings(1, 2, {2}, c.modelCode);
    settings.discriminationScale = c.scale;
    const std::string second = c.modelCode == 1 ? "2 1 1 1 0.5 2" : "2 1 1 1.0 0.0 0.5 2";
    settings.itemFileName = write("items.txt", {c.record, second});
    if (c.refused) {
      EXPECT_EQ(errorLines([&] { readItemFile(settings); }),
                std::vector<std::string>{
                    " ***Error: item 1 has parameters too large in magnitude to compute with"})
          << c.what;
    } else {
      EXPECT_NO_THROW(readItemFile(settings)) << c.what;
    }
  }
}

}  // namespace
