// The lists of items that the recursions run over: an item's weight, response categories and
// parameters, appended one item at a time or taken from the start of another list; and the
// parameter of a dichotomous item with guessing at ability 0.
#include "conditional/item_list.h"

void ItemList::clear() {
  count = 0;
  weights.resize(1);
  levels.resize(1);
  offsets.resize(2);
  offsets[1] = 0;
  params.resize(1);
  max = 0;
}

void ItemList::append(int16 weight, int16 levelCount, std::span<const double> parameters) {
  ++count;
  weights.push_back(weight);
  levels.push_back(levelCount);
  offsets.push_back(static_cast<int16>(offsets[count] + levelCount));
  // One to a few values: appended one by one, cheaper than a block copy of that size.
  for (const double p : parameters) params.push_back(p);
  max = static_cast<int16>(max + weight * levelCount);
}

void ItemList::assignFirst(const ItemList& other, int16 first) {
  const auto upTo = [](const auto& from, auto& to, size_t end) {
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(end));
  };
  const size_t n = static_cast<size_t>(first);
  upTo(other.weights, weights, n + 1);
  upTo(other.levels, levels, n + 1);
  upTo(other.offsets, offsets, n + 2);
  upTo(other.params, params, static_cast<size_t>(other.offsets[n + 1]) + 1);
  count = first;
  int points = 0;
  for (size_t i = 1; i <= n; ++i) points += weights[i] * levels[i];
  max = static_cast<int16>(points);
}

double oddsAtAbilityZero(double term, double guessing) {
  if (!(guessing > 0.0)) return term;
  const double p = term * (1.0 - guessing) / (term + 1.0) + guessing;
  return p / (1.0 - p);
}
