// Tests of the scratch person records: round trips under both record forms, the record sizes,
// the clearing of the excluded-items list, and damaged or truncated files.
#include "datapass/person_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "recordio/job_error.h"

namespace {

// Builds a record whose scores and excluded items start at index 1, the numbering used by the
// records. The excluded list must hold no more than maxBookletLength items, since the copying loop
// does not check.
PersonRecord recordOf(int16 booklet, int16 group, double estimate, std::vector<int16> scores,
                      std::vector<int16> excluded, int maxBookletLength = 5) {
  PersonRecord record;
  record.resize(static_cast<int>(scores.size()), maxBookletLength);
  record.booklet = booklet;
  record.group = group;
  record.warmEstimate = estimate;
  for (size_t k = 0; k < scores.size(); ++k) record.categoryScores[k + 1] = scores[k];
  record.excludedCount = static_cast<int16>(excluded.size());
  for (size_t i = 0; i < excluded.size(); ++i) record.excludedItems[i + 1] = excluded[i];
  return record;
}

// The first line of the JobError that `action` throws (empty when it throws nothing).
template <class Action>
std::string errorOf(Action action) {
  try {
    action();
  } catch (const JobError& error) {
    // A JobError without lines gives "(no line)", so that it is not mistaken for an action that
    // threw nothing. Exceptions of other types are not caught here and fail the test.
    return error.lines().empty() ? "(no line)" : error.lines().front();
  }
  return "";
}

TEST(ScratchFileTest, RecordsComeBackFieldForFieldOnEveryPass) {
  // The values sit at the edges of what a record can hold: both int16 limits, a negative zero, an
  // infinity, a NaN, and excluded lists that are empty or fill all five places.
  const std::vector<PersonRecord> records = {
      recordOf(1, 2, 1.25, {3, 0, 4, 1}, {}),
      recordOf(3, 1, -0.0, {-32768, 32767, 0, 2}, {7, 2, 9}),  // list kept in booklet order
      recordOf(2, 2, std::numeric_limits<double>::infinity(), {0, 0, 0, 0}, {}),
      recordOf(32767, 1, -2.5e-300, {1, 1, 1, 1}, {4, 5, 6, 7, 8}),
      recordOf(1, 1, std::numeric_limits<double>::quiet_NaN(), {5, 5, 5, 5}, {1}),
  };
  for (const int16 modelCode : {int16{1}, int16{2}}) {
    SCOPED_TRACE("model " + std::to_string(modelCode));
    ScratchFile file;
    for (const PersonRecord& record : records) file.writePersonRecord(record, modelCode);
    PersonRecord read;
    read.resize(4, 5);
    // The second pass shows that rewinding after a full read gives the same records again, and
    // that reading does not use them up.
    for (int pass = 0; pass < 2; ++pass) {
      file.rewind();
      for (const PersonRecord& expected : records) {
        read.warmEstimate = 42;  // not stored under model 1: must stay as it was
        file.readPersonRecord(read, modelCode, 4);
        EXPECT_EQ(read.booklet, expected.booklet);
        EXPECT_EQ(read.group, expected.group);
        const double estimate = modelCode == 1 ? 42.0 : expected.warmEstimate;
        // The bits are compared because == would fail for the NaN, which is unequal to itself, and
        // would accept 0.0 for the stored -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.warmEstimate),
                  std::bit_cast<std::uint64_t>(estimate));
        EXPECT_EQ(read.categoryScores, expected.categoryScores);
        EXPECT_EQ(read.excludedCount, expected.excludedCount);
        EXPECT_EQ(read.excludedItems, expected.excludedItems);  // zeros beyond the count
      }
    }
    // All records have been taken by now, so one more read must throw instead of returning the
    // last record again.
    EXPECT_NE(errorOf([&] { file.readPersonRecord(read, modelCode, 4); }), "");
  }
}

TEST(ScratchFileTest, RecordSizes) {
  struct Case {
    int16 modelCode;
    int categories;
    std::vector<int16> excluded;
    int64 bytes;
  };
  // A record takes 2 bytes each for booklet, group and excluded count, 2 for each score and each
  // excluded item, and 8 for the estimate if it is stored. With model 2, six scores and three
  // excluded items that is 2 + 2 + 8 + 12 + 2 + 6 = 32; model 1 with six scores and no excluded
  // items gives 2 + 2 + 12 + 2 = 18.
  const std::vector<Case> cases = {
      {1, 6, {}, 18},  {2, 6, {}, 26}, {2, 6, {3, 1, 2}, 32},
      {1, 2, {4}, 12}, {3, 2, {}, 18},  // every model code other than 1 stores the estimate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.modelCode) + "/" + std::to_string(c.categories) + "/" +
                 std::to_string(c.excluded.size()));
    ScratchFile file;
    file.writePersonRecord(recordOf(1, 1, 0.5, std::vector<int16>(c.categories, 2), c.excluded),
                           c.modelCode);
    EXPECT_EQ(file.bytePosition(), c.bytes);
    file.writePersonRecord(recordOf(2, 1, 0.5, std::vector<int16>(c.categories, 2), c.excluded),
                           c.modelCode);
    EXPECT_EQ(file.bytePosition(), 2 * c.bytes);  // nothing between records
  }
}

TEST(ScratchFileTest, EmptyFileReadsNoRecord) {
  ScratchFile file;
  file.rewind();
  EXPECT_EQ(file.bytePosition(), 0);
  PersonRecord read;
  read.resize(2, 1);
  EXPECT_EQ(errorOf([&] { file.readPersonRecord(read, 1, 2); }),
            " ***Error while reading the scratch file of person records: unexpected end of file");
}

TEST(ScratchFileTest, ReadingClearsTheExcludedItemsBeyondTheCount) {
  ScratchFile file;
  // The lists have three, no and one item, so a later, shorter list would show any item left
  // behind by the one before it.
  file.writePersonRecord(recordOf(1, 1, 0, {1, 2}, {4, 2, 3}), 2);
  file.writePersonRecord(recordOf(1, 1, 0, {1, 2}, {}), 2);
  file.writePersonRecord(recordOf(1, 1, 0, {1, 2}, {5}), 2);
  file.rewind();

  PersonRecord read;
  read.resize(2, 5);
  read.excludedItems = {9, 9, 9, 9, 9, 9};  // left over from somewhere else
  file.readPersonRecord(read, 2, 2);
  // Entry 0 was 9 before the read and must be cleared as well, although no item is kept there.
  EXPECT_EQ(read.excludedItems, (std::vector<int16>{0, 4, 2, 3, 0, 0}));
  file.readPersonRecord(read, 2, 2);
  EXPECT_EQ(read.excludedCount, 0);
  EXPECT_EQ(read.excludedItems, (std::vector<int16>{0, 0, 0, 0, 0, 0}));
  file.readPersonRecord(read, 2, 2);
  EXPECT_EQ(read.excludedItems, (std::vector<int16>{0, 5, 0, 0, 0, 0}));
}

TEST(ScratchFileTest, DamagedOrTruncatedFilesEndTheRun) {
  // Each case writes records in one form and reads them in another, which is what a damaged
  // or cut-off file looks like to the reader.
  const std::string end =
      " ***Error while reading the scratch file of person records: unexpected end of file";
  const std::string damaged =
      " ***Error while reading the scratch file of person records: damaged record";
  struct Case {
    std::string name;
    int16 writtenModel;
    std::vector<int16> writtenScores;
    std::vector<int16> writtenExcluded;
    int16 readModel;
    int16 readCategories;
    std::string error;
  };
  // The errors follow from the sizes. Six scores under model 1 make 18 bytes, but ten scores would
  // run to byte 24. Without scores the record has 6 bytes, while an estimate would fill bytes 5 to
  // 12. Reading {1, 5} as one score makes the 5 the excluded count, which asks for 10 bytes where
  // only the 2 of the real count are left. In the same way -3 lands in the count, which cannot be
  // negative.
  const std::vector<Case> cases = {
      {"record ends inside the scores", 1, {1, 2, 3, 4, 5, 6}, {}, 1, 10, end},
      {"record ends inside the estimate", 1, {}, {}, 2, 0, end},
      {"excluded list longer than the rest of the file", 1, {1, 5}, {}, 1, 1, end},
      {"negative excluded count", 1, {1, -3}, {}, 1, 1, damaged},
      {"well-formed record read in its own form", 2, {1, 2}, {3, 4}, 2, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file;
    file.writePersonRecord(recordOf(1, 1, 0.25, c.writtenScores, c.writtenExcluded),
                           c.writtenModel);
    file.rewind();
    PersonRecord read;
    read.resize(c.readCategories, 5);
    EXPECT_EQ(errorOf([&] { file.readPersonRecord(read, c.readModel, c.readCategories); }),
              c.error);
  }
}

TEST(ScratchFileTest, ReaderGrowsAnUnsizedRecord) {
  ScratchFile file;
  file.writePersonRecord(recordOf(1, 2, 0, {7, 8, 9}, {3, 1}), 1);
  file.rewind();
  // The reader gives the lists just the entries it needs: three scores and two excluded items,
  // each list with its entry 0. Unlike in a record sized for a longer booklet, no zeros follow the
  // last excluded item.
  PersonRecord read;  // never sized
  file.readPersonRecord(read, 1, 3);
  EXPECT_EQ(read.categoryScores, (std::vector<int16>{0, 7, 8, 9}));
  EXPECT_EQ(read.excludedItems, (std::vector<int16>{0, 3, 1}));
}

TEST(ScratchFileTest, InconsistentRecordOrClosedFileIsRefused) {
  ScratchFile file;
  // The list is sized for a booklet of two items, so a count of 3 would reach past its end.
  PersonRecord record = recordOf(1, 1, 0, {1, 2}, {3, 4}, 2);
  record.excludedCount = 3;  // more than the list holds
  EXPECT_EQ(errorOf([&] { file.writePersonRecord(record, 2); }),
            " ***Error while writing the scratch file of person records");
  record.excludedCount = -1;
  EXPECT_NE(errorOf([&] { file.writePersonRecord(record, 2); }), "");
  EXPECT_EQ(file.bytePosition(), 0);  // nothing half-written

  file.close();
  // The count is made valid again so that the refusal to write can only come from the closed file.
  record.excludedCount = 0;
  const std::string closed = " ***Error: the scratch file of person records is closed";
  EXPECT_EQ(errorOf([&] { file.writePersonRecord(record, 2); }), closed);
  EXPECT_EQ(errorOf([&] { file.readPersonRecord(record, 2, 2); }), closed);
  EXPECT_EQ(errorOf([&] { file.rewind(); }), closed);
}

TEST(ScratchFileTest, ManyRecordsComeBackAcrossTheReadingBlocks) {
  // Some megabytes of records of varying length, so that records straddle the blocks the
  // reader takes from the file; the position counts the bytes taken, and a record written
  // after some reading lands where the reader stands.
  ScratchFile file;
  // A record here takes 20 to 26 bytes, depending on its 0 to 3 excluded items; at 23 on average
  // the file comes to 3450000 bytes.
  constexpr int count = 150000;
  // Each record follows from its number alone, so the expected one can be rebuilt while reading
  // and need not be kept. The remainders keep the values within int16. Record 7, for example,
  // excludes items 7, 8 and 9.
  const auto recordNumber = [](int n) {
    std::vector<int16> excluded;
    for (int e = 0; e < n % 4; ++e) excluded.push_back(static_cast<int16>(n % 97 + e));
    return recordOf(static_cast<int16>(n % 30000), static_cast<int16>(n % 7), n * 0.5,
                    {static_cast<int16>(n % 101), static_cast<int16>(n % 13), 3}, excluded);
  };
  for (int n = 0; n < count; ++n) file.writePersonRecord(recordNumber(n), 2);
  const int64 size = file.bytePosition();
  for (int pass = 0; pass < 2; ++pass) {
    file.rewind();
    PersonRecord read;
    read.resize(3, 5);
    int64 position = 0;
    for (int n = 0; n < count; ++n) {
      file.readPersonRecord(read, 2, 3);
      const PersonRecord want = recordNumber(n);
      // ASSERT ends the test at the first difference; once the reader is out of step, nearly all
      // later records would fail too.
      ASSERT_EQ(read.booklet, want.booklet) << n;
      ASSERT_EQ(read.group, want.group) << n;
      ASSERT_EQ(read.warmEstimate, want.warmEstimate) << n;
      ASSERT_EQ(read.categoryScores, want.categoryScores) << n;
      ASSERT_EQ(read.excludedItems, want.excludedItems) << n;
      position += 2 + 2 + 8 + 3 * 2 + 2 + 2 * (n % 4);
      // The position is a running sum of record sizes, so a lasting miscount still shows at the
      // next of these sampled comparisons or at the check against the file size after the loop.
      if (n % 9973 == 0) {
        ASSERT_EQ(file.bytePosition(), position) << n;
      }
    }
    EXPECT_EQ(file.bytePosition(), size);
    EXPECT_NE(errorOf([&] { file.readPersonRecord(read, 2, 3); }), "");
  }
  file.rewind();
  PersonRecord read;
  read.resize(3, 5);
  file.readPersonRecord(read, 2, 3);
  // The reader stands at byte 20, right after record 0, so this record goes where record 1 was. It
  // takes 26 bytes against the 22 of record 1, so older records behind it need not line up, and
  // the test reads no further than this one.
  file.writePersonRecord(recordNumber(7), 2);
  file.rewind();
  file.readPersonRecord(read, 2, 3);
  file.readPersonRecord(read, 2, 3);
  EXPECT_EQ(read.booklet, recordNumber(7).booklet);
  EXPECT_EQ(read.excludedItems, recordNumber(7).excludedItems);
}

}  // namespace

namespace {

// With the items' scores kept, a record ends with their count and the scores, one byte each up
// to 255 and 16 bits beyond; they come back as written beside the excluded items.
TEST(ScratchFileTest, ItemScoresComeBackInTheirWidth) {
  struct Case {
    int16 largestItemScore;
    std::vector<int16> scores;
    int64 bytes;  // of a model-1 record of two categories and one excluded item
  };
  const std::vector<Case> cases = {
      {1, {1, 0, 1}, 12 + 2 + 3},
      {255, {255, 0, 17, 3}, 12 + 2 + 4},
      {256, {256, 0, 1000}, 12 + 2 + 6},
      {3, {}, 12 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.largestItemScore));
    ScratchFile file;
    file.keepItemScores(c.largestItemScore);
    PersonRecord record = recordOf(1, 2, 0.0, {3, 4}, {2});
    record.itemCount = static_cast<int16>(c.scores.size());
    for (size_t i = 0; i < c.scores.size(); ++i) record.itemScores[i + 1] = c.scores[i];
    file.writePersonRecord(record, 1);
    EXPECT_EQ(file.bytePosition(), c.bytes);
    file.writePersonRecord(recordOf(2, 1, 0.0, {1, 1}, {}), 1);  // no items kept in this one
    file.rewind();
    PersonRecord read;
    read.resize(2, 5);
    file.readPersonRecord(read, 1, 2);
    EXPECT_EQ(read.excludedCount, 1);
    EXPECT_EQ(read.excludedItems[1], 2);
    ASSERT_EQ(read.itemCount, static_cast<int16>(c.scores.size()));
    for (size_t i = 0; i < c.scores.size(); ++i) EXPECT_EQ(read.itemScores[i + 1], c.scores[i]);
    file.readPersonRecord(read, 1, 2);
    EXPECT_EQ(read.booklet, 2);
    EXPECT_EQ(read.itemCount, 0);
  }
}

TEST(ScratchFileTest, ItemScoresThatDoNotFitAreRefused) {
  const std::string refused = " ***Error while writing the scratch file of person records";
  ScratchFile file;
  file.keepItemScores(200);
  PersonRecord record = recordOf(1, 1, 0.0, {1, 1}, {});
  record.itemCount = 1;
  record.itemScores[1] = 256;  // beyond one byte
  EXPECT_EQ(errorOf([&] { file.writePersonRecord(record, 1); }), refused);
  record.itemCount = 6;  // more than the record holds
  record.itemScores[1] = 1;
  EXPECT_EQ(errorOf([&] { file.writePersonRecord(record, 1); }), refused);
  EXPECT_EQ(file.bytePosition(), 0);
  record.itemCount = 1;
  file.writePersonRecord(record, 1);
  // Records of both forms in one file could not be read back.
  EXPECT_EQ(errorOf([&] { file.keepItemScores(2); }), refused);
}

}  // namespace
