// Tests of the data pass on a small job built in memory: the screening counts, the scores and
// excluded items of the person records, the responses picked by item number, the listing
// lines, the estimates handed over under model code 2, the failure list and the abort after the
// eleventh failure, and undecodable records.
#include "datapass/data_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datapass/run_summary.h"
#include "datapass/small_job.h"
#include "recordio/job_error.h"
#include "setup/record_layout.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using datapass_tests::Job;
using datapass_tests::makeJob;

// One person record as the tests expect it.
struct Person {
  int16 booklet;
  int16 group;
  std::vector<int16> scores;    // categoryScores 1..5
  std::vector<int16> excluded;  // excludedItems 1..excludedCount
  bool operator==(const Person&) const = default;
};

void PrintTo(const Person& p, std::ostream* out) {
  *out << "{booklet " << p.booklet << ", group " << p.group << ", scores "
       << testing::PrintToString(p.scores) << ", excluded " << testing::PrintToString(p.excluded)
       << "}";
}

struct Outcome {
  DataPassCounts counts;
  std::vector<Person> persons;
  std::vector<double> estimates;  // model 2
  std::vector<std::string> listing;
};

class DataPassTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.at(name); }

  std::string read(const std::string& name) const { return support::readFile(folder_ / name); }

  // Runs the pass over the lines (each ended with `lineEnd`) and reads the scratch file back.
  Outcome pass(Job& job, const std::vector<std::string>& lines, const char* lineEnd = "\n") {
    {
      std::ofstream out(folder_ / "data.dat", std::ios::binary);
      for (const std::string& line : lines) out << line << lineEnd;
    }
    job.settings.dataFileName = path("data.dat");
    job.settings.reportFileName = path("report.txt");
    DataFile data(maxRecordLength);
    data.open(job.settings.dataFileName);
    ScratchFile scratch;
    recordio::RecordingSink listing;
    Outcome outcome;
    outcome.counts =
        runDataPass(job.settings, job.items, job.booklets, job.layout, data, scratch, &listing);
    outcome.listing = listing.lines();
    outcome.persons = readBack(job, scratch, &outcome.estimates);
    return outcome;
  }

  // Every record of the scratch file, from its start.
  static std::vector<Person> readBack(const Job& job, ScratchFile& scratch,
                                      std::vector<double>* estimates) {
    const int64 size = scratch.bytePosition();
    scratch.rewind();
    std::vector<Person> persons;
    PersonRecord record;
    record.resize(job.settings.totalCategoryCount, job.booklets.maxBookletLength);
    while (scratch.bytePosition() < size) {
      scratch.readPersonRecord(record, job.settings.modelCode, job.settings.totalCategoryCount);
      persons.push_back(
          {record.booklet, record.group,
           std::vector<int16>(record.categoryScores.begin() + 1, record.categoryScores.end()),
           std::vector<int16>(record.excludedItems.begin() + 1,
                              record.excludedItems.begin() + 1 + record.excludedCount)});
      estimates->push_back(record.warmEstimate);
    }
    return persons;
  }

  support::TempFolder folder_{"data-pass"};
};

TEST_F(DataPassTest, ScreeningCountsEveryLineOnce) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int32 blank, bookletOut, groupOut, valid;
  };
  const Case cases[] = {
      {"blank lines only", {"", "      ", "", " "}, 4, 0, 0, 0},
      {"one character in column 1 is blank, even a letter", {"x", "1", "9     "}, 3, 0, 0, 0},
      {"a blank and then one character is decoded", {" 1", " 0"}, 0, 2, 0, 0},
      {"booklet 0 counts before a group out of range", {"000000", "0 1111", "30111"}, 0, 3, 0, 0},
      {"group out of range", {"101111", "13", "1 111"}, 0, 0, 3, 0},
      {"the responses of a record out of range are never read",
       {"00xxx", "31abc!", "10;;;;"},
       0,
       2,
       1,
       0},
      {"every kind", {"11111", "", "01111", "10111", "21111", "x", "22"}, 2, 1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = makeJob(1);
    const Outcome outcome = pass(job, c.lines);
    EXPECT_EQ(outcome.counts.totalRecordCount, static_cast<int32>(c.lines.size()));
    EXPECT_EQ(outcome.counts.bookletOutOfRangeCount, c.bookletOut);
    EXPECT_EQ(outcome.counts.groupOutOfRangeCount, c.groupOut);
    EXPECT_EQ(outcome.counts.validRecordCount, c.valid);
    EXPECT_EQ(outcome.counts.totalRecordCount, c.blank + outcome.counts.bookletOutOfRangeCount +
                                                   outcome.counts.groupOutOfRangeCount +
                                                   outcome.counts.validRecordCount);
    EXPECT_EQ(outcome.persons.size(), static_cast<size_t>(c.valid));
    EXPECT_TRUE(outcome.listing.empty());  // record layout code 0 lists nothing
  }
}

TEST_F(DataPassTest, ScoresAndExcludedItems) {
  struct Case {
    std::string name;
    int16 modelCode;
    std::vector<int16> exclusionCodes;
    std::string line;
    Person person;
  };
  const Case cases[] = {
      // item 1 adds 1 to (1,1) and (2,1); item 2 adds 2 x 3 to (1,2); item 3 2 to (1,1), (2,3)
      {"weighted scores", 1, {9}, "12121", {1, 2, {3, 6, 1, 0, 2}, {}}},
      {"unweighted under model 2", 2, {9}, "12121", {1, 2, {2, 2, 1, 0, 1}, {}}},
      {"response above maxScore scores 0", 1, {9}, "11171", {1, 1, {3, 0, 1, 0, 2}, {}}},
      {"exclusion code", 1, {9}, "11191", {1, 1, {3, 0, 1, 0, 2}, {2}}},
      {"all excluded", 1, {9}, "11999", {1, 1, {0, 0, 0, 0, 0}, {1, 2, 3}}},
      {"exclusion of an item not in use", 1, {9}, "219111", {2, 1, {3, 3, 1, 0, 2}, {4}}},
      {"an item not in use scores 0", 1, {9}, "211111", {2, 1, {3, 3, 1, 0, 2}, {}}},
      {"excluded items in booklet order", 1, {9}, "219991", {2, 1, {1, 0, 1, 0, 0}, {4, 3, 2}}},
      {"a code inside the score range", 1, {8, 1}, "11121", {1, 1, {0, 6, 0, 0, 0}, {1, 3}}},
      {"no exclusion codes", 1, {}, "11191", {1, 1, {3, 0, 1, 0, 2}, {}}},
      {"fields beyond the booklet's items are not read",
       1,
       {9},
       "11111x",
       {1, 1, {3, 3, 1, 0, 2}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = makeJob(c.modelCode, 0, 1, c.exclusionCodes);
    const Outcome outcome = pass(job, {c.line});
    ASSERT_EQ(outcome.persons.size(), 1u);
    EXPECT_EQ(outcome.persons[0], c.person);
  }
}

// With the items' scores kept, every record carries the response category of each item of its
// booklet in booklet order, after the range check, 0 where excluded; on one thread or several.
TEST_F(DataPassTest, ItemScoresInBookletOrder) {
  const std::vector<std::string> lines = {"12121",  "11171", "11191", "219111",
                                          "211111", "",      "31777"};
  const std::vector<std::vector<int16>> expected = {
      {1, 2, 1},     // items 1 2 3
      {1, 0, 1},     // item 2: 7 is above its maximum score
      {1, 0, 1},     // item 2 excluded
      {0, 1, 1, 1},  // items 4 3 2 1; item 4 excluded
      {0, 1, 1, 1},  // item 4 is not in use: its response scores 0
  };
  {
    std::ofstream out(folder_ / "data.dat", std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
  }
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Job job = makeJob(1);
    job.settings.dataFileName = path("data.dat");
    DataFile data(maxRecordLength);
    data.open(job.settings.dataFileName);
    ScratchFile scratch;
    scratch.keepItemScores(2);
    DataPassOptions options;
    options.threads = threads;
    options.blockLines = 2;
    runDataPass(job.settings, job.items, job.booklets, job.layout, data, scratch, nullptr, nullptr,
                options);
    scratch.rewind();
    PersonRecord record;
    record.resize(job.settings.totalCategoryCount, job.booklets.maxBookletLength);
    for (const std::vector<int16>& want : expected) {
      scratch.readPersonRecord(record, 1, job.settings.totalCategoryCount);
      EXPECT_EQ(std::vector<int16>(record.itemScores.begin() + 1,
                                   record.itemScores.begin() + 1 + record.itemCount),
                want);
    }
  }
}

// Per item, the responses that carried an exclusion code (items not in use too) and those out
// of range of an item in use; item 4 is not in use, so its responses score 0 uncounted.
TEST_F(DataPassTest, ExcludedAndOutOfRangeResponsesAreCountedPerItem) {
  Job job = makeJob(1);
  const Outcome outcome = pass(job, {
                                        "11171",   // item 2: 7 is above its maximum score 2
                                        "11191",   // item 2 excluded
                                        "215151",  // item 4: 5, not counted; item 2: 5
                                        "219929",  // items 4, 3 and 1 excluded
                                        "11221",   // item 1: 2 is above its maximum score 1
                                        "31777",   // booklet out of range: not looked at
                                    });
  EXPECT_EQ(outcome.counts.excludedResponses, (std::vector<int64>{0, 1, 1, 1, 1}));
  EXPECT_EQ(outcome.counts.outOfRangeResponses, (std::vector<int64>{0, 1, 2, 0, 0}));
  EXPECT_TRUE(outcome.counts.estimationFailures.empty());

  const Outcome clean = pass(job, {"11111", "12101"});
  EXPECT_EQ(clean.counts.excludedResponses, (std::vector<int64>{0, 0, 0, 0, 0}));
  EXPECT_EQ(clean.counts.outOfRangeResponses, (std::vector<int64>{0, 0, 0, 0, 0}));
}

// With the responses of all items in the record, booklet 2 takes them in its own order 4 3 2 1.
TEST_F(DataPassTest, ResponsesPickedByItemNumber) {
  for (const int16 layoutCode : {int16{1}, int16{-1}}) {
    Job job = makeJob(1, layoutCode);
    const Outcome outcome = pass(job, {"211290", "121111"});
    const std::vector<Person> expected = {
        {2, 1, {1, 6, 1, 0, 0}, {3}},  // item 1: 1, item 2: 2, item 3: 9, item 4: 0
        {1, 2, {3, 3, 1, 0, 2}, {}},   // item 4's field is not one of booklet 1's
    };
    EXPECT_EQ(outcome.persons, expected) << "layout code " << layoutCode;
  }
}

// Under record layout code -1 each record past the booklet and group checks is listed: its
// first 30 columns (only recordLength of them from the line), then its responses as read.
TEST_F(DataPassTest, ListingLines) {
  Job job = makeJob(1, -1, 2);  // four responses of two columns: record length 10
  const std::vector<std::string> lines = {
      "11 1 0 9 0",      // responses of items 1, 2, 3: 1 0 9
      "",                // blank: not listed
      "31 1 1 1 1",      // booklet out of range: not listed
      "1112 0 1 0tail",  // 12 as read, before it is replaced by 0; the tail is not kept
      "2212 1-1 3",      // booklet 2: items 4 3 2 1
  };
  const Outcome outcome = pass(job, lines, "\r\n");
  const std::string blanks20(20, ' ');
  const std::vector<std::string> expected = {
      "11 1 0 9 0" + blanks20 + "109",
      "1112 0 1 0" + blanks20 + "*01",
      "2212 1-1 3" + blanks20 + "3*1*",
  };
  EXPECT_EQ(outcome.listing, expected);
  ASSERT_EQ(outcome.persons.size(), 3u);
  EXPECT_EQ(outcome.persons[1], (Person{1, 1, {2, 0, 0, 0, 2}, {}}));
}

// The estimator gets the booklet's items in use that were not excluded, with out-of-range
// responses as 0. Items 1 and 3 are the logistic item with a = 1 and difficulty 0; item 2 is a
// partial credit item whose score distribution at 0 is symmetric about 1.
TEST_F(DataPassTest, EstimatesUnderModelTwo) {
  const double ln3 = std::log(3.0);
  struct Case {
    std::string name;
    std::string line;
    double estimate;
  };
  const Case cases[] = {
      {"one item answered right", "11199", ln3},
      {"one item answered wrong", "11099", -ln3},
      {"one right, one wrong", "11190", 0.0},
      {"item 4 is not in use and left out (it would fail the estimate)", "211991", ln3},
      {"all excluded: no estimate", "11999", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = makeJob(2);
    const Outcome outcome = pass(job, {c.line});
    ASSERT_EQ(outcome.estimates.size(), 1u);
    EXPECT_NEAR(outcome.estimates[0], c.estimate, 1e-6);
  }
  // A response above maxScore is estimated as a response of 0.
  Job job = makeJob(2);
  const Outcome outcome = pass(job, {"11179", "11109"});
  ASSERT_EQ(outcome.estimates.size(), 2u);
  EXPECT_NE(outcome.estimates[0], 0.0);
  EXPECT_EQ(outcome.estimates[0], outcome.estimates[1]);
}

// Under model code 2 a failed estimate names its person record (its number among the valid
// records, which blank lines and records out of range are not).
TEST_F(DataPassTest, NamesThePersonRecordOfAFailedEstimate) {
  Job job = makeJob(2);
  const Outcome outcome =
      pass(job, {"11199", "", "12190", "11999", "13111", "22121", "12999", "21011", "11090"});
  ASSERT_EQ(outcome.persons.size(), 7u);
  const std::vector<int32> failed = {3, 5};  // every response excluded
  std::vector<int32> named;
  for (const EstimationFailure& failure : outcome.counts.estimationFailures) {
    named.push_back(failure.personRecord);
  }
  EXPECT_EQ(named, failed);
}

// Records whose estimate fails (all responses excluded: status 2) are written all the same, up
// to ten of them; the eleventh ends the run with the diagnosis of the first ten in the report
// file. Record numbers are line numbers, blank lines counted, beyond 16 bits.
TEST_F(DataPassTest, TenFailuresAreAcceptedAndTheEleventhEndsTheRun) {
  std::vector<std::string> lines(70000, "");
  for (int i = 0; i < 10; ++i) lines.push_back(i % 2 == 0 ? "11999" : "12121");
  for (int i = 0; i < 5; ++i) lines.push_back("11999");
  // The first 70000 + 10 lines hold five failures; five more make ten.
  Job job = makeJob(2);
  const std::vector<std::string> ten(lines.begin(), lines.begin() + 70010 + 5);
  const Outcome outcome = pass(job, ten);
  EXPECT_EQ(outcome.counts.validRecordCount, 15);
  EXPECT_EQ(outcome.persons.size(), 15u);
  EXPECT_FALSE(fs::exists(folder_ / "report.txt"));
  // The ten failures of a pass that went on are returned with the counts, for the report.
  std::vector<int32> accepted;
  for (const EstimationFailure& failure : outcome.counts.estimationFailures) {
    accepted.push_back(failure.recordNumber);
    EXPECT_EQ(failure.status, 2);
  }
  EXPECT_EQ(accepted, (std::vector<int32>{70001, 70003, 70005, 70007, 70009, 70011, 70012, 70013,
                                          70014, 70015}));

  lines.push_back("21999");  // item 1 reads 0, the others are excluded: an estimate
  lines.push_back("11999");  // the eleventh failure
  lines.push_back("11111");  // never read
  try {
    pass(job, lines);
    FAIL() << "no abort";
  } catch (const TooManyEstimationFailures& error) {
    EXPECT_EQ(error.lines(),
              std::vector<std::string>{" More than 10 errors in computing Warm estimate"});
    std::vector<int32> records;
    for (const EstimationFailure& failure : error.failures()) {
      records.push_back(failure.recordNumber);
      EXPECT_EQ(failure.status, 2);
    }
    EXPECT_EQ(records, (std::vector<int32>{70001, 70003, 70005, 70007, 70009, 70011, 70012, 70013,
                                           70014, 70015}));
  }
  // The pass writes no report: the driver writes the diagnosis.
  EXPECT_FALSE(fs::exists(folder_ / "report.txt"));
}

TEST_F(DataPassTest, UndecodableRecordNamesFileAndLine) {
  struct Case {
    std::vector<std::string> lines;
    long line;
  };
  const Case cases[] = {
      {{"11111", "1x111"}, 2},      // the group
      {{"", "x1111"}, 2},           // the booklet
      {{"1111", " x"}, 2},          // a blank and one character is a record
      {{"11111", "", "121x1"}, 3},  // a response of a valid record
      {{"21111-"}, 1},              // a sign without digits
  };
  for (const Case& c : cases) {
    Job job = makeJob(1);
    try {
      pass(job, c.lines);
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.lines);
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(),
                std::vector<std::string>{" ***Error in file " + path("data.dat") + ", line " +
                                         std::to_string(c.line) +
                                         ": a field of the data record cannot be read as an "
                                         "integer"});
    }
  }
}

// Only the first recordLength columns of a line count, however long it is.
TEST_F(DataPassTest, LongLinesAreCutToTheRecordLength) {
  Job job = makeJob(1);
  const Outcome outcome =
      pass(job, {"12121" + std::string(5000, 'x'), std::string(4000, ' ') + "1", "11111"}, "\r\n");
  EXPECT_EQ(outcome.counts.totalRecordCount, 3);
  EXPECT_EQ(outcome.counts.validRecordCount, 2);
  ASSERT_EQ(outcome.persons.size(), 2u);
  EXPECT_EQ(outcome.persons[0], (Person{1, 2, {3, 6, 1, 0, 2}, {}}));
}

TEST(FailureDiagnosisTest, Lines) {
  recordio::RecordingSink sink;
  const EstimationFailure failures[] = {{3, 2}, {12345678, -4}, {123456789, 1}};
  EXPECT_TRUE(writeFailureDiagnosis(sink, failures));
  const std::vector<std::string> expected = {"",
                                             "Diagnosis of errors",
                                             " record     code",
                                             "       3       2",
                                             "12345678      -4",
                                             "123456789       1"};  // in full, the line longer
  EXPECT_EQ(sink.lines(), expected);
}

}  // namespace
