// Reads and checks the job definition file into JobSettings.
#include "setup/job_definition.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "recordio/free_format.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "setup/file_checks.h"
#include "setup/layout_faults.h"
#include "setup/model_code.h"

namespace {

namespace fs = std::filesystem;

using recordio::FreeFormatRead;
using recordio::LineReader;
using recordio::NumericTarget;

constexpr int layoutLine = 10;  // the line that holds the data record layout

// Notes the values the read leaves on its last line, which it ignores.
void noteValuesLeft(const FreeFormatRead& read, const LineReader& reader, JobSettings& settings) {
  std::vector<std::string> values = read.valuesLeftOnLine();
  if (values.empty()) return;
  const std::string& line = read.currentLine();
  bool decimalComma = false;
  for (size_t c = 1; c + 1 < line.size(); ++c) {
    const auto digit = [&](size_t at) { return line[at] >= '0' && line[at] <= '9'; };
    decimalComma = decimalComma || (line[c] == ',' && digit(c - 1) && digit(c + 1));
  }
  settings.ignoredValues.push_back({reader.lineNumber(), std::move(values), decimalComma});
}

// Reads the targets from the next line (and the lines after it, when it holds too few values)
// as readFreeFormatOrThrow does, and notes the values left on the last line.
void readLineOrThrow(LineReader& reader, std::span<const NumericTarget> targets,
                     const std::string& expected, JobSettings& settings) {
  FreeFormatRead read(reader);
  read.fillOrThrow(targets, expected);
  noteValuesLeft(read, reader, settings);
}

// Line 1: the counts of booklets, items and categorizations, the model code, the record layout
// code and the discrimination scale. Sizes the per-categorization vectors.
void readCounts(LineReader& reader, JobSettings& settings) {
  const NumericTarget targets[] = {NumericTarget::of(settings.bookletCount),
                                   NumericTarget::of(settings.itemCount),
                                   NumericTarget::of(settings.categorizationCount),
                                   NumericTarget::of(settings.modelCode),
                                   NumericTarget::of(settings.recordLayoutCode),
                                   NumericTarget::of(settings.discriminationScale)};
  readLineOrThrow(reader, targets,
                  "five integers and one real on line 1 (booklets, items, categorizations, model "
                  "code, record layout code, discrimination scale)",
                  settings);
  // Only these two models have item records; any other code would leave the items unread.
  requireKnownModelCode(settings.modelCode);
  settings.allItemsInRecord = settings.recordLayoutCode != 0;
  const int categorizations = std::max<int>(settings.categorizationCount, 0);
  settings.categoryCount.assign(categorizations + 1, 0);
  settings.categoryOffset.assign(categorizations + 2, 0);
}

// Line 2: the number of categories of each categorization. Every count is checked and every
// bad one reported before the run stops, so that one run shows all of them.
void readCategoryCounts(LineReader& reader, JobSettings& settings) {
  const int categorizations = static_cast<int>(settings.categoryCount.size()) - 1;
  const NumericTarget targets[] = {
      NumericTarget::of(std::span<int16>(settings.categoryCount.data() + 1, categorizations))};
  readLineOrThrow(reader, targets,
                  "the number of categories of each of the " + std::to_string(categorizations) +
                      " categorizations on line 2",
                  settings);

  std::vector<std::string> messages;
  for (int j = 1; j <= categorizations; ++j) {
    const int count = settings.categoryCount[j];
    const std::string head = " ***Error: Categorization " + std::to_string(j);
    if (count == 1) {
      messages.push_back(head + " has only one category");
    } else if (count > 4) {
      messages.push_back(head + " has more than four categories");
    } else if (count <= 0) {
      messages.push_back(head + " has no categories");
    }
  }
  if (!messages.empty()) throw JobError(messages);

  int total = 0;
  for (int j = 1; j <= categorizations; ++j) {
    total += settings.categoryCount[j];
    // Category numbers over all categorizations are 16-bit values like every other count.
    if (total > std::numeric_limits<int16>::max()) {
      throw JobError(" ***Error: the " + std::to_string(categorizations) +
                     " categorizations have more than " +
                     std::to_string(std::numeric_limits<int16>::max()) + " categories in all");
    }
    settings.categoryOffset[j + 1] = static_cast<int16>(total);
    settings.maxCategoryCount = std::max(settings.maxCategoryCount, settings.categoryCount[j]);
  }
  settings.totalCategoryCount = static_cast<int16>(total);
}

// Line 3: the number of exclusion codes, then that many codes, all in one read.
void readExclusionCodes(LineReader& reader, JobSettings& settings) {
  const std::string expected = "the number of exclusion codes and the codes on line 3";
  FreeFormatRead read(reader);
  int16 count = 0;
  const NumericTarget countTarget[] = {NumericTarget::of(count)};
  read.fillOrThrow(countTarget, expected);
  if (count > maxExclusionCodes) {
    throw JobError(" ***Error: " + std::to_string(count) + " exclusion codes specified; at most " +
                   std::to_string(maxExclusionCodes) + " are allowed");
  }
  settings.exclusionCodeCount = std::max<int16>(count, 0);
  const NumericTarget codes[] = {NumericTarget::of(
      std::span<int16>(settings.exclusionCodes.data(), settings.exclusionCodeCount))};
  read.fillOrThrow(codes, expected);
  noteValuesLeft(read, reader, settings);
}

// Lines 4 and 5: MAXEXCL and MINSC (kept as read), then the number of groups.
void readScreeningAndGroups(LineReader& reader, JobSettings& settings) {
  const NumericTarget screening[] = {NumericTarget::of(settings.MAXEXCL),
                                     NumericTarget::of(settings.MINSC)};
  readLineOrThrow(reader, screening, "MAXEXCL and MINSC on line 4", settings);
  const NumericTarget groups[] = {NumericTarget::of(settings.groupCount)};
  readLineOrThrow(reader, groups, "the number of groups on line 5", settings);
}

// Requires the input file `name` of the job definition file `jobFileName` to exist. When it
// does not, but a file of that name stands beside the job definition file, a second line says
// so: the names are taken relative to the folder the program runs in, and a job started from
// another folder misses every file of its own folder. When both exist and are two files, the
// one that is read is told in a warning: the job may have been meant to read the other.
void requireNamedFile(const std::string& name, const char* role, JobSettings& settings) {
  const fs::path jobFolder = fs::path(settings.jobFileName).parent_path();
  const fs::path beside = jobFolder / name;
  const bool besideCounts =
      !jobFolder.empty() && !fs::path(name).is_absolute() && fileExists(beside.string());
  try {
    requireExistingFile(name);
  } catch (const JobError& error) {
    if (!besideCounts) throw;
    std::vector<std::string> lines = error.lines();
    lines.push_back("    There is a file " + beside.string() +
                    " beside the job definition file; the names in the job definition file are "
                    "taken relative to the folder the program runs in");
    throw JobError(lines);
  }
  if (besideCounts && !sameFile(name, beside.string())) {
    settings.inputFileWarnings.push_back(
        {"the " + std::string(role) + " " + name + " was read from the folder the program runs in,",
         "not " + beside.string() + " beside the job definition file " + settings.jobFileName +
             "."});
  }
}

// Lines 6 to 11. Each input file must exist by the time its line has been read, so a missing
// label file is reported before the later names are looked at.
void readFileNames(LineReader& reader, JobSettings& settings) {
  struct NameLine {
    std::string* target;
    const char* what;
    const char* role;  // an input file that must exist; null for the other lines
  };
  const NameLine lines[] = {
      {&settings.labelFileName, "the label file name on line 6", "label file"},
      {&settings.itemFileName, "the item and category file name on line 7",
       "item and category file"},
      {&settings.bookletFileName, "the booklet definition file name on line 8",
       "booklet definition file"},
      {&settings.dataFileName, "the data file name on line 9", "data file"},
      {&settings.recordFormat, "the data record layout on line 10", nullptr},
      {&settings.reportFileName, "the report file name on line 11", nullptr},
  };
  for (const NameLine& line : lines) {
    std::string text = recordio::readWholeLine(reader, line.what);
    // A name cut at 255 characters would open, or for the report create, another file than
    // the one meant; the layout line is cut like any text line (a cut format fails its trial).
    const bool isName = line.target != &settings.recordFormat;
    if (isName && text.size() > static_cast<size_t>(fileNameLength) &&
        text.find_first_not_of(' ', fileNameLength) != std::string::npos) {
      throw JobError(fileLineErrorPrefix(reader.path(), reader.lineNumber()) +
                     ": the file name is longer than " + std::to_string(fileNameLength) +
                     " characters");
    }
    *line.target = trimmed(padded(text));
    if (line.role != nullptr) requireNamedFile(*line.target, line.role, settings);
  }
}

// Decides how line 10 gives the layout; six numbers are read again from the tenth line of the
// file, counted from its top.
void readRecordLayout(LineReader& reader, JobSettings& settings) {
  switch (classifyLayoutLine(settings.recordFormat)) {
    case LayoutLineKind::Format: settings.formatGiven = true; return;
    case LayoutLineKind::Invalid:
      throw JobError(std::vector<std::string>{" ***Error in format specification",
                                              layoutLineFault(settings.recordFormat)});
    case LayoutLineKind::SixNumbers: break;
  }
  settings.formatGiven = false;
  reader.rewind();
  for (int line = 1; line < layoutLine; ++line) {
    recordio::readTextLine(reader, 0, "line " + std::to_string(line));
  }
  const NumericTarget numbers[] = {NumericTarget::of(std::span<int16>(settings.layoutNumbers))};
  recordio::readFreeFormatOrThrow(
      reader, numbers,
      "six numbers on line 10 (column and width of the booklet number, of the group number and "
      "of the first response, and the width of each response)");
}

}  // namespace

LayoutLineKind classifyLayoutLine(const std::string& line) {
  if (line.find('(') != std::string::npos) return LayoutLineKind::Format;
  if (line.find_first_of("Ii") != std::string::npos) return LayoutLineKind::Invalid;
  return LayoutLineKind::SixNumbers;
}

JobSettings readJobDefinition(const std::string& jobFileName) {
  JobSettings settings;
  settings.jobFileName = trimmed(padded(jobFileName));
  const std::string& name = settings.jobFileName;
  LineReader reader;
  if (!reader.open(name)) throw JobError(" ***Error: cannot open file " + name);

  readCounts(reader, settings);
  readCategoryCounts(reader, settings);
  readExclusionCodes(reader, settings);
  readScreeningAndGroups(reader, settings);
  readFileNames(reader, settings);
  readRecordLayout(reader, settings);
  reader.close();

  requireDistinctOutputFiles(settings);
  return settings;
}
