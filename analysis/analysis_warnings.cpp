// The texts of the analysis's warnings.
#include "analysis/analysis_warnings.h"

#include <algorithm>
#include <string>

#include "analysis/group_tests.h"

namespace {

// "categorization 2" and its label in parentheses, when it has one.
std::string categorizationName(const LabelTable& labels, int j) {
  std::string name = "categorization " + std::to_string(j);
  // The index is checked against the table's size first, so a j past its end gives the bare
  // "categorization j", as a blank label does.
  const size_t at = static_cast<size_t>(j);
  const std::string label =
      at < labels.categorizationLabels.size() ? trimmedLabel(labels.categorizationLabels[at]) : "";
  return label.empty() ? name : name + " (" + label + ")";
}

}  // namespace

// Takes the booklets from incompleteBooklets, which the pass over the records also uses to make
// records not applicable, so the warning names the same booklets that the pass leaves out.
std::vector<JobWarning> bookletWarnings(const JobSettings& settings, const LabelTable& labels,
                                        const BookletTable& booklets) {
  std::vector<JobWarning> warnings;
  for (int j = 1; j <= settings.categorizationCount; ++j) {
    const std::vector<bool> lacks = incompleteBooklets(booklets, j, settings.categoryCount[j]);
    std::vector<int> lacking;
    // Booklets count from 1; entry 0 of `lacks` is unused and stays false.
    for (int b = 1; b < static_cast<int>(lacks.size()); ++b) {
      if (lacks[static_cast<size_t>(b)]) lacking.push_back(b);
    }
    if (lacking.empty()) continue;
    // At most five booklets are listed and the rest only counted: with 1 to 7 lacking, the text
    // reads "booklets 1, 2, 3, 4, 5 and 2 more".
    const size_t named = std::min(lacking.size(), static_cast<size_t>(5));
    std::string where = lacking.size() == 1 ? "booklet " : "booklets ";
    for (size_t n = 0; n < named; ++n) {
      where += (n > 0 ? ", " : "") + std::to_string(lacking[n]);
    }
    if (lacking.size() > named) where += " and " + std::to_string(lacking.size() - named) + " more";
    where += lacking.size() == 1 ? "; its records are not applicable."
                                 : "; their records are not applicable.";
    // The first text ends in a comma because the second carries the same sentence on.
    warnings.push_back({categorizationName(labels, j) + " has a category without items in " +
                            std::to_string(lacking.size()) + " of " +
                            std::to_string(booklets.bookletCount) + " booklets,",
                        where});
  }
  return warnings;
}

// A group past the end of the label table is named by its number.
JobWarning fitWarning(const LabelTable& labels, int j, int g, int iterations) {
  const size_t at = static_cast<size_t>(g);
  const std::string group =
      at < labels.groupLabels.size() ? trimmedLabel(labels.groupLabels[at]) : std::to_string(g);
  return {"the ability distribution of group " + group + " in " + categorizationName(labels, j) +
              " did not converge",
          "within " + std::to_string(iterations) +
              " EM steps; its expected scores are those of the last step."};
}

std::vector<JobWarning> dispositionWarnings(const LabelTable& labels, int32 validRecordCount,
                                            std::span<const DispositionCounts> dispositions) {
  std::vector<JobWarning> warnings;
  // Without this return, zero records would make every categorization look empty and each would
  // get a warning.
  if (validRecordCount == 0) return warnings;
  for (size_t j = 1; j < dispositions.size(); ++j) {
    const DispositionCounts& d = dispositions[j];
    // A single record in the analyses is enough to suppress the warning.
    if (d.inAnalyses > 0) continue;
    // The pass gives each record exactly one disposition, so with none in the analyses the three
    // counts share out the valid records, such as 10 = 4 + 5 + 1.
    warnings.push_back(
        {"no record is in the analyses of " + categorizationName(labels, static_cast<int>(j)) + ",",
         "of the " + std::to_string(validRecordCount) +
             (validRecordCount == 1 ? " valid record: " : " valid records: ") +
             std::to_string(d.notApplicable) + " not applicable, " +
             std::to_string(d.tooManyMissings) + " with too many missings, " +
             std::to_string(d.extremeScore) + " with an extreme score."});
  }
  return warnings;
}
