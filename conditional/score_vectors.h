// The conditional distribution of the score vectors of a total score: every way the total score
// can split over the categories, with its probability under the model. From it come the
// conditional covariances W of the category scores given the total score and, for two or three
// categories, the median statistic C and the probabilities P of the final profile types.
//
// With two or three categories the vectors of one total score are held in work arrays of a
// size the caller sets; when they do not fit, the computation stops and says so, and the caller
// enlarges the arrays and asks again. Four categories have neither median nor types, so their
// covariances come from the tables of categories and pairs of categories without visiting the
// vectors (four_category_covariances.h), and nothing is stored.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "conditional/category_counts.h"
#include "conditional/conditional_tables.h"
#include "conditional/symmetric_functions.h"
#include "recordio/fixed_width.h"

inline constexpr int32 initialWorkSpaceSize = 1024;

// A vector number with its profile statistic. The sort moves the statistic along with the
// number, which spares it a lookup per comparison and gives the same order.
struct RankedVector {
  double statistic = 0.0;
  int32 number = 0;
};

// The work arrays for the score vectors of one total score, each indexed 1..workSpaceSize
// (entry 0 unused), and the range stack of the sort. Nothing in them carries from one total
// score to the next.
class ScoreVectorWork {
 public:
  explicit ScoreVectorWork(int32 size = initialWorkSpaceSize) { setWorkSpaceSize(size); }

  int32 workSpaceSize() const { return size_; }
  // Makes room for `size` score vectors. Throws KernelFailure when size is not positive or the
  // memory cannot be had.
  void setWorkSpaceSize(int32 size);

  std::vector<double> vectorProbability;  // probability of vector J given the total score
  std::vector<double> vectorStatistic;    // its profile statistic
  std::vector<int16> vectorType;          // its profile type before the trivial shift
  std::vector<RankedVector> vectorOrder;  // vector numbers with their statistics, to be sorted
  std::vector<std::pair<int32, int32>> pendingRanges;  // ranges the sort has deferred

  // Per category k (1..ncat) and score v that the category can take at the total score in
  // hand: the deviation v - E(s, k), its term of the profile statistic, and whether v lies
  // above E(s, k). They grow with the largest total score met and are never shrunk.
  std::array<std::vector<double>, categoryArraySize> categoryDeviation;
  std::array<std::vector<double>, categoryArraySize> categoryTerm;
  std::array<std::vector<unsigned char>, categoryArraySize> categoryAbove;

 private:
  int32 size_ = 0;
};

// Sorts entries[1..count] by ascending statistic, by an exchange sort that always defers the
// larger part of a split to an explicit stack (so the stack stays near log2(count) ranges).
// Ties end in the order this procedure gives them, which decides where a cumulative
// probability passes one half; NaN statistics are left wherever the comparisons place them.
void sortByStatistic(std::span<RankedVector> entries, int32 count,
                     std::vector<std::pair<int32, int32>>& pendingRanges);

// Returns the median statistic of entries[1..count] with the probabilities of the vector
// numbers (probability[number]): in the order sortByStatistic leaves the entries, the
// statistic at which the cumulative probability, summed from the first entry, first exceeds
// one half, averaged with the one before unless it is the first; NaN when the sum never
// exceeds one half. Entries of probability 0 are passed over, as if they were not there:
// under weights of 2 and more they are the splits of a total score that no response pattern
// gives, and one sorted just before the median would pull it below every statistic the total
// score can have. Only the positions up to that one are sorted: they hold what the whole
// sort leaves there, the rest is left in an order of no meaning.
double medianOfSorted(std::span<RankedVector> entries, int32 count,
                      std::span<const double> probability,
                      std::vector<std::pair<int32, int32>>& pendingRanges);

// Fills, for every total score s = lo..hi, W(1..pairCount, s) and, with two or three
// categories, C(s) and P(s, 1..profileTypeCount) of `tables`. Scores that the item set cannot
// produce keep W = 0, P = 0 and C = NaN. Returns true (overflow) when the vectors of some total
// score do not fit in the work arrays: the tables are then incomplete, and the call is to be
// repeated with larger arrays; it starts afresh, so the repeated call gives exactly what one
// call with large enough arrays gives. Does nothing when lo > hi. Requires `tables` filled by
// expectedCategoryScores(set, lo, hi, tables) for the current `set`, and with four categories
// its pair tables (set.hasPairTables()).
bool conditionalProfileDistribution(const SymmetricFunctionTables& set, int lo, int hi,
                                    ScoreVectorWork& work, ConditionalTables& tables);
