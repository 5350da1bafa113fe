// Reads the label file into LabelTable.
#include "setup/label_file.h"

#include <algorithm>
#include <string>

#include "recordio/free_format.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "recordio/text_width.h"

namespace {

// One label: the line cut or blank padded to labelLength characters, counted as characters
// when they are UTF-8 (so that no letter is cut in two), else as bytes.
std::string readLabel(recordio::LineReader& reader, const std::string& expected) {
  return recordio::fitText(recordio::readWholeLine(reader, expected), labelLength);
}

}  // namespace

LabelTable readLabelFile(const JobSettings& settings) {
  const std::string& name = settings.labelFileName;
  recordio::LineReader reader;
  if (!reader.open(name)) throw JobError(" ***Error: cannot open file " + name);

  const int groups = std::max<int>(settings.groupCount, 0);
  const int categorizations = std::max<int>(settings.categorizationCount, 0);

  // Category labels are placed by a running position, so that categorization j's labels land
  // at categoryOffset[j] + 1 onwards. The table is sized to hold every label the file gives
  // even when a categorization declares no categories.
  int labelledCategories = 0;
  for (int j = 1; j <= categorizations; ++j)
    labelledCategories += std::max<int>(settings.categoryCount[j], 0);

  LabelTable labels;
  labels.groupLabels.assign(groups + 1, std::string());
  labels.categorizationLabels.assign(categorizations + 1, std::string());
  labels.categoryLabels.assign(
      std::max<int>({labelledCategories, settings.totalCategoryCount, 0}) + 1, std::string());

  for (int g = 1; g <= groups; ++g) {
    labels.groupLabels[g] = readLabel(reader, "the label of group " + std::to_string(g));
  }
  int position = 0;
  for (int j = 1; j <= categorizations; ++j) {
    labels.categorizationLabels[j] =
        readLabel(reader, "the label of categorization " + std::to_string(j));
    for (int k = 1; k <= settings.categoryCount[j]; ++k) {
      ++position;
      labels.categoryLabels[position] =
          readLabel(reader, "the label of category " + std::to_string(k) + " of categorization " +
                                std::to_string(j));
    }
  }
  reader.close();
  return labels;
}
