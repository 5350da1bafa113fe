// Simulated persons: each record's booklet, group, ability and responses, drawn from the
// model that the program assumes, plus the occasional blank or faulty record.
#pragma once

#include <vector>

#include "tools/simulate/design.h"
#include "tools/simulate/options.h"
#include "tools/simulate/parameters.h"
#include "tools/simulate/random.h"
#include "tools/simulate/record_plan.h"

namespace simulate {

// Returns the mean ability of group g (1-based): the means are spaced --group-spacing apart
// and centred on 0.
double groupMean(const Options& options, int g);

enum class RecordKind { Valid, Blank, BookletOutOfRange, GroupOutOfRange };

struct SimulatedRecord {
  RecordKind kind = RecordKind::Valid;
  int booklet = 0;  // as written: 1..B, or 0 / B+1 for BookletOutOfRange (0-based
                    // bookletIndex holds the booklet whose responses were drawn)
  int bookletIndex = 0;
  int group = 0;               // as written: 1..G, or 0 / G+1 for GroupOutOfRange
  std::vector<int> responses;  // booklet order: a score 0..maxScore or an exclusion code
  double theta = 0.0;          // the person's ability
  double selection = 1.0;      // with --person-variables: the probability of being sampled
};

// Draws records one after another from the person stream of the seed.
//
// Abilities have a mean per group and standard deviation 1, normal unless --ability-shape
// says otherwise; groups and booklets are
// drawn with equal probability. A response x of an item with maximum score m has, with a the
// item's slope (model 1: its integer weight) and S(x) the sum of its first x step parameters,
// P(x) proportional to exp(a * (x * theta - S(x))); a dichotomous item under model 2 adds its
// guessing parameter c: P(1) = c + (1 - c) / (1 + exp(-a * (theta - delta))). With --effect X
// the persons of group 1 meet the items of category 1 of categorization 1 at theta - X, as if
// every step parameter of those items were X larger (with --effect-items N only the N
// lowest-numbered of them). With --person-variables a person is
// sampled with the probability selectionProbability(theta), and drawn again (group and
// ability) until one is, so that the data are a sample with unequal selection probabilities.
double selectionProbability(const Options& options, double theta);

class PersonSimulator {
 public:
  PersonSimulator(const Options& options, const Design& design,
                  const std::vector<ItemParameters>& items, const RecordPlan& plan);

  // Fills `record` with the next record. Blank and faulty records are drawn at the options'
  // rate; a faulty one still carries the responses of a real booklet.
  void next(SimulatedRecord& record);

 private:
  int drawResponse(const ItemParameters& item, double theta);
  // Whether the effect touches item i (0-based): an item of category 1 of categorization 1,
  // among the first --effect-items of them when that is given.
  bool affectedItem(int i) const { return affectedItem_[static_cast<size_t>(i)]; }

  const Options& options_;
  const Design& design_;
  const std::vector<ItemParameters>& items_;
  const RecordPlan& plan_;
  Random random_;
  Random selectionRandom_;          // whether a drawn person is sampled, a stream of its own
  std::vector<double> weights_;     // work space of a partial credit draw
  std::vector<bool> affectedItem_;  // [0..items - 1]
};

}  // namespace simulate
