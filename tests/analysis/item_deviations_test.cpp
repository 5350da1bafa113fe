// The groups' sums of the items' deviations inside the categories, against a computation over
// every response pattern of each record's item set, under model code 1 and under each model-2
// method; and within every category against the category's own deviations.
#include "analysis/item_deviations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/kernel_items.h"
#include "conditional/ability_distribution.h"
#include "conditional/ability_terms.h"

namespace {

using namespace analysis_job;

// Six items, two categorizations (two and three categories, one item outside the first), two
// booklets; weights 1 and 2 and up to three response categories under model code 1, weight 1
// and a guessing parameter under model code 2.
JobSpec smallJob(int modelCode) {
  JobSpec spec;
  const bool one = modelCode == 1;
  // Each entry gives weight, step parameters, category in either categorization and guessing
  // parameter. A category of 0 puts the item outside, as item 6 in the first categorization.
  spec.items = {
      {1, {0.8}, {1, 1}, one ? 0.0 : 0.2},
      {one ? 2 : 1, {1.5, 0.6}, {1, 2}, 0.0},
      {1, {0.4}, {2, 3}, 0.0},
      {1, {1.2, 0.9, 0.3}, {2, 1}, 0.0},
      {one ? 2 : 1, {2.0}, {2, 2}, 0.0},
      {1, {0.7}, {0, 3}, 0.0},
  };
  // The second booklet drops item 3 and reorders the others, so an item's place among the
  // responses differs from its number.
  spec.booklets = {{1, 2, 3, 4, 5, 6}, {6, 4, 2, 1, 5}};
  spec.categoryCounts = {2, 3};
  spec.groups = 2;
  spec.modelCode = modelCode;
  spec.maxExcluded = 1;
  return spec;
}

// E[w x_i | s] and Var(w x_i | s) of the items of one item set, from every response pattern
// weighed by `patternWeight`.
struct PatternMoments {
  std::vector<int> items;                        // in booklet order
  // Summed weight of the patterns with score s. The other two tables hold unnormalized sums that
  // must be divided by it.
  std::vector<long double> total;                // [s]
  std::vector<std::vector<long double>> first;   // [s][i]
  std::vector<std::vector<long double>> second;  // [s][i]
};

// Pattern weights need not add up to 1, because the caller divides by the total of the score. An
// empty item set still gives one pattern, with score 0.
PatternMoments enumerate(const std::vector<int>& items, const std::vector<int>& weights,
                         const std::vector<int>& levels,
                         const std::function<long double(const std::vector<int>&)>& patternWeight) {
  PatternMoments m;
  m.items = items;
  int max = 0;
  // The highest score sets the table size: weights {1, 2} with levels {1, 2} reach 1 + 4 = 5, so
  // scores 0 to 5 need six entries.
  for (size_t i = 0; i < items.size(); ++i) max += weights[i] * levels[i];
  m.total.assign(static_cast<size_t>(max) + 1, 0.0L);
  m.first.assign(m.total.size(), std::vector<long double>(items.size(), 0.0L));
  m.second = m.first;
  std::vector<int> x(items.size(), 0);
  for (;;) {
    const long double w = patternWeight(x);
    int s = 0;
    for (size_t i = 0; i < items.size(); ++i) s += weights[i] * x[i];
    m.total[static_cast<size_t>(s)] += w;
    for (size_t i = 0; i < items.size(); ++i) {
      const long double score = weights[i] * x[i];
      m.first[static_cast<size_t>(s)][i] += w * score;
      m.second[static_cast<size_t>(s)][i] += w * score * score;
    }
    // Counts like an odometer with the first item fastest: with levels {1, 2}, {1, 0} is followed
    // by {0, 1}. Once every item is at its top level, i runs past the end and the loop stops.
    size_t i = 0;
    while (i < items.size() && x[i] == levels[i]) x[i++] = 0;
    if (i == items.size()) break;
    ++x[i];
  }
  return m;
}

struct MethodCase {
  std::string name;
  int modelCode;
  Model2Expectations method;
};

class ItemDeviationsBruteForce : public ::testing::TestWithParam<MethodCase> {};

// Recomputes each analysed record's expected item scores and variances given its total, sums them
// by group and item, and compares them with the analysis. The analysis's own item sums are then
// added up by category and held against its tallies.
TEST_P(ItemDeviationsBruteForce, GroupSumsMatchEveryResponsePatternAndAddUpToTheCategories) {
  const MethodCase& c = GetParam();
  const JobSpec spec = smallJob(c.modelCode);
  Job job = makeJob(spec);
  const std::vector<Person> persons = randomPersons(spec, 240, 7);
  AnalysisOptions options;
  options.model2Expectations = c.method;
  options.itemDeviations = true;
  options.threads = 3;
  // 240 is not a multiple of 17 (14 × 17 = 238), so the records do not divide into equal blocks.
  options.blockRecords = 17;
  const Outcome outcome = analyse(job, persons, options);
  ASSERT_EQ(outcome.seen.categorizations.size(), 2u);

  for (int j = 1; j <= 2; ++j) {
    SCOPED_TRACE("categorization " + std::to_string(j));
    const SeenCategorization& seen = outcome.seen.categorizations[static_cast<size_t>(j) - 1];
    ASSERT_TRUE(seen.hasItemDeviations);
    const int ncat = seen.ncat;
    const CategorizationItems kernel = categorizationItems(job.items, j, ncat, c.modelCode);
    // The sums over every record in the analyses of what the patterns give, by group and item.
    std::map<std::pair<int, int>, std::array<long double, 3>> want;  // records, deviation, variance
    // Enumeration is costly, so records with the same booklet, kept items and ability point or
    // group share one result. The map is made anew for each categorization, which is therefore not
    // in the key.
    std::map<std::tuple<int, std::vector<int>, double>, PatternMoments> held;
    for (const SeenPerson& p : outcome.seen.persons) {
      if (p.categorization != j || p.disposition != Disposition::InAnalyses) continue;
      const Person& person = persons[static_cast<size_t>(p.record) - 1];
      std::vector<int> items, weights, levels, positions;
      const std::vector<int>& booklet = spec.booklets[static_cast<size_t>(person.booklet) - 1];
      // The position is taken in the whole booklet, before items are skipped, because the
      // responses are stored that way. In the first categorization, booklet {6, 4, 2, 1, 5}
      // without exclusions keeps items {4, 2, 1, 5} at positions 1 to 4.
      for (size_t pos = 0; pos < booklet.size(); ++pos) {
        const int item = booklet[pos];
        if (kernel.category[item] == 0) continue;
        if (std::find(person.excluded.begin(), person.excluded.end(), item) !=
            person.excluded.end())
          continue;
        items.push_back(item);
        weights.push_back(kernel.weight[item]);
        levels.push_back(kernel.levels[item]);
        positions.push_back(static_cast<int>(pos));
      }
      const bool mixture = c.modelCode == 2 && c.method == Model2Expectations::mixture;
      // Under the mixture the pattern weights depend on the group's ability distribution,
      // otherwise at most on the person's ability point. One run uses one method, so group numbers
      // and abilities never meet in the same map.
      const double where = mixture ? p.group : p.abilityPoint;
      auto [at, added] = held.try_emplace({person.booklet, items, where});
      if (added) {
        // Each item's probabilities of its categories at ability theta (model code 2), or its
        // parameters (model code 1).
        const auto termsAt = [&](int item, double theta) {
          std::vector<double> t(static_cast<size_t>(kernel.levels[item]));
          if (c.modelCode == 1) {
            const auto params = kernel.parametersOf(item);
            t.assign(params.begin(), params.end());
            return t;
          }
          // The terms are relative to category 0, whose term is 1, hence the sum starts at 1.
          // Terms {0.5, 1.5} give the sum 3 and, with category 0 put in front, the probabilities
          // {1/3, 1/6, 1/2}.
          abilityTerms(abilityItemOf(kernel, item), theta, 0.0, t);
          double sum = 1.0;
          for (double v : t) sum += v;
          for (double& v : t) v /= sum;
          t.insert(t.begin(), 1.0 / sum);
          return t;
        };
        const auto product = [&](const std::vector<int>& x, double theta) {
          long double w = 1.0L;
          for (size_t i = 0; i < items.size(); ++i) {
            const std::vector<double> t = termsAt(items[i], theta);
            if (c.modelCode == 1) {
              // Model code 1 stores no parameter for category 0; its factor is 1, and category x
              // is found at x - 1. Theta plays no part here.
              if (x[i] > 0) w *= t[static_cast<size_t>(x[i]) - 1];
            } else {
              w *= t[static_cast<size_t>(x[i])];
            }
          }
          return w;
        };
        std::function<long double(const std::vector<int>&)> patternWeight;
        if (!mixture) {
          patternWeight = [&, theta = where](const std::vector<int>& x) {
            return product(x, theta);
          };
        } else {
          const GroupAbility& g = seen.abilities[static_cast<size_t>(p.group)];
          const std::vector<double> f = g.nodeWeights.empty()
                                            ? normalNodeWeights(g.mean, std::sqrt(g.variance))
                                            : g.nodeWeights;
          // Averages the probability of the whole pattern over the nodes before anything is
          // conditioned on the score. Averaging each node's conditional means instead would give a
          // different result.
          patternWeight = [&, f](const std::vector<int>& x) {
            long double w = 0.0L;
            for (int q = 0; q < abilityNodeCount; ++q) {
              if (f[static_cast<size_t>(q)] > 0.0)
                w += f[static_cast<size_t>(q)] * product(x, abilityOfNode(q));
            }
            return w;
          };
        }
        // Must run inside this block, since patternWeight refers to lambdas and vectors that end
        // with it.
        at->second = enumerate(items, weights, levels, patternWeight);
      }
      const PatternMoments& m = at->second;
      const size_t s = static_cast<size_t>(p.total);
      for (size_t i = 0; i < items.size(); ++i) {
        // For two items of weight 1 with parameters 0.8 and 0.4, score 1 has total 1.2, so the
        // first item's mean is 2/3 and its variance 2/3 - 4/9 = 2/9.
        const long double mean = m.first[s][i] / m.total[s];
        const long double variance = m.second[s][i] / m.total[s] - mean * mean;
        const int x = person.responses[static_cast<size_t>(positions[i])];
        std::array<long double, 3>& sums = want[{p.group, items[i]}];
        sums[0] += 1;
        sums[1] += weights[i] * x - mean;
        sums[2] += variance;
      }
    }
    // Without this, an analysis that kept no records would pass by comparing zeros.
    ASSERT_FALSE(want.empty());
    for (int g = 1; g <= spec.groups; ++g) {
      std::vector<double> byCategory(static_cast<size_t>(ncat) + 1, 0.0);
      for (int item = 1; item <= static_cast<int>(spec.items.size()); ++item) {
        const ItemDeviationSums& got =
            seen.itemSums[static_cast<size_t>(g)][static_cast<size_t>(item)];
        // A group and item that never met get a new entry of zeros here, so the analysis must also
        // report no records and zero sums, as for item 6 in the first categorization.
        const std::array<long double, 3> w = want[{g, item}];
        SCOPED_TRACE("group " + std::to_string(g) + " item " + std::to_string(item));
        EXPECT_EQ(got.records, static_cast<int64>(w[0]));
        // The mixture leaves out nodes below e^-18 of the heaviest.
        const double tolerance = c.method == Model2Expectations::mixture ? 1e-5 : 1e-9;
        EXPECT_NEAR(got.deviationSum, static_cast<double>(w[1]), tolerance);
        EXPECT_NEAR(got.varianceSum, static_cast<double>(w[2]), tolerance);
        const int k = seen.itemCategories[static_cast<size_t>(item)];
        if (k > 0) byCategory[static_cast<size_t>(k)] += got.deviationSum;
      }
      // Inside each category the items' deviations add up to the category's.
      const GroupTally& tally = seen.tallies[static_cast<size_t>(g)];
      // Tallies keep positive and negative deviations apart, so their difference is the net sum.
      // Both sides come from the analysis itself, which is why 1e-9 holds for the mixture too.
      for (int k = 1; k <= ncat; ++k) {
        EXPECT_NEAR(byCategory[static_cast<size_t>(k)],
                    tally.positiveDeviationSum[k] - tally.negativeDeviationSum[k], 1e-9)
            << "group " << g << " category " << k;
      }
    }
  }
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Methods, ItemDeviationsBruteForce,
    ::testing::Values(MethodCase{"model1", 1, Model2Expectations::abilityZero},
                      MethodCase{"ability_zero", 2, Model2Expectations::abilityZero},
                      MethodCase{"warm_grid", 2, Model2Expectations::warmGrid},
                      MethodCase{"mixture", 2, Model2Expectations::mixture}),
    [](const ::testing::TestParamInfo<MethodCase>& param) { return param.param.name; });

// Without an output that shows them, nothing of the items' deviations is computed.
TEST(ItemDeviations, OnlyWhenAsked) {
  const JobSpec spec = smallJob(1);
  Job job = makeJob(spec);
  // No options are passed, so this checks the default.
  const Outcome outcome = analyse(job, randomPersons(spec, 40, 3));
  ASSERT_FALSE(outcome.seen.categorizations.empty());
  for (const SeenCategorization& c : outcome.seen.categorizations) {
    EXPECT_FALSE(c.hasItemDeviations);
  }
}

}  // namespace
