// The likelihoods of the item sets' scores at the nodes, on several threads, and the fits of the
// groups' distributions to them.
#include "analysis/ability_fit.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include "analysis/chunk_workers.h"
#include "analysis/mixture_nodes.h"
#include "conditional/item_set_maxima.h"
#include "conditional/score_vector_mixture.h"

namespace {

// Item sets a batch: their likelihoods are held together, then handed on in order.
constexpr size_t itemSetsPerBatch = 256;

}  // namespace

std::vector<GroupAbility> fitGroupAbilities(const CategorizationItems& items,
                                            const BookletTable& booklets,
                                            std::span<const ItemSetKey> itemSets,
                                            std::span<const AbilityPatternCount> patterns,
                                            int groupCount, AbilityDistributionForm form,
                                            int threads) {
  const size_t groups = static_cast<size_t>(std::max(groupCount, 0)) + 1;
  std::vector<AbilityPatterns> sets(groups);
  // Every group's patterns of an item set and score share one row.
  AbilityLikelihoodRows rows;
  {
    std::vector<size_t> patternsOf(groups, 0);
    for (const AbilityPatternCount& p : patterns) ++patternsOf[static_cast<size_t>(p.group)];
    for (size_t g = 0; g < groups; ++g) sets[g].reserve(patternsOf[g]);
  }
  const std::vector<double> normalizers = nodeLogNormalizers(items);

  // The likelihoods of a batch of item sets' scores on the threads, then their patterns in
  // order. The patterns of an item set come together, in the order of their scores.
  int largest = 0;
  for (const ItemSetKey& key : itemSets) {
    largest = std::max<int>(
        largest, itemSetMaxima(items, key.booklet, booklets.itemsOf(key.booklet), key.excluded)
                     .itemSetMaxScore);
  }
  std::vector<size_t> firstPattern(itemSets.size() + 1, patterns.size());
  for (size_t n = patterns.size(); n-- > 0;) {
    firstPattern[static_cast<size_t>(patterns[n].itemSet)] = n;
  }
  for (size_t i = itemSets.size(); i-- > 0;) {
    firstPattern[i] = std::min(firstPattern[i], firstPattern[i + 1]);
  }
  // Each distinct score of an item set has one row; the rows of a batch lie one after another
  // in one buffer, taken here, not on the threads, each of which would take address space of
  // its own (and keep it).
  std::vector<size_t> firstRow(itemSets.size() + 1, 0);
  for (size_t i = 0; i < itemSets.size(); ++i) {
    size_t distinct = 0;
    for (size_t n = firstPattern[i]; n < firstPattern[i + 1]; ++n) {
      if (n == firstPattern[i] || patterns[n].score != patterns[n - 1].score) ++distinct;
    }
    firstRow[i + 1] = firstRow[i] + distinct;
  }
  std::vector<double> likelihoods;
  std::vector<MixtureNodes> work(static_cast<size_t>(std::max(threads, 1)));
  for (MixtureNodes& nodes : work) {
    nodes.setTotalScoresOnly(true);  // the fit reads P(s | θ) alone
    nodes.reserve(largest);
  }
  ChunkWorkers workers(threads);
  std::mutex workMutex;
  std::vector<MixtureNodes*> spare;
  for (MixtureNodes& nodes : work) spare.push_back(&nodes);
  for (size_t first = 0; first < itemSets.size(); first += itemSetsPerBatch) {
    const size_t count = std::min(itemSetsPerBatch, itemSets.size() - first);
    likelihoods.resize((firstRow[first + count] - firstRow[first]) * abilityNodeCount);
    workers.run(count, [&](size_t i) {
      MixtureNodes* nodes = nullptr;
      {
        const std::lock_guard lock(workMutex);
        nodes = spare.back();
        spare.pop_back();
      }
      const ItemSetKey& key = itemSets[first + i];
      const size_t begin = firstPattern[first + i];
      const size_t end = firstPattern[first + i + 1];
      double* values =
          likelihoods.data() + (firstRow[first + i] - firstRow[first]) * abilityNodeCount;
      try {
        nodes->select(items, key.booklet, booklets.itemsOf(key.booklet), key.excluded, normalizers);
        const int most =
            itemSetMaxima(items, key.booklet, booklets.itemsOf(key.booklet), key.excluded)
                .itemSetMaxScore;
        for (size_t n = begin; n < end; ++n) {
          if (n > begin && patterns[n].score == patterns[n - 1].score) {
            continue;  // the row of the score's first group serves them all
          }
          const auto row = std::span<double>(values, abilityNodeCount);
          values += abilityNodeCount;
          if (patterns[n].score < 0 || patterns[n].score > most) {
            std::fill(row.begin(), row.end(), -std::numeric_limits<double>::infinity());
          } else {
            nodes->scoreLogLikelihoods(patterns[n].score, abilityPatternCutoff, row);
          }
        }
      } catch (...) {
        const std::lock_guard lock(workMutex);
        spare.push_back(nodes);
        throw;
      }
      const std::lock_guard lock(workMutex);
      spare.push_back(nodes);
    });
    const double* values = likelihoods.data();
    for (size_t i = 0; i < count; ++i) {
      const size_t begin = firstPattern[first + i];
      int32 row = -1;
      for (size_t n = begin; n < firstPattern[first + i + 1]; ++n) {
        const AbilityPatternCount& p = patterns[n];
        if (n == begin || p.score != patterns[n - 1].score) {
          row = rows.add(std::span<const double>(values, abilityNodeCount));
          values += abilityNodeCount;
        }
        sets[static_cast<size_t>(p.group)].add(rows, row, static_cast<double>(p.count), !p.extreme);
      }
    }
  }
  likelihoods = {};
  work = {};

  // Each fit starts from the standard normal, so that it depends on the counts alone; the
  // groups are fitted one after another, each EM step's chunks of patterns on every thread.
  const AbilityChunkRunner runner = [&](size_t count, const std::function<void(size_t)>& step) {
    workers.run(count, step);
  };
  const auto fit = [&](std::span<const AbilityPatterns* const> fitted) {
    const AbilityDistributionFit found = fitAbilityDistribution(fitted, form, 0.0, 1.0, {}, runner);
    GroupAbility ability;
    ability.mean = found.mean;
    ability.variance = found.sd * found.sd;
    ability.nodeWeights = found.weights;
    ability.form = form;
    ability.iterations = found.iterations;
    ability.converged = found.converged;
    for (const AbilityPatterns* set : fitted) ability.persons += set->records();
    return ability;
  };
  std::vector<GroupAbility> abilities(groups);
  std::vector<const AbilityPatterns*> all;
  bool anyEmpty = false;
  for (size_t g = 1; g < groups; ++g) {
    all.push_back(&sets[g]);
    anyEmpty = anyEmpty || !(sets[g].records() > 0.0);
  }
  // Entry 0: all groups together, for those without records.
  if (anyEmpty) abilities[0] = fit(all);
  for (size_t g = 1; g < groups; ++g) {
    if (!(sets[g].records() > 0.0)) continue;
    const AbilityPatterns* own[] = {&sets[g]};
    abilities[g] = fit(own);
  }
  for (size_t g = 1; g < groups; ++g) {
    if (sets[g].records() > 0.0) continue;
    abilities[g] = abilities[0];
    abilities[g].persons = 0.0;
  }
  abilities[0] = GroupAbility{};
  return abilities;
}

namespace {

// Every value the fit reads of the items: for each item whether it lies inside the
// categorization with response categories, and for such an item its weight and parameters.
std::vector<double> fittedItemValues(const CategorizationItems& items) {
  std::vector<double> values;
  for (size_t i = 1; i < items.category.size(); ++i) {
    const int item = static_cast<int>(i);
    const bool inside = items.category[i] > 0 && items.levels[i] > 0;
    values.push_back(inside ? 1.0 : 0.0);
    if (!inside) continue;
    values.push_back(items.weight[i]);
    values.push_back(items.levels[i]);
    const auto append = [&](std::span<const double> x) {
      values.insert(values.end(), x.begin(), x.end());
    };
    append(items.parametersOf(item));
    if (!items.hasAbilityValues()) continue;
    values.push_back(items.discrimination[i]);
    values.push_back(items.guessing[i]);
    append(items.stepSumsOf(item));
    append(items.zeroTermsOf(item));
  }
  return values;
}

}  // namespace

namespace {

uint64_t patternWord(const AbilityPatternCount& p) {
  return static_cast<uint64_t>(static_cast<uint32_t>(p.itemSet)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(p.score)) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(p.group));
}

uint64_t countWord(const AbilityPatternCount& p) {
  return static_cast<uint64_t>(p.count) << 1 | (p.extreme ? 1u : 0u);
}

}  // namespace

bool AbilityFits::describes(const Held& held, std::span<const ItemSetKey> itemSets,
                            std::span<const AbilityPatternCount> patterns) {
  if (held.patterns.size() != 2 * patterns.size()) return false;
  size_t at = 0;
  for (const ItemSetKey& key : itemSets) {
    if (at + 2 + key.excluded.size() > held.itemSets.size() || held.itemSets[at] != key.booklet ||
        held.itemSets[at + 1] != static_cast<int16>(key.excluded.size()) ||
        !std::equal(key.excluded.begin(), key.excluded.end(),
                    held.itemSets.begin() + static_cast<std::ptrdiff_t>(at + 2))) {
      return false;
    }
    at += 2 + key.excluded.size();
  }
  if (at != held.itemSets.size()) return false;
  for (size_t n = 0; n < patterns.size(); ++n) {
    if (held.patterns[2 * n] != patternWord(patterns[n]) ||
        held.patterns[2 * n + 1] != countWord(patterns[n])) {
      return false;
    }
  }
  return true;
}

void AbilityFits::describe(std::span<const ItemSetKey> itemSets,
                           std::span<const AbilityPatternCount> patterns, Held& held) {
  held.itemSets.clear();
  for (const ItemSetKey& key : itemSets) {
    held.itemSets.push_back(key.booklet);
    held.itemSets.push_back(static_cast<int16>(key.excluded.size()));
    held.itemSets.insert(held.itemSets.end(), key.excluded.begin(), key.excluded.end());
  }
  held.itemSets.shrink_to_fit();
  held.patterns.clear();
  held.patterns.reserve(2 * patterns.size());
  for (const AbilityPatternCount& p : patterns) {
    held.patterns.push_back(patternWord(p));
    held.patterns.push_back(countWord(p));
  }
}
std::vector<GroupAbility> AbilityFits::fit(const CategorizationItems& items,
                                           const BookletTable& booklets,
                                           std::span<const ItemSetKey> itemSets,
                                           std::span<const AbilityPatternCount> patterns,
                                           int groupCount, AbilityDistributionForm form,
                                           int threads) {
  Held fitted;
  fitted.items = fittedItemValues(items);
  fitted.groupCount = groupCount;
  fitted.form = form;
  for (const Held& held : held_) {
    if (held.groupCount == groupCount && held.form == form && held.items == fitted.items &&
        describes(held, itemSets, patterns)) {
      ++reused_;
      return held.fits;
    }
  }
  fitted.fits = fitGroupAbilities(items, booklets, itemSets, patterns, groupCount, form, threads);
  // Described once the fit has let go of its memory.
  describe(itemSets, patterns, fitted);
  held_.push_back(std::move(fitted));
  return held_.back().fits;
}
