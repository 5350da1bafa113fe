// The category terms of model-2 items at a given ability, the grid of abilities at which the
// conditional tables are formed, and the ability at which an item set's expected total score is
// a given score.
//
// Under model code 2 the total score is not sufficient for ability: the distribution of the
// category scores given the total score depends on the ability at which the item terms are
// taken. A generalized partial credit (or two-parameter) item has the terms
// exp(a (k θ − Δ(k))), k = 1..m, with Δ(k) the sum of its first k step parameters; a
// three-parameter item (guessing c > 0, difficulty b = Δ(1)) has the odds of a correct
// response, (c + e^{a(θ − b)}) / (1 − c), written so that 1 − P is never formed by a
// subtraction. Every term of an item set is divided by exp(ā w k θ), ā the item set's mean
// discrimination: the factor of a whole response pattern is then exp(ā s θ), the same for every
// pattern of total score s, so it cancels in every conditional probability, while the terms
// stay near the range of the terms at ability 0.
//
// The terms are formed from the terms at ability 0, z(k) = exp(−a Δ(k)), and one exponential
// per item, r = exp((a − ā w) θ): term(k) = z(k) r^k, and for a three-parameter item
// (c exp(−ā w θ) + z(1) r) / (1 − c). With ā w = a, r is 1 and the terms of a two-parameter or
// partial credit item are bit for bit its terms at ability 0, whatever θ.
#pragma once

#include <array>
#include <cmath>
#include <span>

#include "conditional/categorization_items.h"
#include "recordio/fixed_width.h"

// The grid of abilities: multiples of 1/abilityGridPointsPerUnit (0.05) from -6 to 6, numbered
// by index -abilityGridLimit..abilityGridLimit.
inline constexpr int abilityGridPointsPerUnit = 20;
inline constexpr double abilityBound = 6.0;
inline constexpr int abilityGridLimit = 120;  // abilityBound * abilityGridPointsPerUnit

// Returns the index of the grid point nearest to `ability` (halves away from 0), bounded to
// -abilityGridLimit..abilityGridLimit. Requires a finite ability.
inline int16 abilityGridIndex(double ability) {
  const double index = std::round(ability * abilityGridPointsPerUnit);
  if (index <= -abilityGridLimit) return -abilityGridLimit;
  if (index >= abilityGridLimit) return abilityGridLimit;
  return static_cast<int16>(index);
}

// Returns the ability of grid point `index` of a grid with `pointsPerUnit` points per unit: the
// double nearest to index / pointsPerUnit.
inline double abilityOfIndex(int index, int pointsPerUnit = abilityGridPointsPerUnit) {
  return static_cast<double>(index) / static_cast<double>(pointsPerUnit);
}

// What one item's terms at an ability are made of.
struct AbilityItem {
  int16 weight = 1;                   // the score of category k is weight * k
  double discrimination = 0.0;        // a
  double guessing = 0.0;              // c, used by items of one response category when above 0
  std::span<const double> stepSums;   // Δ(1..m) at entries 0..m-1; m = stepSums.size()
  std::span<const double> zeroTerms;  // exp(−a Δ(1..m)), as many
};

// Returns item i of `items` as an AbilityItem. Requires items.hasAbilityValues().
inline AbilityItem abilityItemOf(const CategorizationItems& items, int item) {
  return {items.weight[item], items.discrimination[item], items.guessing[item],
          items.stepSumsOf(item), items.zeroTermsOf(item)};
}

// Fills terms[0..m-1] with the item's category terms at `theta`, each divided by
// exp(meanDiscrimination * weight * k * theta). Requires terms.size() >= m.
void abilityTerms(const AbilityItem& item, double theta, double meanDiscrimination,
                  std::span<double> terms);

// Returns the logarithm of the item's normalizer at `theta`, 1 + the sum of its category terms
// (not divided by anything): the probability of category k is term(k) / normalizer.
double logNormalizer(const AbilityItem& item, double theta);

// Returns the item's expected score at `theta`, the sum of weight * k * P(k | theta).
double expectedItemScore(const AbilityItem& item, double theta);

// The ability whose expected total score on an item set is a given score.
struct ScoreAbility {
  double theta = 0.0;
  bool bounded = false;  // no ability in [-abilityBound, abilityBound] has that expected score:
                         // theta is the bound nearer to it
};

// Returns the ability in [-abilityBound, abilityBound] at which the expected total score of the
// item set equals `score` (found by bisection to the last bits), or the bound nearer to it when
// no ability there gives it (a score at or below the guessing floor, for instance). The item
// set is the one of SymmetricFunctionSet::computeSymmetricFunctions: the items of
// `bookletItems` without `excludedItems` and without the items outside the categorization.
// Requires items.hasAbilityValues().
ScoreAbility abilityAtExpectedScore(const CategorizationItems& items,
                                    std::span<const int16> bookletItems,
                                    std::span<const int16> excludedItems, int score);

// Returns std::lround(theta * pointsPerUnit) for the theta of abilityAtExpectedScore, from only
// as many halvings as the rounding needs: an ability rounded to a coarse grid (the nodes of the
// ability distributions) costs some seven evaluations of the expected total score instead of 44.
long roundedAbilityAtExpectedScore(const CategorizationItems& items,
                                   std::span<const int16> bookletItems,
                                   std::span<const int16> excludedItems, int score,
                                   double pointsPerUnit);

// The expected total scores of one item set at the abilities the bisections meet, each computed
// once: the bisections of the scores of one item set start from the same bracket and halve it
// at the same abilities until they part, so that most of their steps are shared.
class ExpectedTotalScores {
 public:
  // Forgets what was computed: to be called whenever the item set changes.
  void clear();
  // The expected total score of the item set at theta, the same bits as computed anew; the item
  // set must be the same from one clear() to the next.
  double at(const CategorizationItems& items, std::span<const int16> bookletItems,
            std::span<const int16> excludedItems, double theta);

 private:
  static constexpr size_t slotCount = 512;
  std::array<bool, slotCount> used_{};
  std::array<double, slotCount> theta_{};
  std::array<double, slotCount> total_{};
  size_t held_ = 0;
};

// roundedAbilityAtExpectedScore, the same result, the expected total scores taken from `totals`
// (which holds those of this item set or none).
long roundedAbilityAtExpectedScore(ExpectedTotalScores& totals, const CategorizationItems& items,
                                   std::span<const int16> bookletItems,
                                   std::span<const int16> excludedItems, int score,
                                   double pointsPerUnit);
