// Model-2 category terms, normalizers and expected scores at an ability, and the bisection for
// the ability of an expected total score.
#include "conditional/ability_terms.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// A three-parameter item: one response category and a guessing parameter above 0.
bool guesses(const AbilityItem& item) { return item.stepSums.size() == 1 && item.guessing > 0.0; }

// log(1 + e^x), without overflow for large x.
double softPlus(double x) {
  return x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

}  // namespace

void abilityTerms(const AbilityItem& item, double theta, double meanDiscrimination,
                  std::span<double> terms) {
  const double a = item.discrimination;
  const double factor = meanDiscrimination * item.weight;
  const double r = std::exp((a - factor) * theta);
  if (guesses(item)) {
    const double c = item.guessing;
    terms[0] = (c * std::exp(-factor * theta) + item.zeroTerms[0] * r) / (1.0 - c);
    return;
  }
  double power = r;
  for (size_t k = 0; k < item.zeroTerms.size(); ++k) {
    terms[k] = item.zeroTerms[k] * power;
    power *= r;
  }
}

double logNormalizer(const AbilityItem& item, double theta) {
  const double a = item.discrimination;
  if (guesses(item)) {
    // 1 + (c + e) / (1 - c) = (1 + e) / (1 - c), e = e^{a(θ - b)}.
    return softPlus(a * (theta - item.stepSums[0])) - std::log1p(-item.guessing);
  }
  // 1 + Σ exp(a (k θ - Δ(k))) = 1 + Σ z(k) R^k with R = e^{a θ}, when that stays in range;
  // otherwise the exponents relative to the largest.
  const double ratio = std::exp(a * theta);
  double power = ratio;
  double sum = 1.0;
  for (size_t k = 0; k < item.zeroTerms.size(); ++k) {
    sum += item.zeroTerms[k] * power;
    power *= ratio;
  }
  if (sum < 0x1p900 && ratio > 0x1p-900) return std::log(sum);
  double largest = 0.0;
  for (size_t k = 1; k <= item.stepSums.size(); ++k) {
    largest = std::max(largest, a * (static_cast<double>(k) * theta - item.stepSums[k - 1]));
  }
  sum = std::exp(-largest);
  for (size_t k = 1; k <= item.stepSums.size(); ++k) {
    sum += std::exp(a * (static_cast<double>(k) * theta - item.stepSums[k - 1]) - largest);
  }
  return largest + std::log(sum);
}

double expectedItemScore(const AbilityItem& item, double theta) {
  const double a = item.discrimination;
  const double w = item.weight;
  if (item.stepSums.empty()) return 0.0;
  if (guesses(item)) {
    const double c = item.guessing;
    const double psi = 1.0 / (1.0 + std::exp(-a * (theta - item.stepSums[0])));
    return w * (c + (1.0 - c) * psi);
  }
  double largest = 0.0;
  for (size_t k = 1; k <= item.stepSums.size(); ++k) {
    largest = std::max(largest, a * (static_cast<double>(k) * theta - item.stepSums[k - 1]));
  }
  double sum = std::exp(-largest);
  double scoreSum = 0.0;
  for (size_t k = 1; k <= item.stepSums.size(); ++k) {
    const double e =
        std::exp(a * (static_cast<double>(k) * theta - item.stepSums[k - 1]) - largest);
    sum += e;
    scoreSum += static_cast<double>(k) * e;
  }
  return w * scoreSum / sum;
}

namespace {

// The bisection of abilityAtExpectedScore; `settled(lo, hi)` may end it early, once everything
// left in the bracket [lo, hi] is as good as the answer for the caller (the answer lies in every
// bracket on the way, so that the middle of that bracket stands for it).
// The expected total score of the item set at theta.
double expectedTotalScore(const CategorizationItems& items, std::span<const int16> bookletItems,
                          std::span<const int16> excludedItems, double theta) {
  double total = 0.0;
  for (const int16 item : bookletItems) {
    if (items.category[item] <= 0 || items.levels[item] <= 0) continue;
    if (std::find(excludedItems.begin(), excludedItems.end(), item) != excludedItems.end()) {
      continue;
    }
    total += expectedItemScore(abilityItemOf(items, item), theta);
  }
  return total;
}

template <class ExpectedTotal, class Settled>
ScoreAbility bisectExpectedScore(ExpectedTotal expectedTotal, int score, Settled settled) {
  const double target = score;
  double lo = -abilityBound;
  double hi = abilityBound;
  if (!(expectedTotal(lo) < target)) return {lo, true};
  if (!(expectedTotal(hi) > target)) return {hi, true};
  // The expected total score increases with the ability: halve the bracket until it is far
  // narrower than the grid the ability is rounded to (44 halvings of the 12 logits).
  while (hi - lo > 1e-12) {
    if (settled(lo, hi)) break;
    const double middle = 0.5 * (lo + hi);
    const double e = expectedTotal(middle);
    if (e == target) return {middle, false};
    (e < target ? lo : hi) = middle;
  }
  return {0.5 * (lo + hi), false};
}

}  // namespace

ScoreAbility abilityAtExpectedScore(const CategorizationItems& items,
                                    std::span<const int16> bookletItems,
                                    std::span<const int16> excludedItems, int score) {
  return bisectExpectedScore(
      [&](double theta) { return expectedTotalScore(items, bookletItems, excludedItems, theta); },
      score, [](double, double) { return false; });
}

namespace {

template <class ExpectedTotal>
long roundedAbility(ExpectedTotal expectedTotal, int score, double pointsPerUnit) {
  // Rounding is monotone, so once both ends of the bracket round alike, so does all between.
  const ScoreAbility found = bisectExpectedScore(expectedTotal, score, [&](double lo, double hi) {
    return std::lround(lo * pointsPerUnit) == std::lround(hi * pointsPerUnit);
  });
  return std::lround(found.theta * pointsPerUnit);
}

}  // namespace

long roundedAbilityAtExpectedScore(const CategorizationItems& items,
                                   std::span<const int16> bookletItems,
                                   std::span<const int16> excludedItems, int score,
                                   double pointsPerUnit) {
  return roundedAbility(
      [&](double theta) { return expectedTotalScore(items, bookletItems, excludedItems, theta); },
      score, pointsPerUnit);
}

void ExpectedTotalScores::clear() {
  used_.fill(false);
  held_ = 0;
}

double ExpectedTotalScores::at(const CategorizationItems& items,
                               std::span<const int16> bookletItems,
                               std::span<const int16> excludedItems, double theta) {
  // Open addressing on the bits of theta; once the table is three quarters full the further
  // abilities are computed each time.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(theta);
  size_t slot = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 55) % slotCount;
  for (; used_[slot]; slot = (slot + 1) % slotCount) {
    if (std::bit_cast<std::uint64_t>(theta_[slot]) == bits) return total_[slot];
  }
  const double total = expectedTotalScore(items, bookletItems, excludedItems, theta);
  if (held_ < slotCount / 4 * 3) {
    used_[slot] = true;
    theta_[slot] = theta;
    total_[slot] = total;
    ++held_;
  }
  return total;
}

long roundedAbilityAtExpectedScore(ExpectedTotalScores& totals, const CategorizationItems& items,
                                   std::span<const int16> bookletItems,
                                   std::span<const int16> excludedItems, int score,
                                   double pointsPerUnit) {
  return roundedAbility(
      [&](double theta) { return totals.at(items, bookletItems, excludedItems, theta); }, score,
      pointsPerUnit);
}
