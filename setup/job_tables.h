// The tables that the setup stage fills and every later stage reads.
//
// Numbering follows the job files: booklets, items, categorizations, categories and groups are
// numbered from 1, and 0 marks "none" (category 0: the item is outside the categorization;
// booklet row 0 of itemsPerCategory: the whole item set). To keep that numbering in the code,
// every per-thing vector below has one entry more than things and entry 0 is unused, unless its
// comment says otherwise. Readers fill these tables; later stages take them by const reference.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "recordio/fixed_width.h"
#include "recordio/job_warning.h"

// Fixed sizes of text fields and records.
inline constexpr int fileNameLength = 255;  // file names and other whole text lines
inline constexpr int labelLength = 16;      // group, categorization and category labels
inline constexpr int maxExclusionCodes = 8;
inline constexpr int maxRecordLength = 2047;      // characters of a data record the pass reads
inline constexpr int maxScoreTableScore = 16383;  // largest booklet score the score tables hold

// Contents of the job definition file, as read. File names and the layout text are kept without
// their trailing blanks; what later stages derive from them (the record layout that is used, the
// MINSC the analysis applies) they return as values of their own.
struct JobSettings {
  int16 bookletCount = 0;            // B, booklets 1..B
  int16 itemCount = 0;               // I, items 1..I
  int16 categorizationCount = 0;     // C, categorizations 1..C
  int16 modelCode = 1;               // 1: integer discrimination indices; 2: 3PL / partial credit
  int16 recordLayoutCode = 0;        // 0: booklet items only; other: all items; -1: also TEMP.DAT
  bool allItemsInRecord = false;     // recordLayoutCode != 0
  double discriminationScale = 1.0;  // model 2 multiplies every discrimination by it

  std::vector<int16> categoryCount;   // [1..C] categories of categorization j (2 to 4)
  std::vector<int16> categoryOffset;  // [1..C+1]: [1] = 0, [j+1] = [j] + categoryCount[j];
                                      // category k of categorization j is categoryOffset[j] + k
  int16 maxCategoryCount = 0;         // K
  int16 totalCategoryCount = 0;       // T = categoryOffset[C+1]

  int16 exclusionCodeCount = 0;                           // 0..8
  std::array<int16, maxExclusionCodes> exclusionCodes{};  // 0-based: codes 1..n at [0..n-1]
  int16 MAXEXCL = 0;     // most not-administered responses with which a record is still analysed
  int16 MINSC = 0;       // extreme-score margin as read (see effectiveMinsc)
  int16 groupCount = 0;  // G, groups 1..G

  // File names as read, at most 255 characters, trailing blanks removed.
  std::string jobFileName, labelFileName, itemFileName, bookletFileName, dataFileName,
      reportFileName;

  std::string recordFormat;              // line 10 as read (at most 255 characters, trimmed)
  bool formatGiven = false;              // line 10 held a "("
  std::array<int16, 6> layoutNumbers{};  // 0-based: the six numbers of line 10

  // Values that lines 1 to 5 hold beyond those read from them, which the read has ignored (a
  // decimal comma: "1,7" read as 1, and 7 left over), line by line; empty for a clean file.
  // jobFileWarnings (datapass/data_pass_warnings.h) makes them warnings.
  struct IgnoredValues {
    long line = 0;
    std::vector<std::string> values;
    bool decimalComma = false;  // the line holds a comma between two digits
  };
  std::vector<IgnoredValues> ignoredValues;

  // What reading the file names found doubtful (an input file both in the folder the program
  // runs in and beside the job definition file), in the order of lines 6 to 9; the report
  // writes them under the input files, after those of ignoredValues.
  std::vector<JobWarning> inputFileWarnings;
};

// Labels of groups, categorizations and categories, 16 characters each, blank padded; a label in
// UTF-8 counts its characters, not its bytes (see recordio/text_width.h).
struct LabelTable {
  std::vector<std::string> groupLabels;           // [1..G]
  std::vector<std::string> categorizationLabels;  // [1..C]
  std::vector<std::string> categoryLabels;        // [1..T], at categoryOffset[j] + k
};

// Scoring, parameters and category indicators of every item.
struct ItemTable {
  std::vector<bool> defined;               // [1..I] a record for the item has been read
  std::vector<int16> inUse;                // [1..I] in-use value as read; nonzero: responses used
  std::vector<int16> maxScore;             // [1..I] m when inUse == 1, else 0
  std::vector<int16> paramOffset;          // [1..I+1]: [1] = 0, [i+1] = [i] + maxScore[i]
  std::vector<double> stepParams;          // 0-based, P entries: item i at paramOffset[i] + 0..m-1
  std::vector<double> expTerms;            // same positions: exp(-x * sum of first k steps)
  std::vector<int16> discriminationIndex;  // [1..I] model 1: the integer weight; model 2: 1
  std::vector<double> discrimination;      // [1..I] model 2: scaled discrimination
  std::vector<double> guessing;            // [1..I] model 2: guessing parameter
  std::vector<int16> categoryOf;           // item i, categorization j at [i * (C + 1) + j];
                                           // 0: not in the categorization
  int16 categorizationCount = 0;           // C, the stride of categoryOf

  int16 category(int item, int categorization) const {
    return categoryOf[static_cast<size_t>(item) * (categorizationCount + 1) + categorization];
  }
  int16& category(int item, int categorization) {
    return categoryOf[static_cast<size_t>(item) * (categorizationCount + 1) + categorization];
  }
};

// Booklets (test forms) and the tables derived from them.
struct BookletTable {
  std::vector<int16> declaredItemCount;          // [1..B]
  std::vector<std::vector<int16>> bookletItems;  // [1..B], each [1..declaredItemCount[b]]
  int16 maxBookletLength = 0;                    // L, the largest declaredItemCount (0 if none)
  std::vector<int16> bookletMaxScore;            // [1..B] sum of maxScore over in-use items
  int16 largestBookletScore = 0;                 // S, at least 0

  // itemsPerCategory(b, k, j): items of booklet b (0: all items) in category k (0: outside)
  // of categorization j. Stored flat: b in 0..B, k in 0..K, j in 1..C.
  std::vector<int16> itemsPerCategoryTable;
  int16 bookletCount = 0;         // B
  int16 maxCategoryCount = 0;     // K
  int16 categorizationCount = 0;  // C

  size_t itemsPerCategoryIndex(int booklet, int category, int categorization) const {
    return (static_cast<size_t>(categorization - 1) * (bookletCount + 1) + booklet) *
               (maxCategoryCount + 1) +
           category;
  }
  int16 itemsPerCategory(int booklet, int category, int categorization) const {
    return itemsPerCategoryTable[itemsPerCategoryIndex(booklet, category, categorization)];
  }
  int16& itemsPerCategory(int booklet, int category, int categorization) {
    return itemsPerCategoryTable[itemsPerCategoryIndex(booklet, category, categorization)];
  }

  // The items of booklet b in booklet order (positions 1..declaredItemCount[b]).
  std::span<const int16> itemsOf(int booklet) const {
    return std::span<const int16>(bookletItems[static_cast<size_t>(booklet)])
        .subspan(1, static_cast<size_t>(declaredItemCount[static_cast<size_t>(booklet)]));
  }
};

// The text without its trailing blanks.
inline std::string trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The text cut or blank padded to `width` characters, for a field of that width.
inline std::string padded(const std::string& text, int width = fileNameLength) {
  std::string field = text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(width)));
  field.resize(static_cast<size_t>(width), ' ');
  return field;
}

// The MINSC that the analysis applies: the value read, or 1 when it is below 1 (the report's
// opening block says so).
inline int16 effectiveMinsc(const JobSettings& settings) {
  return settings.MINSC < 1 ? int16{1} : settings.MINSC;
}
