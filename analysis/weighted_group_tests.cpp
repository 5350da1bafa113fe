// The weighted means, their covariance matrices and the tests on them.
#include "analysis/weighted_group_tests.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "analysis/cholesky.h"
#include "analysis/p_values.h"
#include "analysis/wald_tests.h"

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The mean deviations of a group under replicate r (0-based), [1..ncat].
std::array<double, categoryArraySize> replicateMean(const WeightedGroupSums& sums, int ncat,
                                                    int r) {
  std::array<double, categoryArraySize> mean{};
  const double weight = sums.replicateWeight[static_cast<size_t>(r)];
  // If the group has no weight under this replicate, 0 / 0 gives a non-number. It spreads into the
  // covariance matrix, and the test then reports NotPositiveDefinite rather than a figure.
  for (int k = 1; k <= ncat; ++k) mean[k] = sums.replicateDeviationAt(r, k) / weight;
  return mean;
}

// f Σ_r (v_r − v)(v_r − v)ᵀ of a vector-valued statistic [1..ncat], as pairs.
template <class Replicate>
std::array<double, pairArraySize> replicateCovariance(
    const std::array<double, categoryArraySize>& v, int ncat, const VarianceForm& form,
    Replicate replicate) {
  // The deviations are taken from the full-sample value v, not from the mean of the replicates.
  // With v = 0.5, replicates 0.4 and 0.7 and a scale of 0.5, the variance is 0.5 * (0.01 + 0.04) =
  // 0.025.
  std::array<double, pairArraySize> covariance{};
  for (int r = 0; r < form.replicateCount; ++r) {
    const std::array<double, categoryArraySize> vr = replicate(r);
    for (int k = 1; k <= ncat; ++k) {
      for (int l = 1; l <= k; ++l) covariance[pairIndex(k, l)] += (vr[k] - v[k]) * (vr[l] - v[l]);
    }
  }
  const double scale = form.formula.scale(form.replicateCount);
  for (double& entry : covariance) entry *= scale;
  return covariance;
}

void addNote(GroupTestRow& row, const char* note) {
  if (!row.note.empty()) row.note += "; ";
  row.note += note;
}

// Under R replicates the covariance matrix is itself estimated, with about R degrees of
// freedom: the statistic d'V⁻¹d of k degrees of freedom is Hotelling's T², and
// T² (R − k + 1) / (R k) has the F distribution of k and R − k + 1 degrees of freedom. The
// chi-square distribution would make the test too liberal with few replicates per parameter.
double replicateSurvival(double statistic, int k, int replicates) {
  // setTest lets through only replicates >= k, so the denominator is at least 1. With 5
  // replicates, k = 3 and a statistic of 12, it is 3 and f = 12 * 3 / 15 = 2.4.
  const double denominator = replicates - k + 1;
  const double f = statistic * denominator / (static_cast<double>(replicates) * k);
  // A non-number or an infinite statistic is settled before the library call, which expects a
  // finite argument; addTypes can hand over an infinite one.
  if (std::isnan(f)) return f;
  if (f == std::numeric_limits<double>::infinity()) return 0.0;
  return boost::math::cdf(
      boost::math::complement(boost::math::fisher_f_distribution<double>(k, denominator), f));
}

void setTest(GroupTestRow& row, const WaldTest& test, const VarianceForm& form) {
  // With a fault the row gets a note and hasTest is not set, so df, chiSquare and pValue are
  // filled in only for a test that was carried out.
  if (test.fault == WaldFault::NotPositiveDefinite) return addNote(row, notPositiveDefiniteNote);
  if (test.fault == WaldFault::TooFewTypes) return addNote(row, tooFewTypesNote);
  // Fewer replicates than degrees of freedom would leave the F distribution a denominator of zero
  // or less.
  if (form.replicates() && form.replicateCount < test.df) {
    return addNote(row, tooFewReplicatesNote);
  }
  row.hasTest = true;
  row.df = test.df;
  row.chiSquare = test.chiSquare;
  row.pValue = form.replicates() ? replicateSurvival(test.chiSquare, test.df, form.replicateCount)
                                 : chiSquareSurvival(test.chiSquare, test.df);
}

// Builds the rows of one categorization. The constructor works out the group profiles once, and
// the add functions read them and append rows to rows_. It keeps a reference to the
// categorization, which must outlive it.
class WeightedRowBuilder {
 public:
  WeightedRowBuilder(const WeightedCategorization& c, const VarianceForm& form)
      : c_(c), form_(form), groups_(static_cast<int>(c.groups.size()) - 1) {
    // Entry 0 stays unused, so that profiles_ has the same group index as c.groups.
    profiles_.resize(c.groups.size());
    for (int g = 1; g <= groups_; ++g) profiles_[g] = weightedProfile(sums(g), c.ncat, form);
  }

  std::vector<WeightedGroupRow> build() {
    // The order of these loops is the order of the rows: means, profile tests, differences,
    // equality, types.
    for (int g = 1; g <= groups_; ++g) addMeans(g);
    for (int g = 1; g <= groups_; ++g) addProfileTest(g);
    for (int g = 1; g <= groups_; ++g) {
      // Pairs with g < h only, so each pair appears once: three groups give 1-2, 1-3 and 2-3.
      for (int h = g + 1; h <= groups_; ++h) addDifference(g, h);
    }
    // With two groups the equality test would repeat the test of their one difference.
    if (groups_ >= 3) addEquality();
    if (c_.profileTypeCount > 0) {
      for (int g = 1; g <= groups_; ++g) addTypes(g);
    }
    // Moves the rows out, so a builder serves a single call.
    return std::move(rows_);
  }

 private:
  const WeightedGroupSums& sums(int g) const { return c_.groups[static_cast<size_t>(g)]; }
  bool empty(int g) const { return sums(g).inAnalyses() == 0; }
  // An empty group is not `few`: it has its own note, and the two are not given together.
  bool few(int g) const { return !empty(g) && sums(g).inAnalyses() < fewPersons; }

  // The reference returned points into rows_ and is valid only until the next add(). Group 0
  // stands for a row over all groups, whose n and weight the caller sums itself.
  WeightedGroupRow& add(GroupTestKind kind, int g) {
    WeightedGroupRow& row = rows_.emplace_back();
    row.categorization = c_.categorization;
    row.test = kind;
    row.group = g;
    if (g > 0) {
      row.n = sums(g).inAnalyses();
      row.weightSum = sums(g).weightSum();
    }
    return row;
  }

  void addMeans(int g) {
    const MeanDeviationProfile& p = profiles_[g];
    for (int k = 1; k <= c_.ncat; ++k) {
      WeightedGroupRow& row = add(GroupTestKind::Mean, g);
      row.category = k;
      if (empty(g)) {
        row.note = noPersonsNote;
        continue;
      }
      row.hasMean = true;
      row.mean = p.meanDeviation[k];
      row.standardError = std::sqrt(p.meanCovariance[pairIndex(k, k)]);
      // A standard error of 0 makes z infinite, or a non-number if the mean is 0 too; the row
      // keeps that value, and the note below explains it.
      row.z = row.mean / row.standardError;
      if (row.standardError == 0.0) addNote(row, zeroStandardErrorNote);
      if (few(g)) addNote(row, fewPersonsNote);
    }
  }

  void addProfileTest(int g) {
    WeightedGroupRow& row = add(GroupTestKind::Profile, g);
    if (empty(g)) {
      row.note = noPersonsNote;
      return;
    }
    setTest(row, profileTest(profiles_[g], c_.ncat), form_);
    if (few(g)) addNote(row, fewPersonsNote);
  }

  // The difference g − h of the means, and under the replicates its own covariance matrix.
  MeanDeviationProfile difference(int g, int h) const {
    MeanDeviationProfile d;
    for (int k = 1; k <= c_.ncat; ++k) {
      d.meanDeviation[k] = profiles_[g].meanDeviation[k] - profiles_[h].meanDeviation[k];
    }
    // The covariance matrix comes from the replicates of the difference itself, so it includes any
    // covariance between the two groups. Adding the groups' own matrices would take that as zero.
    d.meanCovariance = replicateCovariance(d.meanDeviation, c_.ncat, form_, [&](int r) {
      std::array<double, categoryArraySize> v = replicateMean(sums(g), c_.ncat, r);
      const std::array<double, categoryArraySize> other = replicateMean(sums(h), c_.ncat, r);
      for (int k = 1; k <= c_.ncat; ++k) v[k] -= other[k];
      return v;
    });
    return d;
  }

  void addDifference(int g, int h) {
    WeightedGroupRow& row = add(GroupTestKind::Difference, g);
    row.otherGroup = h;
    row.otherN = sums(h).inAnalyses();
    row.otherWeightSum = sums(h).weightSum();
    if (empty(g) || empty(h)) {
      row.note = noPersonsNote;
      return;
    }
    if (form_.replicates()) {
      // The difference is tested like a single group's profile against zero; without replicates,
      // differenceTest adds the two matrices instead.
      setTest(row, profileTest(difference(g, h), c_.ncat), form_);
    } else {
      setTest(row, differenceTest(profiles_[g], profiles_[h], c_.ncat), form_);
    }
    if (few(g) || few(h)) addNote(row, fewPersonsNote);
  }

  // Under the replicates: the differences of every group from the last, on the categories but
  // the last, tested jointly with the replicates' covariance matrix of them all.
  WaldTest replicateEquality() const {
    const int kept = c_.ncat - 1;
    // With 3 groups and 4 categories kept = 3 and n = 6; group 2, category 1 goes to index (2 - 1)
    // * 3 + 1 - 1 = 3.
    const int n = (groups_ - 1) * kept;
    std::vector<double> delta(static_cast<size_t>(n));
    // Fills `out` with the stacked differences of replicate r, or of the full sample for r = -1.
    // One function serves both, so that delta and deltaR have the same layout.
    const auto stacked = [&](int r, std::vector<double>& out) {
      const auto last =
          r < 0 ? profiles_[groups_].meanDeviation : replicateMean(sums(groups_), c_.ncat, r);
      for (int g = 1; g < groups_; ++g) {
        const auto mean = r < 0 ? profiles_[g].meanDeviation : replicateMean(sums(g), c_.ncat, r);
        for (int k = 1; k <= kept; ++k) {
          out[static_cast<size_t>((g - 1) * kept + k - 1)] = mean[k] - last[k];
        }
      }
    };
    stacked(-1, delta);
    SquareMatrix covariance(n);
    std::vector<double> deltaR(static_cast<size_t>(n));
    for (int r = 0; r < form_.replicateCount; ++r) {
      stacked(r, deltaR);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          covariance(i, j) += (deltaR[static_cast<size_t>(i)] - delta[static_cast<size_t>(i)]) *
                              (deltaR[static_cast<size_t>(j)] - delta[static_cast<size_t>(j)]);
        }
      }
    }
    // The same scale as in replicateCovariance, which cannot be used here because it handles a
    // single vector of categories.
    const double scale = form_.formula.scale(form_.replicateCount);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) covariance(i, j) *= scale;
    }
    return quadraticFormTest(delta, covariance);
  }

  void addEquality() {
    WeightedGroupRow& row = add(GroupTestKind::Equality, 0);
    bool anyEmpty = false;
    bool anyFew = false;
    for (int g = 1; g <= groups_; ++g) {
      row.n += sums(g).inAnalyses();
      row.weightSum += sums(g).weightSum();
      anyEmpty = anyEmpty || empty(g);
      anyFew = anyFew || few(g);
    }
    // One group without persons is enough to drop the joint test: its profile holds non-numbers.
    // The n and weight already summed stay in the row.
    if (anyEmpty) {
      row.note = noPersonsNote;
      return;
    }
    if (form_.replicates()) {
      setTest(row, replicateEquality(), form_);
    } else {
      // subspan(1) skips the unused entry 0, which equalityTest would otherwise take for a group.
      setTest(row,
              equalityTest(std::span<const MeanDeviationProfile>(profiles_).subspan(1), c_.ncat),
              form_);
    }
    if (anyFew) addNote(row, fewPersonsNote);
  }

  void addTypes(int g) {
    WeightedGroupRow& row = add(GroupTestKind::Types, g);
    if (empty(g)) {
      row.note = noPersonsNote;
      return;
    }
    const WeightedGroupSums& s = sums(g);
    std::vector<int> positive;
    bool impossibleObserved = false;
    for (int t = 1; t <= c_.profileTypeCount; ++t) {
      // A type with no expected weight has no variance under the model and would make the
      // covariance matrix singular, so it is named in leftOut and takes no part in the quadratic
      // form.
      if (s.expectedTypeWeight[t] > 0.0) {
        positive.push_back(t);
        continue;
      }
      if (!row.leftOut.empty()) row.leftOut += ';';
      row.leftOut += profileTypeName(c_.ncat, c_.categoryLabels, t);
      impossibleObserved = impossibleObserved || s.typeCount[t] > 0;
    }
    // With a single type left, nothing would remain to test once the redundant one is dropped.
    if (positive.size() < 2) {
      addNote(row, tooFewTypesNote);
      return;
    }
    // With types 1, 3 and 4 positive, 1 and 3 are kept and the test has 2 degrees of freedom.
    positive.pop_back();  // the counts sum to the expected: one type is redundant
    const int n = static_cast<int>(positive.size());
    std::vector<double> residual(static_cast<size_t>(n));
    SquareMatrix covariance(n);
    for (int i = 0; i < n; ++i) {
      const int t = positive[static_cast<size_t>(i)];
      residual[static_cast<size_t>(i)] = s.typeWeight[t] - s.expectedTypeWeight[t];
    }
    if (form_.replicates()) {
      for (int r = 0; r < form_.replicateCount; ++r) {
        // The replicate's residual less the full-sample residual, for the kept type at position i.
        const auto at = [&](int i) {
          return s.replicateTypeResidualAt(r, positive[static_cast<size_t>(i)]) -
                 residual[static_cast<size_t>(i)];
        };
        for (int i = 0; i < n; ++i) {
          const double a = at(i);
          for (int j = 0; j < n; ++j) covariance(i, j) += a * at(j);
        }
      }
      const double scale = form_.formula.scale(form_.replicateCount);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) covariance(i, j) *= scale;
      }
    } else {
      for (int i = 0; i < n; ++i) {
        const int t = positive[static_cast<size_t>(i)];
        for (int j = 0; j < n; ++j) {
          const int u = positive[static_cast<size_t>(j)];
          // The model's covariance of the weighted counts: Σ w² π_t (1 − π_t) on the diagonal and
          // −Σ w² π_t π_u off it. One person of weight 2 with π_t = 0.25 adds 4 * 0.25 − 4 *
          // 0.0625 = 0.75 to the diagonal.
          covariance(i, j) =
              (t == u ? s.squaredExpected[t] : 0.0) - s.squaredProducts[pairIndex(t, u)];
        }
      }
    }
    WaldTest test = quadraticFormTest(residual, covariance);
    if (test.fault == WaldFault::None && impossibleObserved) {
      test.chiSquare = std::numeric_limits<double>::infinity();
    }
    setTest(row, test, form_);
    // The smallest expected count is judged on the unweighted sums, so the scale of the weights
    // does not affect the note. Types with a count of 0 are passed over, and the type dropped as
    // redundant is included.
    double smallest = std::numeric_limits<double>::infinity();
    for (int t = 1; t <= c_.profileTypeCount; ++t) {
      if (s.expectedTypeCount[t] > 0.0) smallest = std::min(smallest, s.expectedTypeCount[t]);
    }
    if (row.hasTest && smallest < smallExpectedCount) addNote(row, smallExpectedCountNote);
    if (few(g)) addNote(row, fewPersonsNote);
  }

  const WeightedCategorization& c_;
  VarianceForm form_;
  int groups_;
  std::vector<MeanDeviationProfile> profiles_;
  std::vector<WeightedGroupRow> rows_;
};

}  // namespace

MeanDeviationProfile weightedProfile(const WeightedGroupSums& sums, int ncat,
                                     const VarianceForm& form) {
  MeanDeviationProfile profile;
  const double w = sums.weightSum();
  // Written as a negation so that a weight sum that is a non-number also ends here. The
  // non-numbers filled in make a later test report a fault instead of dividing by zero.
  if (!(w > 0.0)) {
    profile.meanDeviation.fill(notANumber);
    profile.meanCovariance.fill(notANumber);
    profile.standardError = notANumber;
    profile.z = notANumber;
    return profile;
  }
  for (int k = 1; k <= ncat; ++k) profile.meanDeviation[k] = sums.deviationSum[k] / w;
  if (form.replicates()) {
    profile.meanCovariance = replicateCovariance(
        profile.meanDeviation, ncat, form, [&](int r) { return replicateMean(sums, ncat, r); });
  } else {
    // The covariance of a weighted mean is Σ w² W / (Σ w)². Weights 1 and 3 with variances 0.2 and
    // 0.4 give (0.2 + 9 * 0.4) / 16 = 0.2375.
    for (int m = 1; m <= pairCount(ncat); ++m)
      profile.meanCovariance[m] = sums.covarianceSum[m] / (w * w);
  }
  // These two describe category 1 alone; addMeans works out the figures of every category from the
  // matrix.
  profile.standardError = std::sqrt(profile.meanCovariance[pairIndex(1, 1)]);
  profile.z = profile.meanDeviation[1] / profile.standardError;
  return profile;
}

std::vector<WeightedGroupRow> weightedGroupTestRows(const WeightedCategorization& c,
                                                    const VarianceForm& form) {
  return WeightedRowBuilder(c, form).build();
}

std::vector<WeightedCountRow> weightedCountRows(const WeightedCategorization& c) {
  std::vector<WeightedCountRow> rows;
  const int groups = static_cast<int>(c.groups.size()) - 1;
  // The order of the rows is spelled out here, so it does not depend on the values of the
  // enumeration.
  constexpr Disposition order[] = {Disposition::InAnalyses, Disposition::ExtremeScore,
                                   Disposition::TooManyMissings, Disposition::NotApplicable};
  for (int g = 1; g <= groups; ++g) {
    const WeightedGroupSums& s = c.groups[static_cast<size_t>(g)];
    for (const Disposition d : order) {
      WeightedCountRow& row = rows.emplace_back();
      row.categorization = c.categorization;
      row.group = g;
      row.level = dispositionName(d);
      row.n = s.records[static_cast<size_t>(dispositionSlot(d))];
      row.weightSum = s.weightSums[static_cast<size_t>(dispositionSlot(d))];
    }
  }
  // The type rows follow the disposition rows of all groups, and there are none when the
  // categorization has no types.
  for (int g = 1; g <= groups && c.profileTypeCount > 0; ++g) {
    const WeightedGroupSums& s = c.groups[static_cast<size_t>(g)];
    for (int t = 1; t <= c.profileTypeCount; ++t) {
      WeightedCountRow& row = rows.emplace_back();
      row.categorization = c.categorization;
      row.group = g;
      row.type = true;
      row.level = profileTypeName(c.ncat, c.categoryLabels, t);
      // n is the unweighted number of persons, while the observed and the expected sums beside it
      // are weighted, so only those two can be compared.
      row.n = s.typeCount[t];
      row.weightSum = s.typeWeight[t];
      row.hasExpected = true;
      row.expectedWeightSum = s.expectedTypeWeight[t];
    }
  }
  return rows;
}
