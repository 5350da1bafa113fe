// Drawing the simulated persons and their responses.
#include "tools/simulate/persons.h"

#include <algorithm>
#include <cmath>

#include "tools/simulate/ability_shape.h"

namespace simulate {

// The four arguments are held by reference and must outlive the simulator. No item may have a
// maximum score above options.maxScore, which sizes the work space.
PersonSimulator::PersonSimulator(const Options& options, const Design& design,
                                 const std::vector<ItemParameters>& items, const RecordPlan& plan)
    : options_(options),
      design_(design),
      items_(items),
      plan_(plan),
      random_(options.seed, personStream),
      selectionRandom_(options.seed, selectionStream),
      weights_(options.maxScore + 1),
      affectedItem_(design.categoryOf.size(), false) {
  int touched = 0;
  for (size_t i = 0; i < design.categoryOf.size(); ++i) {
    if (design.categoryOf[i][0] != 1) continue;
    // An effectItems of 0 sets no limit, so every item of category 1 is marked.
    if (options.effectItems > 0 && touched == options.effectItems) break;
    affectedItem_[i] = true;
    ++touched;
  }
}

// A logistic curve between 0.1 and 0.9, with 0.5 at theta 0. It stays well above 0, so the redraw
// loop in next() ends and the weight 1 / selection stays bounded.
double selectionProbability(const Options& options, double theta) {
  return 0.1 + 0.8 / (1.0 + std::exp(-options.selectionSlope * theta));
}

// With 2 groups spaced 0.5 apart the means are -0.25 and 0.25; dividing by 2.0 keeps the half.
double groupMean(const Options& options, int g) {
  return (g - (options.groups + 1) / 2.0) * options.groupSpacing;
}

int PersonSimulator::drawResponse(const ItemParameters& item, double theta) {
  const double a = item.discrimination;
  if (item.maxScore == 1) {
    const double p =
        item.guessing + (1.0 - item.guessing) / (1.0 + std::exp(-a * (theta - item.steps[0])));
    return random_.uniform() < p ? 1 : 0;
  }
  // Category weights relative to the most likely score, so that no exponential overflows.
  const int m = item.maxScore;
  // Score 0 has logit 0, so starting the maximum there covers it too. After the subtraction the
  // largest weight is exp(0) = 1, and the total is at least 1.
  double logit = 0.0, largest = 0.0;
  weights_[0] = 0.0;
  for (int x = 1; x <= m; ++x) {
    logit += a * (theta - item.steps[x - 1]);
    weights_[x] = logit;
    largest = std::max(largest, logit);
  }
  double total = 0.0;
  for (int x = 0; x <= m; ++x) total += (weights_[x] = std::exp(weights_[x] - largest));
  // Walks through the weights until u falls inside one. With weights 1, 0.5, 0.5 and u = 1.2,
  // score 0 leaves 0.2, which is below 0.5, so the score is 1.
  double u = random_.uniform() * total;
  for (int x = 0; x < m; ++x) {
    if (u < weights_[x]) return x;
    u -= weights_[x];
  }
  // Score m takes whatever remains, including any rounding residue of the subtractions.
  return m;
}

void PersonSimulator::next(SimulatedRecord& record) {
  record.kind = RecordKind::Valid;
  // At rate 0 no random number is used. Otherwise the cast below relies on the enum order: 1 to 3
  // are the three kinds after Valid.
  if (options_.badRecordRate > 0 && random_.chance(options_.badRecordRate))
    record.kind = RecordKind(1 + random_.below(3));
  if (record.kind == RecordKind::Blank) {
    record.responses.clear();
    return;
  }

  record.bookletIndex = int(random_.below(options_.booklets));
  record.booklet = record.bookletIndex + 1;
  record.group = 1 + int(random_.below(options_.groups));
  double theta =
      groupMean(options_, record.group) + standardizedAbility(random_, options_.abilityShape);
  if (!options_.personVariables.empty()) {
    // Rejection sampling: group and ability are redrawn together, so the groups of sampled persons
    // need not stay equally frequent. The booklet is kept.
    while (!selectionRandom_.chance(selectionProbability(options_, theta))) {
      record.group = 1 + int(random_.below(options_.groups));
      theta =
          groupMean(options_, record.group) + standardizedAbility(random_, options_.abilityShape);
    }
    record.selection = selectionProbability(options_, theta);
  }
  record.theta = theta;
  // Items that are harder by the effect are items met at an ability lower by it.
  const bool affected = record.group == 1 && options_.effect != 0.0;
  // The numbers are falsified only now, after the ability and the effect were settled with the
  // real group.
  if (record.kind == RecordKind::BookletOutOfRange)
    record.booklet = random_.chance(0.5) ? 0 : options_.booklets + 1;
  if (record.kind == RecordKind::GroupOutOfRange)
    record.group = random_.chance(0.5) ? 0 : options_.groups + 1;

  // Uses bookletIndex because record.booklet may be out of range by now.
  const std::vector<int>& booklet = design_.bookletItems[record.bookletIndex];
  record.responses.resize(booklet.size());
  const double rate = options_.exclusionRate;
  for (size_t i = 0; i < booklet.size(); ++i) {
    if (rate > 0 && random_.uniform() < rate) {
      // One in three exclusions is an omission (the first code), the rest items not
      // administered or not reached (the second).
      record.responses[i] = plan_.exclusionCodes[random_.below(3) == 0 ? 0 : 1];
      continue;
    }
    const bool harder = affected && affectedItem(booklet[i] - 1);
    record.responses[i] =
        drawResponse(items_[booklet[i] - 1], harder ? theta - options_.effect : theta);
  }
}

}  // namespace simulate
