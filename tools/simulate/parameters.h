// Item parameters of a simulated job: dichotomous and partial credit items with realistic
// values under either model, exactly as the item file states them.
#pragma once

#include <string>
#include <vector>

#include "tools/simulate/design.h"
#include "tools/simulate/options.h"

namespace simulate {

struct ItemParameters {
  int maxScore = 1;  // 1: dichotomous; 2 or more: partial credit, scores 0..maxScore
  int weight = 1;    // model 1: the integer discrimination index; model 2: 1
  double writtenDiscrimination = 1.0;  // model 2: as in the item file (before the scale)
  double discrimination = 1.0;         // the slope the persons are simulated with: model 1 the
                                       // weight, model 2 the written value times the scale
  double guessing = 0.0;               // model 2 dichotomous items only, else 0
  std::vector<double> steps;  // maxScore step parameters (a dichotomous item: its difficulty)
};

// Returns the parameters of items 1..itemCount (entry 0 is item 1). Every value is rounded to
// the four decimals the item file shows, so that the simulated persons follow the very model
// that the program reads back.
std::vector<ItemParameters> drawItemParameters(const Options& options, const Design& design);

// Returns the parameters as a calibration with the error of --parameter-error would state them:
// every step parameter plus a draw from N(0, SD^2), rounded to four decimals, from a stream of
// its own (the true parameters, the design and the persons stay as without the error).
std::vector<ItemParameters> estimatedItemParameters(const Options& options,
                                                    std::vector<ItemParameters> items);

// The covariance file of the error of estimatedItemParameters: a header naming every step
// parameter item:step in item order, then its rows, SD^2 on the diagonal and 0 elsewhere.
std::string parameterCovarianceText(const Options& options,
                                    const std::vector<ItemParameters>& items);

// Returns the largest maximum score of a booklet, each item's maximum score multiplied by its
// weight (the scores the program sums under model 1).
int largestWeightedBookletScore(const Design& design, const std::vector<ItemParameters>& items);

}  // namespace simulate
