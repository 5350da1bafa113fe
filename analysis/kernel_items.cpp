// The item table's items of a categorization turned into the kernels' plain values.
#include "analysis/kernel_items.h"

#include <span>
#include <vector>

#include "conditional/symmetric_functions.h"

// The score tables of the item sets the booklet tables admit are the tables the kernels hold.
static_assert(maxScoreTableScore == maxItemSetScore);

CategorizationItems categorizationItems(const ItemTable& items, int categorization, int ncat,
                                        int modelCode) {
  CategorizationItems kernelItems;
  kernelItems.categorization = categorization;
  kernelItems.ncat = ncat;
  std::vector<double> parameters;
  std::vector<double> stepSums;
  for (int item = 1; item < static_cast<int>(items.maxScore.size()); ++item) {
    const int levels = items.maxScore[item];
    parameters.clear();
    stepSums.clear();
    double stepSum = 0.0;  // summed as the item's terms at ability 0 were
    for (int x = 1; x <= levels; ++x) {
      const double term = items.expTerms[items.paramOffset[item] + x - 1];
      parameters.push_back(modelCode == 1 ? term : oddsAtAbilityZero(term, items.guessing[item]));
      stepSum += items.stepParams[items.paramOffset[item] + x - 1];
      stepSums.push_back(stepSum);
    }
    if (modelCode == 1) {
      kernelItems.appendItem(items.category(item, categorization), items.discriminationIndex[item],
                             parameters);
    } else {
      kernelItems.appendAbilityItem(
          items.category(item, categorization), items.discriminationIndex[item], parameters,
          items.discrimination[item], items.guessing[item], stepSums,
          std::span<const double>(items.expTerms)
              .subspan(static_cast<size_t>(items.paramOffset[item]), static_cast<size_t>(levels)));
    }
  }
  return kernelItems;
}
