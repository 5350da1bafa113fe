// Adding every record to its group's weighted sums.
#include "analysis/weighted_group_sums.h"

WeightedSumsObserver::WeightedSumsObserver(const RecordWeights& weights, int groupCount)
    : weights_(weights),
      groupCount_(weights.byVariables() ? static_cast<int>(weights.groupLabels.size()) - 1
                                        : groupCount),
      replicateCount_(weights.variables->replicateCount) {}

void WeightedSumsObserver::start(const PersonOutcome& person) {
  current_ = WeightedCategorization();
  current_.categorization = person.categorization;
  current_.ncat = person.ncat;
  current_.groups.assign(static_cast<size_t>(groupCount_) + 1, WeightedGroupSums());
  const auto r = static_cast<size_t>(replicateCount_);
  for (WeightedGroupSums& sums : current_.groups) {
    sums.replicateWeight.assign(r, 0.0);
    sums.replicateDeviation.assign(r * categoryArraySize, 0.0);
    sums.replicateTypeResidual.assign(r * profileTypeArraySize, 0.0);
  }
  started_ = true;
}

void WeightedSumsObserver::onPerson(const PersonOutcome& person) {
  if (!started_) start(person);
  const int32 group = weights_.byVariables()
                          ? weights_.groupOfRecord[static_cast<size_t>(person.recordIndex)]
                          : person.group;
  WeightedGroupSums& sums = current_.groups[static_cast<size_t>(group)];
  const double w = weights_.weight(person.recordIndex);
  const int slot = dispositionSlot(person.disposition);
  ++sums.records[static_cast<size_t>(slot)];
  sums.weightSums[static_cast<size_t>(slot)] += w;
  if (person.disposition == Disposition::InAnalyses) addInAnalyses(person, w, sums);
}

void WeightedSumsObserver::addInAnalyses(const PersonOutcome& person, double w,
                                         WeightedGroupSums& sums) {
  const int ncat = person.ncat;
  for (int k = 1; k <= ncat; ++k) sums.deviationSum[k] += w * person.deviations[k];
  const double w2 = w * w;
  for (size_t m = 1; m < person.covariance.size(); ++m)
    sums.covarianceSum[m] += w2 * person.covariance[m];
  const int types = static_cast<int>(person.typeProbability.size()) - 1;
  if (person.classified) {
    ++sums.typeCount[static_cast<size_t>(person.finalType)];
    sums.typeWeight[static_cast<size_t>(person.finalType)] += w;
    for (int t = 1; t <= types; ++t) {
      const double p = person.typeProbability[t];
      sums.expectedTypeCount[t] += p;
      sums.expectedTypeWeight[t] += w * p;
      sums.squaredExpected[t] += w2 * p;
      for (int u = 1; u <= t; ++u) {
        sums.squaredProducts[pairIndex(t, u)] += w2 * p * person.typeProbability[u];
      }
    }
  }
  const double* replicate = weights_.replicates(person.recordIndex);
  if (replicate == nullptr) return;
  const auto count = static_cast<size_t>(replicateCount_);
  double* weight = sums.replicateWeight.data();
  for (size_t r = 0; r < count; ++r) weight[r] += replicate[r];
  for (int k = 1; k <= ncat; ++k) {
    double* deviation = sums.replicateDeviation.data() + static_cast<size_t>(k) * count;
    const double d = person.deviations[k];
    for (size_t r = 0; r < count; ++r) deviation[r] += replicate[r] * d;
  }
  if (!person.classified) return;
  for (int t = 1; t <= types; ++t) {
    double* residual = sums.replicateTypeResidual.data() + static_cast<size_t>(t) * count;
    const double e = (t == person.finalType ? 1.0 : 0.0) - person.typeProbability[t];
    for (size_t r = 0; r < count; ++r) residual[r] += replicate[r] * e;
  }
}

void WeightedSumsObserver::onCategorization(const CategorizationOutcome& outcome) {
  if (!started_) {
    // A categorization without records: empty sums of the right shape.
    PersonOutcome none;
    none.categorization = outcome.categorization;
    none.ncat = outcome.ncat;
    start(none);
  }
  current_.categorization = outcome.categorization;
  current_.ncat = outcome.ncat;
  current_.pairCount = outcome.pairCount;
  current_.profileTypeCount = outcome.profileTypeCount;
  current_.categoryLabels.assign(outcome.categoryLabels.begin(), outcome.categoryLabels.end());
  done_.push_back(std::move(current_));
  started_ = false;
}
