// The weighted results of the groups from records made by hand: the sums the observer adds up
// (every disposition, the replicates, the --by groups), the weighted means with the model's
// and the replicates' covariance, the tests on them, and with every weight 1 and no
// replicates the very rows of the unweighted group tests.
#include "analysis/weighted_group_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/group_tests.h"
#include "analysis/weighted_group_sums.h"
#include "analysis/weighted_records.h"

namespace {

std::string label(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

// One record of two categories: deviations (d, −d), conditional variance v, and when typed its
// type and the probabilities of the four types.
struct Record {
  int group;
  double weight;
  std::vector<double> replicates;
  double d;
  double v;
  Disposition disposition = Disposition::InAnalyses;
  int type = 0;
};

constexpr double typeProbabilities[] = {0, 0.25, 0.25, 0.4, 0.1};

// Feeds the records, as the analysis would, to a WeightedSumsObserver and to the unweighted
// tallies of the same groups.
class WeightedFixture {
 public:
  WeightedFixture(std::vector<Record> records, int groups, ReplicateFormula formula = {})
      : records_(std::move(records)), groups_(groups) {
    variables_.replicates = formula;
    variables_.replicateCount = static_cast<int>(records_.front().replicates.size());
    weights_.variables = &variables_;
    weights_.rowOfRecord.push_back(-1);
    variables_.replicateWeights.allocate(records_.size(), variables_.replicateCount);
    for (size_t i = 0; i < records_.size(); ++i) {
      variables_.weight.push_back(records_[i].weight);
      variables_.replicateWeights.keep(i, records_[i].replicates.data());
      weights_.rowOfRecord.push_back(static_cast<int32>(i));
    }
    tallies_.assign(static_cast<size_t>(groups) + 1, GroupTally());
  }

  // Makes --by groups of the records' own groups, in reverse order.
  void regroupInReverse() {
    weights_.groupLabels.assign(1, "");
    for (int g = groups_; g >= 1; --g) weights_.groupLabels.push_back("by " + std::to_string(g));
    weights_.groupOfRecord.assign(1, 0);
    for (const Record& r : records_) weights_.groupOfRecord.push_back(groups_ + 1 - r.group);
  }

  WeightedCategorization run(int threads = 1) {
    WeightedSumsObserver observer(weights_, groups_, threads);
    for (size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      const std::vector<double> deviations = {0, r.d, -r.d};
      const std::vector<double> covariance = {0, r.v, -r.v, r.v};
      const std::vector<int16> observed = {0, 0, 0};
      PersonOutcome p;
      p.categorization = 1;
      p.recordIndex = static_cast<int32>(i + 1);
      p.group = static_cast<int16>(r.group);
      p.ncat = 2;
      p.disposition = r.disposition;
      p.observed = observed;
      GroupTally& t = tallies_[static_cast<size_t>(r.group)];
      if (r.disposition != Disposition::InAnalyses) {
        ++(r.disposition == Disposition::ExtremeScore ? t.extremeScore : t.notApplicable);
        observer.onPerson(p);
        continue;
      }
      p.deviations = deviations;
      p.covariance = covariance;
      p.typeProbability = typeProbabilities;
      p.classified = r.type > 0;
      p.finalType = static_cast<int16>(r.type);
      observer.onPerson(p);
      ++t.inAnalyses;
      (r.d > 0 ? t.positiveDeviationSum[1] : t.negativeDeviationSum[1]) += std::abs(r.d);
      (r.d > 0 ? t.negativeDeviationSum[2] : t.positiveDeviationSum[2]) += std::abs(r.d);
      for (int m = 1; m <= 3; ++m) t.covarianceSum[m] += covariance[m];
      ++t.typeCount[r.type];
      for (int type = 1; type <= 4; ++type) {
        t.expectedTypeCount[type] += typeProbabilities[type];
        for (int u = 1; u <= type; ++u) {
          t.typeProbabilityProducts[pairIndex(type, u)] +=
              typeProbabilities[type] * typeProbabilities[u];
        }
      }
    }
    observer.onCategorization(outcome());
    return observer.categorizations().front();
  }

  // The unweighted outcome of the same records.
  CategorizationOutcome outcome() const {
    CategorizationOutcome o;
    o.categorization = 1;
    o.ncat = 2;
    o.pairCount = 3;
    o.profileTypeCount = 4;
    o.tallies = tallies_;
    o.lacksCategory = &lacks_;
    o.categoryLabels = labels_;
    return o;
  }

  VarianceForm form() const {
    return VarianceForm{variables_.replicates, variables_.replicateCount};
  }

 private:
  std::vector<Record> records_;
  int groups_;
  PersonVariables variables_;
  RecordWeights weights_;
  std::vector<GroupTally> tallies_;
  std::vector<bool> lacks_ = {false, false};
  std::vector<std::string> labels_ = {"", label("Reading"), label("Writing")};
};

// JK2 over two replicates: each doubles one record of a pair and drops the other.
const ReplicateFormula jk2{ReplicateMethod::jk2, 0.0};

TEST(WeightedGroupSums, AddEveryDispositionAndReplicateWithItsWeight) {
  WeightedFixture f({{1, 2.0, {4.0, 0.0}, 0.5, 0.2, Disposition::InAnalyses, 1},
                     {1, 1.0, {0.0, 2.0}, -0.1, 0.1, Disposition::InAnalyses, 3},
                     {1, 3.0, {3.0, 3.0}, 0, 0, Disposition::ExtremeScore},
                     {2, 5.0, {5.0, 5.0}, 0.2, 0.3, Disposition::InAnalyses, 2}},
                    2, jk2);
  const WeightedCategorization c = f.run();
  const WeightedGroupSums& g = c.groups[1];
  EXPECT_EQ(g.inAnalyses(), 2);
  EXPECT_DOUBLE_EQ(g.weightSum(), 3.0);
  EXPECT_DOUBLE_EQ(g.weightSums[dispositionSlot(Disposition::ExtremeScore)], 3.0);
  EXPECT_EQ(g.records[dispositionSlot(Disposition::ExtremeScore)], 1);
  EXPECT_DOUBLE_EQ(g.deviationSum[1], 2.0 * 0.5 - 0.1);
  EXPECT_DOUBLE_EQ(g.covarianceSum[1], 4.0 * 0.2 + 1.0 * 0.1);
  EXPECT_DOUBLE_EQ(g.typeWeight[1], 2.0);
  EXPECT_DOUBLE_EQ(g.typeWeight[3], 1.0);
  EXPECT_DOUBLE_EQ(g.expectedTypeWeight[3], 3.0 * 0.4);
  EXPECT_DOUBLE_EQ(g.squaredProducts[pairIndex(3, 1)], 5.0 * 0.4 * 0.25);
  EXPECT_DOUBLE_EQ(g.replicateWeight[0], 4.0);  // the extreme score is in no replicate sum
  EXPECT_DOUBLE_EQ(g.replicateDeviationAt(1, 1), -0.2);
  EXPECT_DOUBLE_EQ(g.replicateTypeResidualAt(0, 1), 4.0 * (1 - 0.25));
  EXPECT_DOUBLE_EQ(c.groups[2].weightSum(), 5.0);

  // The same records under --by groups that number them the other way round.
  WeightedFixture by({{1, 2.0, {4.0, 0.0}, 0.5, 0.2, Disposition::InAnalyses, 1},
                      {2, 5.0, {5.0, 5.0}, 0.2, 0.3, Disposition::InAnalyses, 2}},
                     2, jk2);
  by.regroupInReverse();
  const WeightedCategorization reversed = by.run();
  EXPECT_DOUBLE_EQ(reversed.groups[1].weightSum(), 5.0);
  EXPECT_DOUBLE_EQ(reversed.groups[2].weightSum(), 2.0);
}

// Records over several chunks give the same bits on one thread and on several, and the sums of
// every record.
TEST(WeightedGroupSums, AreTheSameOnAnyThreads) {
  std::vector<Record> records;
  const int count = 3 * static_cast<int>(sumChunkRecords) + 17;
  double weights = 0.0;
  double deviations = 0.0;
  for (int i = 0; i < count; ++i) {
    const double w = 0.5 + (i * 37 % 101) / 50.0;
    const double d = ((i * 13) % 17 - 8) / 9.0;
    records.push_back({1 + i % 2,
                       w,
                       {w * (i % 3 == 0 ? 2.0 : 1.0), w * 0.5},
                       d,
                       0.2,
                       i % 11 == 0 ? Disposition::ExtremeScore : Disposition::InAnalyses,
                       1 + i % 4});
    if (i % 11 != 0 && i % 2 == 0) {
      weights += w;
      deviations += w * d;
    }
  }
  WeightedFixture one(records, 2, jk2);
  WeightedFixture many(records, 2, jk2);
  const WeightedCategorization a = one.run(1);
  const WeightedCategorization b = many.run(4);
  for (int g = 1; g <= 2; ++g) {
    const WeightedGroupSums& x = a.groups[static_cast<size_t>(g)];
    const WeightedGroupSums& y = b.groups[static_cast<size_t>(g)];
    EXPECT_EQ(x.records, y.records);
    EXPECT_EQ(x.weightSums, y.weightSums);
    EXPECT_EQ(x.deviationSum, y.deviationSum);
    EXPECT_EQ(x.covarianceSum, y.covarianceSum);
    EXPECT_EQ(x.squaredProducts, y.squaredProducts);
    EXPECT_EQ(x.replicateWeight, y.replicateWeight);
    EXPECT_EQ(x.replicateDeviation, y.replicateDeviation);
    EXPECT_EQ(x.replicateTypeResidual, y.replicateTypeResidual);
  }
  EXPECT_NEAR(a.groups[1].weightSum(), weights, 1e-9 * weights);
  EXPECT_NEAR(a.groups[1].deviationSum[1], deviations, 1e-9 * weights);
  EXPECT_EQ(a.groups[1].inAnalyses() + a.groups[2].inAnalyses() +
                a.groups[1].records[dispositionSlot(Disposition::ExtremeScore)] +
                a.groups[2].records[dispositionSlot(Disposition::ExtremeScore)],
            count);
}

TEST(WeightedProfiles, TakeTheModelsOrTheReplicatesCovariance) {
  const std::vector<Record> records = {{1, 2.0, {4.0, 0.0}, 0.5, 0.2},
                                       {1, 1.0, {0.0, 2.0}, -0.1, 0.1},
                                       {1, 3.0, {3.0, 3.0}, 0.3, 0.4}};
  const double w = 6.0;
  const double mean = (2.0 * 0.5 - 0.1 + 3.0 * 0.3) / w;
  {
    WeightedFixture f({{1, 2.0, {}, 0.5, 0.2}, {1, 1.0, {}, -0.1, 0.1}, {1, 3.0, {}, 0.3, 0.4}}, 1);
    const MeanDeviationProfile p = weightedProfile(f.run().groups[1], 2, f.form());
    const double variance = (4.0 * 0.2 + 1.0 * 0.1 + 9.0 * 0.4) / (w * w);
    EXPECT_DOUBLE_EQ(p.meanDeviation[1], mean);
    EXPECT_DOUBLE_EQ(p.meanDeviation[2], -mean);
    EXPECT_DOUBLE_EQ(p.meanCovariance[pairIndex(1, 1)], variance);
    EXPECT_DOUBLE_EQ(p.meanCovariance[pairIndex(2, 1)], -variance);
    EXPECT_DOUBLE_EQ(p.standardError, std::sqrt(variance));
  }
  // The replicate means, and each formula's factor of the sum of their squared deviations.
  const double m1 = (4.0 * 0.5 + 3.0 * 0.3) / 7.0;
  const double m2 = (-2.0 * 0.1 + 3.0 * 0.3) / 5.0;
  const double squares = (m1 - mean) * (m1 - mean) + (m2 - mean) * (m2 - mean);
  const std::pair<ReplicateFormula, double> formulas[] = {
      {jk2, 1.0},
      {{ReplicateMethod::brr, 0.0}, 0.5},
      {{ReplicateMethod::fay, 0.5}, 1.0 / (2 * 0.25)},
  };
  for (const auto& [formula, factor] : formulas) {
    WeightedFixture f(records, 1, formula);
    const MeanDeviationProfile p = weightedProfile(f.run().groups[1], 2, f.form());
    EXPECT_DOUBLE_EQ(p.meanDeviation[1], mean);
    EXPECT_DOUBLE_EQ(p.meanCovariance[pairIndex(1, 1)], factor * squares) << formula.name();
    EXPECT_DOUBLE_EQ(p.meanCovariance[pairIndex(2, 2)], factor * squares);
    EXPECT_DOUBLE_EQ(p.meanCovariance[pairIndex(2, 1)], -factor * squares);
  }
}

// Group means of one category from the replicates: [replicate][group], replicate 0 the full
// sample.
double replicateMean(const std::vector<Record>& records, int group, int r) {
  double sum = 0.0;
  double weight = 0.0;
  for (const Record& x : records) {
    if (x.group != group) continue;
    const double w = r == 0 ? x.weight : x.replicates[static_cast<size_t>(r - 1)];
    sum += w * x.d;
    weight += w;
  }
  return sum / weight;
}

const WeightedGroupRow& rowOf(const std::vector<WeightedGroupRow>& rows, GroupTestKind kind,
                              int group = 0, int category = 0) {
  for (const WeightedGroupRow& row : rows) {
    if (row.test == kind && (group == 0 || row.group == group) && row.category == category) {
      return row;
    }
  }
  ADD_FAILURE() << "no row";
  return rows.front();
}

// Three groups that share their replicates' sampling units: a difference and the equality are
// tested on the replicates of the differences, which the sum of the groups' variances is not.
TEST(WeightedGroupTests, TestDifferencesAndEqualityOnTheReplicates) {
  const std::vector<Record> records = {
      {1, 2.0, {4.0, 0.0, 2.0}, 0.5, 0.2},  {1, 1.0, {1.0, 2.0, 0.0}, -0.3, 0.1},
      {2, 2.0, {4.0, 0.0, 2.0}, 0.4, 0.2},  {2, 3.0, {3.0, 6.0, 0.0}, -0.1, 0.3},
      {3, 1.0, {2.0, 0.0, 1.0}, -0.2, 0.2}, {3, 2.0, {2.0, 4.0, 3.0}, 0.1, 0.2},
  };
  WeightedFixture f(records, 3, jk2);
  const std::vector<WeightedGroupRow> rows = weightedGroupTestRows(f.run(), f.form());

  // The mean rows: weighted means and the replicates' standard errors.
  for (int g = 1; g <= 3; ++g) {
    const double m = replicateMean(records, g, 0);
    double v = 0.0;
    for (int r = 1; r <= 3; ++r) v += std::pow(replicateMean(records, g, r) - m, 2);
    const WeightedGroupRow& row = rowOf(rows, GroupTestKind::Mean, g, 1);
    EXPECT_DOUBLE_EQ(row.mean, m) << g;
    EXPECT_DOUBLE_EQ(row.standardError, std::sqrt(v)) << g;
    EXPECT_DOUBLE_EQ(rowOf(rows, GroupTestKind::Profile, g).chiSquare, m * m / v) << g;
  }
  // δ_g = m_g − m_3 of category 1, for g = 1, 2; V its replicates' covariance.
  const auto delta = [&](int g, int r) {
    return replicateMean(records, g, r) - replicateMean(records, 3, r);
  };
  double v11 = 0.0, v12 = 0.0, v22 = 0.0;
  for (int r = 1; r <= 3; ++r) {
    const double a = delta(1, r) - delta(1, 0);
    const double b = delta(2, r) - delta(2, 0);
    v11 += a * a;
    v12 += a * b;
    v22 += b * b;
  }
  const double a = delta(1, 0);
  const double b = delta(2, 0);
  const double equality = (v22 * a * a - 2 * v12 * a * b + v11 * b * b) / (v11 * v22 - v12 * v12);
  const WeightedGroupRow& all = rowOf(rows, GroupTestKind::Equality);
  EXPECT_EQ(all.df, 2);
  EXPECT_NEAR(all.chiSquare, equality, 1e-9 * equality);
  EXPECT_DOUBLE_EQ(all.weightSum, 11.0);
  // The p-value is Hotelling's: T² (R − k + 1) / (R k) against F(k, R − k + 1), here F(2, 2),
  // whose survival at f is 1 / (1 + f).
  EXPECT_NEAR(all.pValue, 1.0 / (1.0 + equality / 3.0), 1e-12);

  const WeightedGroupRow* difference = nullptr;
  for (const WeightedGroupRow& row : rows) {
    if (row.test == GroupTestKind::Difference && row.group == 1 && row.otherGroup == 3)
      difference = &row;
  }
  ASSERT_NE(difference, nullptr);
  EXPECT_NEAR(difference->chiSquare, a * a / v11, 1e-12 * a * a / v11);
  EXPECT_DOUBLE_EQ(difference->otherWeightSum, 3.0);
}

// With every weight 1 and no replicates, the weighted rows are the unweighted ones: the means,
// standard errors and every test.
TEST(WeightedGroupTests, UnitWeightsGiveTheUnweightedRows) {
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) {
    const int group = 1 + i % 3;
    records.push_back({group,
                       1.0,
                       {},
                       0.05 * (i % 7) - 0.1 * group,
                       0.1 + 0.01 * (i % 5),
                       Disposition::InAnalyses,
                       1 + (i * 7 + group) % 4});
  }
  records.push_back({2, 1.0, {}, 0, 0, Disposition::NotApplicable});
  WeightedFixture f(records, 3);
  const WeightedCategorization c = f.run();
  const std::vector<WeightedGroupRow> weighted = weightedGroupTestRows(c, f.form());
  const std::vector<GroupTestRow> plain = groupTestRows(f.outcome());
  ASSERT_EQ(weighted.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    const GroupTestRow& p = plain[i];
    const WeightedGroupRow& w = weighted[i];
    EXPECT_EQ(w.test, p.test) << i;
    EXPECT_EQ(w.group, p.group) << i;
    EXPECT_EQ(w.otherGroup, p.otherGroup) << i;
    EXPECT_EQ(w.n, p.n) << i;
    EXPECT_EQ(w.hasTest, p.hasTest) << i;
    EXPECT_EQ(w.df, p.df) << i;
    EXPECT_EQ(w.note, p.note) << i;
    EXPECT_EQ(w.leftOut, p.leftOut) << i;
    for (const auto& [a, b] :
         {std::pair{w.mean, p.mean}, std::pair{w.standardError, p.standardError},
          std::pair{w.z, p.z}, std::pair{w.chiSquare, p.chiSquare}}) {
      EXPECT_NEAR(a, b, 1e-12 * (1 + std::abs(b))) << i;
    }
  }
  const std::vector<WeightedCountRow> counts = weightedCountRows(c);
  // Group 2's not applicable record: four dispositions of three groups, then the types.
  EXPECT_EQ(counts[7].level, "not applicable");
  EXPECT_EQ(counts[7].n, 1);
  EXPECT_DOUBLE_EQ(counts[7].weightSum, 1.0);
  EXPECT_TRUE(counts[12].type);
  EXPECT_EQ(
      counts[12].level,
      profileTypeName(2, std::vector<std::string>{"", label("Reading"), label("Writing")}, 1));
}

}  // namespace
