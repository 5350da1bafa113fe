// Small model-2 item sets for the tests of the mixture's fit and rows, handed to the kernels as
// the analysis hands them (analysis/kernel_items.cpp makes them from the item table the same
// way): the terms at ability 0 exp(-a Δ(k)) and the odds at ability 0 as the parameters.
#pragma once

#include <cmath>
#include <vector>

#include "conditional/categorization_items.h"
#include "conditional/item_list.h"
#include "setup/job_tables.h"

namespace model2_items {

struct Item {
  double a, c;                // discrimination and guessing
  std::vector<double> steps;  // the step parameters Δ(1..m)
  int16 category;             // the item's category in the categorization
};

inline CategorizationItems kernelItems(const std::vector<Item>& items, int ncat = 2) {
  CategorizationItems kernel;
  kernel.categorization = 1;
  kernel.ncat = static_cast<int16>(ncat);
  for (const Item& item : items) {
    std::vector<double> stepSums, zeroTerms, parameters;
    double sum = 0.0;
    for (const double step : item.steps) {
      sum += step;
      stepSums.push_back(sum);
      zeroTerms.push_back(std::exp(-item.a * sum));
      parameters.push_back(oddsAtAbilityZero(zeroTerms.back(), item.c));
    }
    kernel.appendAbilityItem(item.category, 1, parameters, item.a, item.c, stepSums, zeroTerms);
  }
  return kernel;
}

// The booklets 1, 2, ... with their item numbers, entry 0 unused as in the job's tables.
inline BookletTable bookletsOf(const std::vector<std::vector<int16>>& booklets) {
  BookletTable table;
  table.bookletCount = static_cast<int16>(booklets.size());
  table.declaredItemCount = {0};
  table.bookletItems = {{}};
  for (const std::vector<int16>& items : booklets) {
    table.declaredItemCount.push_back(static_cast<int16>(items.size()));
    table.bookletItems.push_back({0});
    table.bookletItems.back().insert(table.bookletItems.back().end(), items.begin(), items.end());
  }
  return table;
}

}  // namespace model2_items
