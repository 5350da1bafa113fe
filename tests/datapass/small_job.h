// A small job built in memory for the tests of the data pass.
#pragma once

#include <vector>

#include "recordio/fixed_width.h"
#include "setup/job_tables.h"
#include "setup/record_layout.h"

namespace datapass_tests {

// The job: four items, two booklets, two groups, exclusion code 9 (unless a test says other),
// categorization 1 with two categories and categorization 2 with three (five scores in all).
//   item  maxScore  weight  steps    categories  remark
//   1     1         1       0        1, 1
//   2     2         3       -1, 1    2, 0        outside categorization 2
//   3     1         2       0        1, 3
//   4     0         1       -        2, 2        not in use; its guessing 2 would fail an estimate
// Booklet 1 lists items 1 2 3, booklet 2 lists 4 3 2 1. Under model 2 every discrimination is 1
// and no item guesses (except item 4). The records hold the booklet number in column 1, the
// group number in column 2 and then four responses of `responseWidth` columns each.
struct Job {
  JobSettings settings;
  ItemTable items;
  BookletTable booklets;
  RecordLayout layout;
};

inline Job makeJob(int16 modelCode, int16 layoutCode = 0, int16 responseWidth = 1,
                   std::vector<int16> exclusionCodes = {9}) {
  Job job;
  JobSettings& s = job.settings;
  s.bookletCount = 2;
  s.itemCount = 4;
  s.categorizationCount = 2;
  s.modelCode = modelCode;
  s.recordLayoutCode = layoutCode;
  s.allItemsInRecord = layoutCode != 0;
  s.categoryCount = {0, 2, 3};
  s.categoryOffset = {0, 0, 2, 5};
  s.maxCategoryCount = 3;
  s.totalCategoryCount = 5;
  s.exclusionCodeCount = static_cast<int16>(exclusionCodes.size());
  for (size_t c = 0; c < exclusionCodes.size(); ++c) s.exclusionCodes[c] = exclusionCodes[c];
  s.groupCount = 2;
  s.layoutNumbers = {1, 1, 2, 1, 3, responseWidth};

  ItemTable& it = job.items;
  it.categorizationCount = 2;
  it.defined = {false, true, true, true, true};
  it.inUse = {0, 1, 1, 1, 0};
  it.maxScore = {0, 1, 2, 1, 0};
  it.paramOffset = {0, 0, 1, 3, 4, 4};
  it.stepParams = {0.0, -1.0, 1.0, 0.0};
  it.discriminationIndex = {0, 1, 3, 2, 1};
  it.discrimination = {0, 1.0, 1.0, 1.0, 1.0};
  it.guessing = {0, 0.0, 0.0, 0.0, 2.0};
  it.categoryOf.assign(5 * 3, 0);
  const int16 categories[5][2] = {{0, 0}, {1, 1}, {2, 0}, {1, 3}, {2, 2}};
  for (int item = 1; item <= 4; ++item) {
    for (int j = 1; j <= 2; ++j) it.category(item, j) = categories[item][j - 1];
  }

  BookletTable& b = job.booklets;
  b.bookletCount = 2;
  b.declaredItemCount = {0, 3, 4};
  b.bookletItems = {{}, {0, 1, 2, 3}, {0, 4, 3, 2, 1}};
  b.maxBookletLength = 4;
  b.bookletMaxScore = {0, 4, 4};
  b.largestBookletScore = 4;

  job.layout = tryRecordLayout(buildRecordFormat(s.layoutNumbers, 4), 4);
  return job;
}

}  // namespace datapass_tests
