// Fuzz target of the whole setup stage: a job definition file and the label, item and
// booklet files it names, read in the order of a run, then the trial of the record layout.
//
// The input holds the texts of job.txt, labels.txt, items.txt, booklets.txt and data.txt,
// separated by lines of four percent signs; they are written into a private working folder,
// so that a job naming them by these names reads them. A JobError is a fine outcome (its first
// line must begin " ***Error"); a crash, a leak, undefined behaviour, a hang or any other
// exception is a finding. A job that passes must leave tables that hold together: every
// listed item is an item of the job, every indicator lies in its categorization, and the
// layout decodes data lines without failing in any other way than by its status.
//
// The counts of a job may ask for tables of gigabytes, which the program then tries to get;
// inputs whose tables would pass a fixed budget are left out here, because their handling
// (the out-of-memory message) is tested on its own and would only slow the fuzzer down.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/job.h"
#include "setup/job_definition.h"
#include "setup/job_tables.h"

namespace {

constexpr double tableBudget = 64.0 * 1024 * 1024;  // bytes

const char* const fileNames[] = {"job.txt", "labels.txt", "items.txt", "booklets.txt", "data.txt"};

// True when lines 6 to 9 of the job text (the input file names) stay inside the working
// folder: a name with a slash could make the fuzzer read any file of the machine.
bool namesStayInFolder(std::string_view job) {
  size_t start = 0;
  for (int line = 1; line <= 9 && start <= job.size(); ++line) {
    size_t end = job.find('\n', start);
    if (end == std::string_view::npos) end = job.size();
    if (line >= 6 && job.substr(start, end - start).find('/') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The bytes of the largest tables that the counts of the job ask for.
double tableBytes(const JobSettings& settings) {
  const double booklets = std::max<int>(settings.bookletCount, 0) + 1;
  const double items = std::max<int>(settings.itemCount, 0) + 1;
  const double categorizations = std::max<int>(settings.categorizationCount, 0) + 1;
  const double categories = std::max<int>(settings.maxCategoryCount, 0) + 1;
  const double groups = std::max<int>(settings.groupCount, 0) + 1;
  return 2 * items * categorizations + 2 * booklets * categories * categorizations +
         2 * booklets * items + 64 * (groups + std::max<int>(settings.totalCategoryCount, 0));
}

void checkError(const JobError& error) {
  fuzz::require(!error.lines().empty() && error.lines()[0].rfind(" ***Error", 0) == 0,
                "a setup error begins with \" ***Error\"");
}

void checkTables(const JobSettings& settings, const ItemTable& items, const BookletTable& booklets,
                 const RecordLayout& layout) {
  const int itemCount = settings.itemCount;
  for (int b = 1; b <= settings.bookletCount; ++b) {
    fuzz::require(
        booklets.bookletItems[b].size() == static_cast<size_t>(booklets.declaredItemCount[b]) + 1,
        "a booklet holds its declared items");
    for (int p = 1; p <= booklets.declaredItemCount[b]; ++p) {
      const int item = booklets.bookletItems[b][p];
      fuzz::require(item >= 1 && item <= itemCount, "a booklet lists items of the job");
    }
    fuzz::require(booklets.declaredItemCount[b] <= booklets.maxBookletLength,
                  "the longest booklet is the longest");
  }
  for (int i = 1; i <= itemCount; ++i) {
    fuzz::require(items.defined[i], "every item is defined");
    fuzz::require(items.maxScore[i] >= 0, "no item has a negative maximum score");
    fuzz::require(items.paramOffset[i + 1] >= items.paramOffset[i], "offsets do not decrease");
    for (int j = 1; j <= settings.categorizationCount; ++j) {
      const int k = items.category(i, j);
      fuzz::require(k >= 0 && k <= settings.categoryCount[j], "indicators lie in range");
    }
  }
  fuzz::require(layout.responseFieldCount >= 0, "the response field count is a count");
  fuzz::require(layout.recordLength >= 0 && layout.recordLength <= maxRecordLength,
                "a record is at most 2047 characters");
}

// Decodes every data line the way the data pass does: booklet and group, then the responses.
void decodeData(std::string_view data, const RecordLayout& layout) {
  std::vector<int16> fields(2 + static_cast<size_t>(layout.responseFieldCount), 0);
  while (!data.empty()) {
    const size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    line = line.substr(0, static_cast<size_t>(layout.recordLength));
    recordio::decodeIntegers(layout.layout, line, std::span<int16>(fields.data(), 2));
    recordio::decodeIntegers(layout.layout, line, fields);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::WorkFolder::enter();
  const std::vector<std::string_view> parts =
      fuzz::splitFiles(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  if (!namesStayInFolder(parts[0])) return -1;  // not added to the corpus
  for (size_t i = 0; i < parts.size(); ++i) fuzz::writeFile(fileNames[i], parts[i]);

  JobSettings settings;
  try {
    settings = readJobDefinition("job.txt");
  } catch (const JobError& error) {
    checkError(error);
    return 0;
  }
  if (tableBytes(settings) > tableBudget) return -1;

  try {
    const Job job = loadJob("job.txt");
    fuzz::require(job.labels.groupLabels.size() ==
                      static_cast<size_t>(std::max<int>(settings.groupCount, 0)) + 1,
                  "every group has a label");
    checkTables(job.settings, job.items, job.booklets, job.recordLayout);
    decodeData(parts[4], job.recordLayout);
  } catch (const JobError& error) {
    checkError(error);
  }
  return 0;
}
