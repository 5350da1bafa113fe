// The weighted results of the groups of one categorization, from their weighted sums: every
// group's weighted mean deviation profile with the covariance matrix of its means, and the
// Wald tests of the group tests file on those matrices; beside them the sums of weights of
// every disposition and type.
//
// The covariance matrix of a weighted mean profile m = Σ w d / Σ w is, without replicate
// weights, the model's: Σ w² W / (Σ w)², the records independent given their total scores.
// With replicate weights it is the replicate formula's, f Σ_r (m_r − m)(m_r − m)ᵀ, m_r the mean
// under replicate r's weights (f = 1 for JK2, 1/R for BRR, 1/(R (1 − k)²) for Fay). Under the
// replicates the difference of two groups and the equality of all are tested on the replicates
// of the differences themselves, since groups that share sampling units are not independent;
// under the model's form the groups are independent and their matrices add. The p-value of a
// test on R replicates with k degrees of freedom takes the replicates' covariance matrix as an
// estimate of R degrees of freedom (Hotelling's T²: T² (R − k + 1) / (R k) against F(k, R − k
// + 1)); under the model's form it is the chi-square's.
#pragma once

#include <string>
#include <vector>

#include "analysis/group_tests.h"
#include "analysis/weighted_group_sums.h"
#include "conditional/mean_deviation.h"
#include "setup/person_variables.h"

// Why a test under replicate weights has no statistic: its covariance matrix, estimated from
// the replicates, needs at least as many of them as the test has degrees of freedom.
inline constexpr const char* tooFewReplicatesNote =
    "fewer replicate weights than degrees of freedom";

// A row of the group tests with its sums of weights.
struct WeightedGroupRow : GroupTestRow {
  double weightSum = 0.0;       // of the group's records in the analyses (equality: all groups)
  double otherWeightSum = 0.0;  // of otherGroup's
};

// The records of a group with one disposition, or of one type, and their sum of weights.
struct WeightedCountRow {
  int categorization = 0;
  int group = 0;
  bool type = false;  // a profile type's row; else a disposition's
  std::string level;  // the disposition's name or the type's name
  int64 n = 0;
  double weightSum = 0.0;
  bool hasExpected = false;  // a type: its expected sum of weights
  double expectedWeightSum = 0.0;
};

// How the variance is taken: by the replicates when there are any.
struct VarianceForm {
  ReplicateFormula formula;
  int replicateCount = 0;
  bool replicates() const { return replicateCount > 0; }
};

// Returns the weighted mean profile of one group and the covariance matrix of its means; the
// standard error and z are those of category 1. A group without weight gives NaN.
MeanDeviationProfile weightedProfile(const WeightedGroupSums& sums, int ncat,
                                     const VarianceForm& form);

// Returns the rows of one categorization in the order of groupTestRows (the ability rows
// excepted), with the weighted means, standard errors and tests.
std::vector<WeightedGroupRow> weightedGroupTestRows(const WeightedCategorization& c,
                                                    const VarianceForm& form);

// Returns the rows of the counts: per group its four dispositions, then per group its types.
std::vector<WeightedCountRow> weightedCountRows(const WeightedCategorization& c);
