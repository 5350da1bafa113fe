// The summation recursion for the elementary symmetric functions, the item set with its
// category lists, and the expected category scores given the total score.
#include "conditional/symmetric_functions.h"

#include <algorithm>
#include <string>

#include "recordio/job_error.h"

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
  params.insert(params.end(), parameters.begin(), parameters.end());
  max = static_cast<int16>(max + weight * levelCount);
}

void elementarySymmetricFunctions(const ItemList& list, std::vector<double>& table,
                                  std::vector<double>& buffer) {
  const size_t size = static_cast<size_t>(list.max) + 1;
  table.resize(size);
  buffer.resize(size);
  // Each item moves the result to the other buffer, so start where an even number of moves
  // ends in `table`.
  double* current = list.count % 2 == 0 ? table.data() : buffer.data();
  double* next = list.count % 2 == 0 ? buffer.data() : table.data();
  current[0] = 1.0;
  int t = 0;  // largest score reached with the items so far
  for (int k = 1; k <= list.count; ++k) {
    const int w = list.weights[k];
    const int m = list.levels[k];
    const double* pi = list.params.data() + list.offsets[k];  // pi[1..m]
    // Category 0 of item k: every score reached so far is kept as it is ...
    std::copy(current, current + t + 1, next);
    std::fill(next + t + 1, next + t + w * m + 1, 0.0);
    // ... and category x moves each of them up by w*x, with the factor pi(x).
    for (int x = 1; x <= m; ++x) {
      const int shift = w * x;
      for (int u = 0; u <= t; ++u) next[u + shift] += current[u] * pi[x];
    }
    t += w * m;
    std::swap(current, next);
  }
}

std::vector<double> elementarySymmetricFunctions(const ItemList& list) {
  std::vector<double> table;
  std::vector<double> buffer;
  elementarySymmetricFunctions(list, table, buffer);
  return table;
}

double oddsAtAbilityZero(double term, double guessing) {
  if (!(guessing > 0.0)) return term;
  const double p = term * (1.0 - guessing) / (term + 1.0) + guessing;
  return p / (1.0 - p);
}

namespace {

bool isExcluded(int item, std::span<const int16> excludedItems) {
  return std::find(excludedItems.begin(), excludedItems.end(), item) != excludedItems.end();
}

}  // namespace

void SymmetricFunctionSet::computeSymmetricFunctions(const ItemTable& items,
                                                     const BookletTable& booklets,
                                                     int categorization, int ncat, int modelCode,
                                                     int booklet,
                                                     std::span<const int16> excludedItems) {
  if (ncat < 2 || ncat > 4) {
    throw JobError(" ***Error: categorization " + std::to_string(categorization) + " has " +
                   std::to_string(ncat) + " categories; 2 to 4 can be analysed");
  }
  if (booklet < 1 || booklet >= static_cast<int>(booklets.declaredItemCount.size())) {
    throw JobError(" ***Error: booklet " + std::to_string(booklet) + " does not exist");
  }
  ncat_ = ncat;
  itemSet_.clear();
  for (int q = 1; q <= ncat; ++q) {
    inside_[q].clear();
    outside_[q].clear();
  }

  const std::vector<int16>& list = booklets.bookletItems[booklet];
  for (int p = 1; p <= booklets.declaredItemCount[booklet]; ++p) {
    const int item = list[p];
    if (isExcluded(item, excludedItems)) continue;
    const int category = items.category(item, categorization);
    if (category <= 0) continue;

    const int16 weight = items.discriminationIndex[item];
    const int16 levels = items.maxScore[item];
    if (levels > 0 && weight < 0) {
      throw JobError(" ***Error: item " + std::to_string(item) +
                     " has a negative discrimination index");
    }
    // The tables are indexed by score, so the item set's largest score must stay in range.
    const int newMax = itemSet_.max + (levels > 0 ? weight * levels : 0);
    if (newMax > maxScoreTableScore) {
      throw JobError(" ***Error: the items of booklet " + std::to_string(booklet) +
                     " can give a score above " + std::to_string(maxScoreTableScore));
    }

    const int first = levels > 0 ? items.paramOffset[item] : 0;
    itemParams_.resize(std::max<int>(levels, 0));
    for (int x = 1; x <= levels; ++x) {
      const double term = items.expTerms[first + x - 1];
      itemParams_[x - 1] = modelCode == 1 ? term : oddsAtAbilityZero(term, items.guessing[item]);
    }
    // An item without response categories above zero is listed but adds nothing.
    const int16 listedLevels = std::max<int16>(levels, 0);
    itemSet_.append(weight, listedLevels, itemParams_);
    for (int q = 1; q <= ncat; ++q) {
      (q == category ? inside_[q] : outside_[q]).append(weight, listedLevels, itemParams_);
    }
  }

  categoryMax_.fill(0);
  for (int q = 1; q <= ncat; ++q) categoryMax_[q] = inside_[q].max;

  elementarySymmetricFunctions(itemSet_, gammaAll_, recursionBuffer_);
  for (int q = 1; q <= ncat; ++q) {
    elementarySymmetricFunctions(inside_[q], gammaIn_[q], recursionBuffer_);
    elementarySymmetricFunctions(outside_[q], gammaOut_[q], recursionBuffer_);
  }
}

void expectedCategoryScores(const SymmetricFunctionSet& set, int lo, int hi,
                            ConditionalTables& tables) {
  const int ncat = set.ncat();
  tables.reshape(ncat, lo, hi);
  const std::span<const double> gammaAll = set.gammaAll();
  const int maxScore = set.itemSetMaxScore();
  for (int j = 1; j <= ncat; ++j) {
    const std::span<const double> gammaIn = set.gammaIn(j);
    const std::span<const double> gammaOut = set.gammaOut(j);
    const int inMax = set.categoryMaxScore(j);
    const int outMax = set.outsideMaxScore(j);
    for (int s = lo; s <= hi; ++s) {
      if (s < 0 || s > maxScore || gammaAll[s] <= 0.0) {
        tables.E(s, j) = -1.0;
        continue;
      }
      double sum = 0.0;
      for (int v = std::max(0, s - outMax); v <= std::min(inMax, s); ++v) {
        sum += static_cast<double>(v) * gammaIn[v] * gammaOut[s - v] / gammaAll[s];
      }
      tables.E(s, j) = sum;
    }
  }
}
