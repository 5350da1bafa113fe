// Tests of the per-person results: CSV fields and numbers, and whole rows of records with every
// kind of disposition, read in step with their record details in every categorization.
#include "outputs/person_csv_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "recordio/job_error.h"

namespace {

// Not-a-number compares unequal even to itself, so the tests pass it in and check the text written
// for it, "NaN", not the value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Quotes are called for by a comma, a quote, a carriage return or a line feed; blanks alone,
// leading or trailing, stay bare and untrimmed. A quote inside is doubled, so a field of one quote
// becomes four: two that enclose it and two for the character itself.
TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"  17 Smith   ", "  17 Smith   "},
      {"Smith, J", "\"Smith, J\""},
      {"the \"best\"", "\"the \"\"best\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\rlines", "\"two\rlines\""},
      {"two\nlines", "\"two\nlines\""},
  };
  for (const auto& [text, expected] : cases) {
    // The row starts with text of its own, which shows that the field is appended: the separator
    // comes from the caller and the earlier content must survive.
    std::string row = "x,";
    appendCsvField(row, text);
    EXPECT_EQ(row, "x," + expected) << text;
  }
}

TEST(CsvNumberTest, ShortestFormThatReadsBackAndNamedSpecialValues) {
  const std::pair<double, std::string> cases[] = {
      {0.0, "0"},         {-2.5, "-2.5"}, {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"},
      {1e-300, "1e-300"}, {nan, "NaN"},   {inf, "Inf"}, {-inf, "-Inf"},
  };
  for (const auto& [value, expected] : cases) {
    std::string row;
    appendCsvNumber(row, value);
    EXPECT_EQ(row, expected);
  }
  // These values are judged by reading the text back, not by a fixed spelling. The comparison is
  // exact, so one lost digit in the last place fails; 5e-324 is the smallest positive double,
  // where precision is thinnest.
  for (const double value : {0.5222301234567891, -1234.000000001, 6.02214076e23, 5e-324}) {
    std::string row;
    appendCsvNumber(row, value);
    double back = 0;
    std::from_chars(row.data(), row.data() + row.size(), back);
    EXPECT_EQ(back, value) << row;
  }
}

// Builds the stored details of one record. The leading columns are filled with blanks first
// because the copy adds no terminator and may be shorter than the array; a longer text is cut at
// the array's size.
RecordDetails details(int32 line, const std::string& text, bool estimated, int16 status,
                      double standardError) {
  RecordDetails d;
  d.lineNumber = line;
  d.leadingColumns.fill(' ');
  text.copy(d.leadingColumns.data(), std::min<size_t>(text.size(), d.leadingColumns.size()));
  d.estimated = estimated;
  d.status = status;
  d.standardError = standardError;
  return d;
}

// A job with categorizations of 3 and 2 categories (so three category columns) and two records,
// the second of which failed its estimate.
class PersonCsvWriterTest : public ::testing::Test {
 protected:
  // The records are added in the order of their record index: index 1 has line number 2 and index
  // 2 has line number 5. As the two numbers differ, a row that showed the index in place of the
  // line would fail.
  void SetUp() override {
    settings_.maxCategoryCount = 3;
    settings_.modelCode = 2;
    details_.add(details(2, "1 2 0101, \"Smith\"", true, 0, 0.75));
    details_.add(details(5, "2 1 9999", true, 2, 0.0));
  }

  // A record with every value filled in. Its spans look into the fixture's vectors, so the outcome
  // must not outlive the fixture.
  PersonOutcome inAnalyses() {
    PersonOutcome p;
    p.categorization = 1;
    p.recordIndex = 1;
    p.booklet = 1;
    p.group = 2;
    p.disposition = Disposition::InAnalyses;
    p.excludedCount = 1;
    p.ncat = 3;
    p.totalScore = 4;
    p.observed = observed_;
    p.expected = expected_;
    p.deviations = deviations_;
    p.classified = true;
    p.profileStatistic = 0.125;
    p.medianStatistic = nan;
    p.finalType = 7;
    p.trivial = true;
    p.hasWarmEstimate = true;
    p.warmEstimate = -1.0986122886681098;
    p.abilitySource = AbilityPoint::warmEstimate;
    p.abilityPoint = -1.1;
    return p;
  }

  // A record left out of the analyses: it has observed scores but no expected scores or
  // deviations, whose columns must then be empty. Its details hold status 2, which leaves the warm
  // estimate and the standard error empty although an estimate of 0.0 is handed over.
  PersonOutcome notApplicable() {
    PersonOutcome p;
    p.categorization = 2;
    p.recordIndex = 2;
    p.booklet = 2;
    p.group = 1;
    p.disposition = Disposition::NotApplicable;
    p.excludedCount = 4;
    p.ncat = 2;
    p.totalScore = 0;
    p.observed = std::span<const int16>(observed_).first(3);
    p.hasWarmEstimate = true;
    p.warmEstimate = 0.0;  // the stand-in of a record without estimate
    return p;
  }

  // Categories count from 1 and entry 0 never reaches a row. The values agree with each other: 2 +
  // 1 + 1 is the total score 4, the expected scores also add up to 4, and the first deviation is 2
  // - 1.5 = 0.5.
  const std::vector<int16> observed_ = {0, 2, 1, 1};
  const std::vector<double> expected_ = {0, 1.5, 1.25, 1.25};
  const std::vector<double> deviations_ = {0, 0.5, -0.25, -0.25};
  JobSettings settings_;
  RecordDetailsFile details_;
  std::ostringstream out_;
};

TEST_F(PersonCsvWriterTest, RowsHoldTheAnalysisValuesAndTheRecordDetails) {
  PersonCsvWriter writer(out_, "persons.csv", settings_, details_);
  writer.writeHeader();
  writer.onPerson(inAnalyses());
  PersonOutcome second = notApplicable();
  second.categorization = 1;
  writer.onPerson(second);
  // The next categorization reads the details again from the first record.
  PersonOutcome first = inAnalyses();
  first.categorization = 2;
  first.disposition = Disposition::ExtremeScore;
  // Empty spans give empty expected and deviation columns, while the observed scores and the warm
  // estimate with its standard error are still written.
  first.expected = {};
  first.deviations = {};
  first.classified = false;
  first.abilitySource = AbilityPoint::none;  // as the analysis tells of a record outside it
  writer.onPerson(first);
  writer.onPerson(notApplicable());

  const std::string header =
      "line,record_start,booklet,group,categorization,disposition,excluded_items,total_score,"
      "observed_1,expected_1,deviation_1,observed_2,expected_2,deviation_2,"
      "observed_3,expected_3,deviation_3,profile_statistic,median_statistic,profile_type,"
      "trivial,warm_estimate,standard_error,estimation_status,ability_point,"
      "ability_point_source,profile_p,profile_q\r\n";
  const std::string quotedRecord = "\"1 2 0101, \"\"Smith\"\"             \"";
  // Each row has the header's 28 fields whatever the record lacks. The second record has two
  // categories, so the three columns of category 3 are empty and the later fields keep their
  // places.
  const std::string expected =
      header + "2," + quotedRecord +
      ",1,2,1,in analyses,1,4,2,1.5,0.5,1,1.25,-0.25,1,1.25,-0.25,"
      "0.125,NaN,7,true,-1.0986122886681098,0.75,0,-1.1,warm estimate,,\r\n"
      "5,2 1 9999                      ,2,1,1,not applicable,4,0,2,,,1,,,,,,,,,,,,2,,,,\r\n"
      "2," +
      quotedRecord +
      ",1,2,2,extreme score,1,4,2,,,1,,,1,,,,,,,-1.0986122886681098,0.75,0,,,,\r\n"
      "5,2 1 9999                      ,2,1,2,not applicable,4,0,2,,,1,,,,,,,,,,,,2,,,,\r\n";
  EXPECT_EQ(out_.str(), expected);
}

TEST_F(PersonCsvWriterTest, TheAbilityPointSaysWhereTheExpectedScoresWereTaken) {
  struct Case {
    AbilityPoint source;
    double point;
    const char* fields;  // the last two
  };
  // The source decides the text, not the point: -6 is written both as a warm estimate and as a
  // bound. A group mixture has a name but no point, and without a source both fields are empty.
  const Case cases[] = {
      {AbilityPoint::warmEstimate, 0.35, "0.35,warm estimate"},
      {AbilityPoint::warmEstimate, -6.0, "-6,warm estimate"},
      {AbilityPoint::expectedScore, 1.25, "1.25,expected total score"},
      {AbilityPoint::expectedScoreBound, -6.0, "-6,bound of the expected total score"},
      {AbilityPoint::abilityZero, 0.0, "0,ability zero"},
      {AbilityPoint::groupMixture, 0.0, ",group mixture"},
      {AbilityPoint::none, 0.0, ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    out_.str("");
    // Every case hands over record 1, so each needs a new writer, which starts again at the first
    // record's details.
    PersonCsvWriter writer(out_, "persons.csv", settings_, details_);
    PersonOutcome p = inAnalyses();
    p.abilitySource = c.source;
    p.abilityPoint = c.point;
    writer.onPerson(p);
    EXPECT_TRUE(out_.str().ends_with(",0.75,0," + std::string(c.fields) + ",,\r\n")) << out_.str();
  }
}

TEST_F(PersonCsvWriterTest, ModelCodeOneHasNoEstimateColumns) {
  // The model code is set before the writer is made. The details still hold a standard error of
  // 0.75, yet the row must go straight from the trivial flag to the two empty p and q fields.
  settings_.modelCode = 1;
  PersonCsvWriter writer(out_, "persons.csv", settings_, details_);
  writer.writeHeader();
  PersonOutcome p = inAnalyses();
  p.hasWarmEstimate = false;
  writer.onPerson(p);
  const std::string text = out_.str();
  EXPECT_TRUE(text.starts_with("line,record_start,"));
  EXPECT_NE(text.find(",trivial,profile_p,profile_q\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with(",0.125,NaN,7,true,,\r\n")) << text;
}

// The q-values need every p-value of the categorization: its rows are held until its end, in
// their order, those without a p-value among them, and then written with their q-values.
TEST_F(PersonCsvWriterTest, RowsWithPValuesWaitForTheirQValues) {
  settings_.modelCode = 1;
  details_.add(details(7, "3", true, 0, 0.0));
  details_.add(details(8, "4", true, 0, 0.0));
  details_.add(details(9, "5", true, 0, 0.0));
  PersonCsvWriter writer(out_, "persons.csv", settings_, details_);
  // In ascending order the p-values give 0.03 * 3 / 1 = 0.09, 0.04 * 3 / 2 = 0.06 and 0.2 * 3 / 3
  // = 0.2. A q-value may not exceed that of a larger p-value, so 0.09 drops to 0.06. Counting the
  // NaN as a fourth test would change them all.
  struct Person {
    bool hasP;
    double p;
    const char* fields;  // profile_p and profile_q
  };
  // Benjamini-Hochberg over the three p-values that are numbers: 0.03 and 0.04 both 0.06.
  const Person persons[] = {
      {true, 0.04, "0.04,0.06"}, {false, 0.0, ","},      {true, 0.03, "0.03,0.06"},
      {true, 0.2, "0.2,0.2"},    {true, nan, "NaN,NaN"},
  };
  // Record 2 has no p-value and comes after one that has, so it must wait too; written at once, it
  // would overtake record 1.
  for (int r = 1; r <= 5; ++r) {
    PersonOutcome p = r == 2 ? notApplicable() : inAnalyses();
    p.categorization = 1;
    p.recordIndex = r;
    p.hasWarmEstimate = false;
    p.hasProfileP = persons[r - 1].hasP;
    p.profileP = persons[r - 1].p;
    writer.onPerson(p);
  }
  EXPECT_EQ(out_.str(), "");
  // The end of the categorization releases the held rows; the outcome's own content plays no part
  // here, so a default one will do.
  writer.onCategorization(CategorizationOutcome{});
  const std::string text = out_.str();
  size_t at = 0;
  // Walks the rows in step with the persons, which checks order and fields together; the 2 skips
  // the line end.
  for (const Person& person : persons) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_TRUE(text.substr(at, end - at).ends_with(person.fields)) << text.substr(at, end - at);
    at = end + 2;
  }
  // No text may be left after the fifth row, so no row was written twice.
  EXPECT_EQ(at, text.size());

  // A categorization whose first rows have no p-value writes them at once.
  PersonOutcome first = notApplicable();
  // A new categorization starts again at record 1. This row must appear without a further call to
  // onCategorization.
  first.recordIndex = 1;
  writer.onPerson(first);
  EXPECT_TRUE(out_.str().ends_with(",,\r\n"));
  EXPECT_GT(out_.str().size(), text.size());
}

TEST_F(PersonCsvWriterTest, DetailsOutOfStepOrMissingAreErrors) {
  PersonCsvWriter writer(out_, "persons.csv", settings_, details_);
  // A writer expects record 1 first; a skipped record has to stop the run, or a row would carry
  // another record's details.
  PersonOutcome skipping = notApplicable();  // record 2 before record 1
  EXPECT_THROW(writer.onPerson(skipping), JobError);

  PersonCsvWriter again(out_, "persons.csv", settings_, details_);
  PersonOutcome p = inAnalyses();
  again.onPerson(p);
  p.recordIndex = 2;
  again.onPerson(p);
  p.recordIndex = 3;  // the details file holds two records only
  EXPECT_THROW(again.onPerson(p), JobError);
}

TEST_F(PersonCsvWriterTest, AFailedWriteNamesTheFile) {
  PersonCsvWriter writer(out_, "out/persons.csv", settings_, details_);
  // With the bad bit set, every insertion into the stream fails, which stands for a full or lost
  // disk without needing a real file.
  out_.setstate(std::ios::badbit);
  try {
    writer.writeHeader();
    // Reached only if writeHeader returns normally; without it the test would pass when no error
    // is thrown.
    ADD_FAILURE() << "no error";
  } catch (const JobError& error) {
    EXPECT_EQ(error.lines().front(),
              " ***Error while writing the file of per-person results out/persons.csv");
  }
}

}  // namespace
