// The mixture's rows of every counted pattern, item set by item set on the threads.
#include "analysis/mixture_rows.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <tuple>

#include "analysis/mixture_nodes.h"
#include "analysis/work_on_threads.h"
#include "conditional/conditional_tables.h"
#include "conditional/item_set_maxima.h"
#include "recordio/job_error.h"

// Computes one row of conditional tables per counted pattern ahead of use and looks the rows up
// later. compute() lays out an index from item sets to their patterns, prepares what the threads
// share, then handles each item set as one task that mixes the groups of a score in batches.
// find() searches the same index twice, first for the item set and then for score and group, so
// both depend on the order of compute()'s input. Until compute() has run, and again after clear(),
// there is nothing to find.
void MixtureRows::clear() {
  itemSets_ = {};
  firstPattern_ = {};
  patterns_ = {};
  rows_ = {};
  width_ = 0;
}

void MixtureRows::compute(const CategorizationItems& items, const BookletTable& booklets,
                          std::span<const ItemSetKey> itemSets,
                          std::span<const AbilityPatternCount> patterns,
                          std::span<const GroupAbility> groups, const ScoreRowShape& shape,
                          int threads) {
  clear();
  itemSets_.assign(itemSets.begin(), itemSets.end());
  width_ = static_cast<size_t>(shape.width());
  patterns_.resize(patterns.size());
  firstPattern_.assign(itemSets.size() + 1, patterns.size());
  // Going backwards leaves the lowest pattern number of each item set in place; a set without
  // patterns keeps the total count for now.
  for (size_t n = patterns.size(); n-- > 0;) {
    patterns_[n] = {patterns[n].score, patterns[n].group, false};
    firstPattern_[static_cast<size_t>(patterns[n].itemSet)] = n;
  }
  // Gives an empty item set the start of the next one, so that its range is empty. With five
  // patterns, sets 0 and 2 starting at 0 and 2 and set 1 empty, {0, 5, 2, 5} becomes {0, 2, 2, 5}.
  for (size_t i = itemSets.size(); i-- > 0;) {
    firstPattern_[i] = std::min(firstPattern_[i], firstPattern_[i + 1]);
  }
  rows_.assign(patterns.size() * width_, 0.0);

  // The storage of one thread's work, taken here rather than on the threads, each of which would
  // take address space of its own.
  struct Work {
    MixtureNodes nodes;
    std::array<ConditionalTables, MixtureNodes::mostGroupsMixedAtOnce> tables;
  };
  int largest = 0;
  std::vector<ItemSetMaxima> maxima;
  maxima.reserve(itemSets.size());
  for (const ItemSetKey& key : itemSets) {
    maxima.push_back(
        itemSetMaxima(items, key.booklet, booklets.itemsOf(key.booklet), key.excluded));
    largest = std::max<int>(largest, maxima.back().itemSetMaxScore);
  }
  // The nodes keep only a span of these, so they must outlive the threads' work below.
  const std::vector<double> normalizers = nodeLogNormalizers(items);
  std::vector<NodeWeights> groupWeights(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) fillNodeWeights(groups[g], groupWeights[g]);
  std::vector<std::unique_ptr<Work>> work;
  for (int t = 0; t < std::max(threads, 1); ++t) {
    work.push_back(std::make_unique<Work>());
    work.back()->nodes.reserve(largest);
  }
  // Guards the spare list alone. There is one Work per thread, so a task finds one free as long as
  // no more than that many run at once.
  std::mutex workMutex;
  std::vector<Work*> spare;
  for (const std::unique_ptr<Work>& w : work) spare.push_back(w.get());

  forEachOnThreads(itemSets.size(), threads, [&](size_t i) {
    Work* w = nullptr;
    {
      const std::lock_guard lock(workMutex);
      w = spare.back();
      spare.pop_back();
    }
    const ItemSetKey& key = itemSets[i];
    const std::span<const int16> categoryMax = std::span<const int16>(maxima[i].categoryMaxScore)
                                                   .first(static_cast<size_t>(shape.ncat) + 1);
    const size_t end = firstPattern_[i + 1];
    size_t n = firstPattern_[i];
    try {
      w->nodes.select(items, key.booklet, booklets.itemsOf(key.booklet), key.excluded, normalizers);
      // The groups of one score mixed together, so that they share each node's products.
      std::array<const NodeWeights*, MixtureNodes::mostGroupsMixedAtOnce> mixed{};
      std::array<size_t, MixtureNodes::mostGroupsMixedAtOnce> mixedPatterns{};
      while (n < end) {
        const AbilityPatternCount& p = patterns[n];
        if (p.extreme || p.score < 0 || p.score > maxima[i].itemSetMaxScore) {
          ++n;
          continue;
        }
        size_t count = 0;
        // Patterns of one score stand together, so the scan stops at the next score. Pattern n
        // itself always qualifies, hence count is at least 1.
        for (size_t m = n; m < end && count < mixed.size(); ++m) {
          const AbilityPatternCount& other = patterns[m];
          if (other.score != p.score) break;
          if (other.extreme) continue;
          mixed[count] = &groupWeights[static_cast<size_t>(other.group)];
          mixedPatterns[count] = m;
          ++count;
        }
        w->nodes.mixScores(std::span(mixed).first(count), shape.ncat, categoryMax, p.score,
                           std::span(w->tables).first(count));
        // No lock is needed: every pattern belongs to one item set, so tasks write different rows.
        // The flag is set last, so a pattern whose mixing threw stays uncomputed.
        for (size_t g = 0; g < count; ++g) {
          const size_t at = mixedPatterns[g];
          layScoreRow(w->tables[g], p.score, shape,
                      std::span<double>(rows_).subspan(at * width_, width_));
          patterns_[at].computed = true;
        }
        // Continues after the last pattern mixed; groups of the same score beyond the batch limit
        // form the next batch.
        n = mixedPatterns[count - 1] + 1;
      }
    } catch (const JobError&) {
      // The rows of this item set and score on are left to the table store.
    }
    const std::lock_guard lock(workMutex);
    spare.push_back(w);
  });
}

const double* MixtureRows::find(int booklet, std::span<const int16> excluded, int group,
                                int s) const {
  // Must match the order of the item sets given to compute(): booklet first, then excluded items
  // lexicographically.
  const auto before = [](const ItemSetKey& key, const std::pair<int, std::span<const int16>>& x) {
    if (key.booklet != x.first) return key.booklet < x.first;
    return std::lexicographical_compare(key.excluded.begin(), key.excluded.end(), x.second.begin(),
                                        x.second.end());
  };
  const auto wanted = std::make_pair(booklet, excluded);
  const auto set = std::lower_bound(itemSets_.begin(), itemSets_.end(), wanted, before);
  if (set == itemSets_.end() || set->booklet != booklet ||
      !std::equal(set->excluded.begin(), set->excluded.end(), excluded.begin(), excluded.end())) {
    return nullptr;
  }
  const size_t i = static_cast<size_t>(set - itemSets_.begin());
  const auto first = patterns_.begin() + static_cast<std::ptrdiff_t>(firstPattern_[i]);
  const auto last = patterns_.begin() + static_cast<std::ptrdiff_t>(firstPattern_[i + 1]);
  const auto at = std::lower_bound(first, last, std::make_pair(s, group),
                                   [](const Pattern& p, const std::pair<int, int>& x) {
                                     return std::pair<int, int>(p.score, p.group) < x;
                                   });
  // An uncomputed pattern still has a row of zeros, which must not pass for a result. The pointer
  // returned holds until the next compute() or clear().
  if (at == last || at->score != s || at->group != group || !at->computed) return nullptr;
  return rows_.data() + static_cast<size_t>(at - patterns_.begin()) * width_;
}
