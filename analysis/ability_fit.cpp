// The likelihoods of the item sets' scores at the nodes, on several threads, and the fits of the
// groups' distributions to them.
#include "analysis/ability_fit.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "analysis/mixture_nodes.h"
#include "conditional/score_vector_mixture.h"

namespace {

// Runs work(i) for i = 0..count-1 on up to `threads` threads (the calling thread one of them);
// the first exception of any is thrown again here once all have stopped.
template <class Work>
void forEachOnThreads(size_t count, int threads, const Work& work) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto run = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next.store(count);
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count) - 1;
  for (size_t t = 0; t < wanted && count > 0; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // a thread the system cannot give is done without
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Item sets a batch: their likelihoods are held together, then handed on in order.
constexpr size_t itemSetsPerBatch = 256;

}  // namespace

int scoreLogLikelihoods(const CategorizationItems& items, const BookletTable& booklets, int booklet,
                        std::span<const int16> excluded, std::span<const double> normalizers,
                        SymmetricFunctionSet& work, std::vector<double>& out) {
  const size_t width = items.category.size();
  std::vector<double> exponents;
  work.setOutsideTables(false);
  int most = -1;
  for (int q = 0; q < abilityNodeCount; ++q) {
    work.computeSymmetricFunctionsAt(items, booklet, booklets.itemsOf(booklet), excluded,
                                     abilityOfNode(q),
                                     normalizers.subspan(static_cast<size_t>(q) * width, width));
    if (q == 0) {
      most = work.itemSetMaxScore();
      out.assign(static_cast<size_t>(most + 1) * abilityNodeCount,
                 -std::numeric_limits<double>::infinity());
    }
    const AbilityNode node = abilityNodeOf(work, exponents);
    for (int s = 0; s <= most; ++s) {
      const double logGamma = node.logGammaAll(s);
      if (!(logGamma > -std::numeric_limits<double>::infinity())) continue;
      out[static_cast<size_t>(s) * abilityNodeCount + static_cast<size_t>(q)] =
          logGamma + node.meanDiscrimination * s * node.ability - node.logNormalizer;
    }
  }
  return most;
}

std::vector<GroupAbility> fitGroupAbilities(const CategorizationItems& items,
                                            const BookletTable& booklets,
                                            std::span<const ItemSetKey> itemSets,
                                            std::span<const AbilityPatternCount> patterns,
                                            int groupCount, AbilityDistributionForm form,
                                            int threads) {
  const size_t groups = static_cast<size_t>(std::max(groupCount, 0)) + 1;
  std::vector<AbilityPatterns> sets(groups);
  const std::vector<double> normalizers = nodeLogNormalizers(items);

  // The likelihoods of a batch of item sets on the threads, then their patterns in order.
  std::vector<std::vector<double>> likelihoods(itemSetsPerBatch);
  std::vector<int> most(itemSetsPerBatch);
  std::vector<SymmetricFunctionSet> work(static_cast<size_t>(std::max(threads, 1)));
  std::mutex workMutex;
  std::vector<SymmetricFunctionSet*> spare;
  for (SymmetricFunctionSet& set : work) spare.push_back(&set);
  size_t next = 0;  // the first pattern not yet added
  for (size_t first = 0; first < itemSets.size(); first += itemSetsPerBatch) {
    const size_t count = std::min(itemSetsPerBatch, itemSets.size() - first);
    forEachOnThreads(count, threads, [&](size_t i) {
      SymmetricFunctionSet* set = nullptr;
      {
        const std::lock_guard lock(workMutex);
        set = spare.back();
        spare.pop_back();
      }
      const ItemSetKey& key = itemSets[first + i];
      try {
        most[i] = scoreLogLikelihoods(items, booklets, key.booklet, key.excluded, normalizers, *set,
                                      likelihoods[i]);
      } catch (...) {
        const std::lock_guard lock(workMutex);
        spare.push_back(set);
        throw;
      }
      const std::lock_guard lock(workMutex);
      spare.push_back(set);
    });
    for (; next < patterns.size() && static_cast<size_t>(patterns[next].itemSet) < first + count;
         ++next) {
      const AbilityPatternCount& p = patterns[next];
      const size_t i = static_cast<size_t>(p.itemSet) - first;
      if (p.score < 0 || p.score > most[i]) continue;
      const auto row =
          std::span<const double>(likelihoods[i])
              .subspan(static_cast<size_t>(p.score) * abilityNodeCount, abilityNodeCount);
      sets[static_cast<size_t>(p.group)].add(row, static_cast<double>(p.count), !p.extreme);
    }
  }

  // Each fit starts from the standard normal, so that it depends on the counts alone; the
  // groups are fitted side by side.
  const auto fit = [&](std::span<const AbilityPatterns* const> fitted) {
    const AbilityDistributionFit found = fitAbilityDistribution(fitted, form);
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
  forEachOnThreads(groups, threads, [&](size_t g) {
    if (g == 0) {
      if (anyEmpty) abilities[0] = fit(all);
      return;
    }
    if (!(sets[g].records() > 0.0)) return;
    const AbilityPatterns* own[] = {&sets[g]};
    abilities[g] = fit(own);
  });
  for (size_t g = 1; g < groups; ++g) {
    if (sets[g].records() > 0.0) continue;
    abilities[g] = abilities[0];
    abilities[g].persons = 0.0;
  }
  abilities[0] = GroupAbility{};
  return abilities;
}
