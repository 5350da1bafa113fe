// Tests of the data pass on several threads against the pass on one: for any number of threads
// and any block size the same person records, listing lines, record details and counts, and
// the same error at the same line, with the same records written before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datapass/data_pass.h"
#include "datapass/small_job.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "support/temp_folder.h"

namespace {

using datapass_tests::Job;
using datapass_tests::makeJob;

// The details of every record, as the per-person results get them.
class RecordingDetails : public RecordDetailsSink {
 public:
  void add(const RecordDetails& details) override {
    std::ostringstream line;
    line << details.lineNumber << " [" << details.leadingText() << "] " << details.estimated << ' '
         << details.status << ' ' << std::hexfloat << details.standardError;
    lines.push_back(line.str());
  }
  std::vector<std::string> lines;
};

// A listing that fails at its line `failAt` (1-based), as a full disk would.
class FailingListing : public recordio::RecordingSink {
 public:
  explicit FailingListing(size_t failAt) : failAt_(failAt) {}
  bool endLine() override { return lines().size() + 1 < failAt_ && RecordingSink::endLine(); }

 private:
  size_t failAt_;
};

// Everything one pass left: what it returned or threw, and what it wrote before.
struct PassResult {
  std::vector<std::string> counts;   // the counts as text, or the error's lines
  std::vector<int32> failures;       // the failed estimates returned or thrown
  std::vector<std::string> scratch;  // the records of the scratch file
  std::vector<std::string> listing;
  std::vector<std::string> details;
  bool operator==(const PassResult&) const = default;
};

void PrintTo(const PassResult& r, std::ostream* out) {
  *out << testing::PrintToString(r.counts) << " failures " << testing::PrintToString(r.failures)
       << ", scratch " << testing::PrintToString(r.scratch) << ", listing "
       << testing::PrintToString(r.listing) << ", details " << testing::PrintToString(r.details);
}

std::vector<std::string> countLines(const DataPassCounts& c) {
  return {"total " + std::to_string(c.totalRecordCount),
          "booklet out " + std::to_string(c.bookletOutOfRangeCount),
          "group out " + std::to_string(c.groupOutOfRangeCount),
          "valid " + std::to_string(c.validRecordCount),
          "excluded " + testing::PrintToString(c.excludedResponses),
          "out of range " + testing::PrintToString(c.outOfRangeResponses)};
}

class DataPassThreadsTest : public ::testing::Test {
 protected:
  void writeData(const std::vector<std::string>& lines) {
    std::ofstream out(folder_ / "data.dat", std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
  }

  // One pass over data.dat; the listing fails at its line `listingFailsAt` (0: never).
  PassResult pass(const Job& job, const DataPassOptions& options, size_t listingFailsAt = 0) {
    DataFile data(maxRecordLength);
    data.open((folder_ / "data.dat").string());
    ScratchFile scratch;
    FailingListing listing(listingFailsAt == 0 ? SIZE_MAX : listingFailsAt);
    RecordingDetails details;
    PassResult result;
    try {
      const DataPassCounts counts = runDataPass(job.settings, job.items, job.booklets, job.layout,
                                                data, scratch, &listing, &details, options);
      result.counts = countLines(counts);
      for (const EstimationFailure& f : counts.estimationFailures) {
        result.failures.push_back(f.recordNumber);
      }
    } catch (const TooManyEstimationFailures& error) {
      result.counts = error.lines();
      result.counts.push_back("too many failed estimates");
      for (const EstimationFailure& f : error.failures()) result.failures.push_back(f.recordNumber);
    } catch (const JobError& error) {
      result.counts = error.lines();
    }
    result.scratch = scratchRecords(job, scratch);
    result.listing = listing.lines();
    result.details = details.lines;
    return result;
  }

  // Every record of the scratch file as a line, the estimate to the last bit.
  static std::vector<std::string> scratchRecords(const Job& job, ScratchFile& scratch) {
    const int64 size = scratch.bytePosition();
    scratch.rewind();
    std::vector<std::string> records;
    PersonRecord record;
    record.resize(job.settings.totalCategoryCount, job.booklets.maxBookletLength);
    while (scratch.bytePosition() < size) {
      scratch.readPersonRecord(record, job.settings.modelCode, job.settings.totalCategoryCount);
      std::ostringstream line;
      line << record.booklet << ' ' << record.group << ' ' << std::hexfloat << record.warmEstimate
           << " scores";
      for (size_t k = 1; k < record.categoryScores.size(); ++k) {
        line << ' ' << record.categoryScores[k];
      }
      line << " excluded";
      for (int e = 1; e <= record.excludedCount; ++e) {
        line << ' ' << record.excludedItems[static_cast<size_t>(e)];
      }
      records.push_back(line.str());
    }
    return records;
  }

  support::TempFolder folder_{"data-pass-threads"};
};

// Every choice of threads and block size tried against the pass on one thread; 97 lines are
// divided by none of the block sizes.
const int threadCounts[] = {2, 3, 8};
const int blockSizes[] = {1, 4, 10, 512};

// Lines of every kind, for both booklets (booklet 1 reads three responses, booklet 2 four):
// blank, booklet and group out of range, exclusions, responses out of range, and one record
// whose estimate fails under model 2 (all its items excluded).
std::vector<std::string> mixedLines(int count) {
  const std::vector<std::string> kinds = {"111111", "",        "121210", "011111",  "131111",
                                          "111910", "1117100", "219929", "2151510", " ",
                                          "221100", "119999",  "2222229"};
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(kinds[static_cast<size_t>(i) % kinds.size()]);
  return lines;
}

TEST_F(DataPassThreadsTest, SameOutcomeOnAnyThreadsAndBlockSize) {
  struct Case {
    std::string name;
    int16 modelCode;
    int16 layoutCode;
  };
  const Case cases[] = {
      {"model 1, responses in booklet order", 1, 0},
      {"model 2 with failed estimates", 2, 0},
      {"model 1, responses by item number, listed", 1, -1},
      {"model 2, responses by item number", 2, 1},
  };
  writeData(mixedLines(97));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Job job = makeJob(c.modelCode, c.layoutCode);
    const PassResult serial = pass(job, {});
    ASSERT_EQ(serial.counts.size(), 6u) << serial.counts.front();
    ASSERT_FALSE(serial.scratch.empty());
    EXPECT_EQ(serial.listing.empty(), c.layoutCode != -1);
    EXPECT_EQ(serial.failures.size(), c.modelCode == 2 ? 7u : 0u);
    for (const int threads : threadCounts) {
      for (const int lines : blockSizes) {
        EXPECT_EQ(pass(job, {.threads = threads, .blockLines = lines}), serial)
            << threads << " threads, blocks of " << lines;
      }
    }
  }
}

// Each error arrives at the line where the pass on one thread meets it, with the records,
// listing lines and details of the lines before it, and nothing of the lines after it.
TEST_F(DataPassThreadsTest, SameErrorAtTheSameLine) {
  const std::string tooLong(recordio::maxInputLineLength + 2, '1');
  struct Case {
    std::string name;
    int16 modelCode;
    int16 layoutCode;
    std::vector<std::string> lines;
    std::string error;  // what the pass on one thread must end with
    size_t listingFailsAt = 0;
  };
  std::vector<std::string> failing = mixedLines(40);
  for (int i = 0; i < 12; ++i) failing.insert(failing.begin() + 3 * i + 2, "219999");
  failing.push_back("1x1111");
  std::vector<std::string> afterFailures = mixedLines(41);
  afterFailures.push_back("11x111");
  afterFailures.push_back(tooLong);
  std::vector<std::string> readFailure = mixedLines(29);
  readFailure.push_back(tooLong);
  readFailure.push_back("1x1111");
  std::vector<std::string> decodeThenRead = mixedLines(23);
  decodeThenRead.push_back("21x111");
  decodeThenRead.push_back(tooLong);
  std::vector<std::string> firstLine = {"x1111"};
  firstLine.push_back(tooLong);
  const Case cases[] = {
      {"the eleventh failed estimate, on line 32, before a decode error", 2, 0, failing,
       "too many failed estimates"},
      {"a decode error after earlier failed estimates", 2, 0, afterFailures, "line 42:"},
      {"a read failure after 29 lines, before a decode error", 1, 0, readFailure,
       "line 30: the line is longer than"},
      {"a decode error before a read failure", 1, -1, decodeThenRead, "line 24:"},
      {"a decode error on the first line", 2, 0, firstLine, "line 1:"},
      {"the listing fails at its seventh line", 1, -1, mixedLines(97), "writing file TEMP.DAT", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeData(c.lines);
    const Job job = makeJob(c.modelCode, c.layoutCode);
    const PassResult serial = pass(job, {}, c.listingFailsAt);
    ASSERT_FALSE(serial.counts.empty());
    EXPECT_NE(serial.counts.back().find(c.error), std::string::npos) << serial.counts.back();
    for (const int threads : threadCounts) {
      for (const int lines : blockSizes) {
        EXPECT_EQ(pass(job, {.threads = threads, .blockLines = lines}, c.listingFailsAt), serial)
            << threads << " threads, blocks of " << lines;
      }
    }
  }
}

}  // namespace
