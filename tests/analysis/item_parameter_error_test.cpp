// The item parameters' error in the group statistics: J of every group against central
// differences of the analysis's own mean deviations, and the tests that take V + J Σ Jᵀ.
#include "analysis/item_parameter_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/group_tests.h"
#include "analysis/item_parameter_tests.h"
#include "analysis_job.h"

namespace {

using namespace analysis_job;

// Keeps every categorization's tallies and terms.
class TermsRecorder : public AnalysisObserver {
 public:
  struct Seen {
    int ncat = 0;
    std::vector<GroupTally> tallies;
    bool hasTerms = false;
    ParameterErrorTerms terms;
    std::vector<GroupTestRow> rows;
  };
  std::vector<Seen> categorizations;

  void onPerson(const PersonOutcome&) override {}
  void onCategorization(const CategorizationOutcome& c) override {
    Seen seen;
    seen.ncat = c.ncat;
    seen.tallies.assign(c.tallies.begin(), c.tallies.end());
    seen.hasTerms = c.parameterError != nullptr;
    if (seen.hasTerms) seen.terms = *c.parameterError;
    seen.rows = groupTestRows(c);
    categorizations.push_back(seen);
  }
};

std::vector<TermsRecorder::Seen> run(const Job& job, const std::vector<Person>& persons,
                                     const ItemCovariance* covariance, int threads = 1) {
  ScratchFile scratch;
  for (const Person& p : persons) {
    scratch.writePersonRecord(scratchRecord(job, p), job.settings.modelCode);
  }
  scratch.rewind();
  RecordingSink sink;
  LineWriter writer(sink);
  TermsRecorder recorder;
  AnalysisOptions options;
  options.itemCovariance = covariance;
  options.threads = threads;
  analyseCategorizations(job.settings, job.labels, job.items, job.booklets,
                         static_cast<int32>(persons.size()), scratch, writer, &recorder, options);
  return recorder.categorizations;
}

double meanDeviation(const GroupTally& t, int j) {
  return (t.positiveDeviationSum[j] - t.negativeDeviationSum[j]) / t.inAnalyses;
}

ItemCovariance identity(int parameters) {
  ItemCovariance c;
  c.parameterCount = parameters;
  c.matrix.assign(static_cast<size_t>(parameters) * parameters, 0.0);
  for (int p = 0; p < parameters; ++p) c.matrix[static_cast<size_t>(p) * parameters + p] = 1.0;
  return c;
}

// Moves step `step` of item `item` by h: the item's terms of response categories step and
// above take the factor exp(-w h), as the item file's reader makes them from the steps.
Job shifted(Job job, int item, int step, double h) {
  const int w = job.items.discriminationIndex[item];
  for (int x = step; x <= job.items.maxScore[item]; ++x) {
    job.items.expTerms[static_cast<size_t>(job.items.paramOffset[item] + x - 1)] *=
        std::exp(-w * h);
  }
  return job;
}

// Every step parameter of twelve items (weights 1 and 2, up to three response categories),
// three booklets, excluded items, two to four categories, three groups: J of each group is the
// central difference of its mean deviations, to 1e-6 of it. The same on four threads. Records
// of an extreme score are not in the analyses, and so no part of J either.
TEST(ItemParameterError, JacobianIsTheDerivativeOfTheMeanDeviations) {
  const JobSpec design = mixedJob(1);
  Job job = makeJob(design);
  std::vector<Person> persons = randomPersons(design, 240, 5);
  for (int n = 0; n < 6; ++n) {
    Person extreme;
    extreme.booklet = 1 + n % 3;
    extreme.group = 1 + n % 3;
    for (const int i : design.booklets[static_cast<size_t>(extreme.booklet - 1)]) {
      const int levels = static_cast<int>(design.items[static_cast<size_t>(i - 1)].params.size());
      extreme.responses.push_back(n < 3 ? 0 : levels);
    }
    persons.insert(persons.begin() + 40 * n, extreme);
  }
  const int parameters = static_cast<int>(job.items.stepParams.size());
  const ItemCovariance covariance = identity(parameters);
  const std::vector<TermsRecorder::Seen> base = run(job, persons, &covariance);
  const std::vector<TermsRecorder::Seen> threaded = run(job, persons, &covariance, 4);
  ASSERT_EQ(base.size(), 3u);
  const double h = 1e-5;
  for (int item = 1; item <= job.settings.itemCount; ++item) {
    for (int step = 1; step <= job.items.maxScore[item]; ++step) {
      const std::vector<TermsRecorder::Seen> up =
          run(shifted(job, item, step, h), persons, nullptr);
      const std::vector<TermsRecorder::Seen> down =
          run(shifted(job, item, step, -h), persons, nullptr);
      const size_t position = static_cast<size_t>(job.items.paramOffset[item] + step - 1);
      for (size_t k = 0; k < base.size(); ++k) {
        const TermsRecorder::Seen& seen = base[k];
        ASSERT_TRUE(seen.hasTerms);
        for (int g = 1; g <= design.groups; ++g) {
          for (int j = 1; j <= seen.ncat; ++j) {
            const double numeric =
                (meanDeviation(up[k].tallies[g], j) - meanDeviation(down[k].tallies[g], j)) /
                (2 * h);
            const size_t at = static_cast<size_t>(j - 1) * parameters + position;
            const double exact = seen.terms.jacobian[static_cast<size_t>(g)][at];
            EXPECT_NEAR(exact, numeric, 1e-6 * std::fabs(numeric) + 1e-9)
                << "categorization " << k + 1 << ", group " << g << ", category " << j << ", item "
                << item << " step " << step;
            EXPECT_EQ(exact, threaded[k].terms.jacobian[static_cast<size_t>(g)][at]);
          }
        }
      }
    }
  }
  // Without the covariance (or without an observer) nothing of it is computed.
  EXPECT_FALSE(run(job, persons, nullptr).front().hasTerms);
}

// Terms made by hand for two categories and three groups, with J_g Σ J_hᵀ = c_g c_h in
// category 1 (and its negative across the categories, whose deviations are opposite).
ParameterErrorTerms rankOneTerms(const std::vector<double>& c) {
  ParameterErrorTerms terms;
  terms.ncat = 2;
  terms.groups = static_cast<int>(c.size()) - 1;
  const size_t n = c.size();
  terms.cross.assign(n * n * maxCategories * maxCategories, 0.0);
  for (int g = 1; g <= terms.groups; ++g) {
    for (int h = 1; h <= terms.groups; ++h) {
      const double v = c[static_cast<size_t>(g)] * c[static_cast<size_t>(h)];
      terms.at(g, h, 1, 1) = v;
      terms.at(g, h, 2, 2) = v;
      terms.at(g, h, 1, 2) = -v;
      terms.at(g, h, 2, 1) = -v;
    }
  }
  return terms;
}

MeanDeviationProfile twoCategoryProfile(double d, double variance) {
  MeanDeviationProfile p;
  p.meanDeviation = {0, d, -d};
  p.meanCovariance = {0, variance, -variance, variance};
  p.standardError = std::sqrt(variance);
  p.z = d / p.standardError;
  return p;
}

// Two categories: every test is the square of a difference over its variance, which the
// terms made by hand give in closed form.
TEST(ItemParameterTests, TakeTheParametersPartOfEveryVariance) {
  const std::vector<double> c = {0, 0.02, -0.01, 0.03};
  const ParameterErrorTerms terms = rankOneTerms(c);
  const std::vector<MeanDeviationProfile> groups = {{},
                                                    twoCategoryProfile(0.05, 0.001),
                                                    twoCategoryProfile(-0.02, 0.002),
                                                    twoCategoryProfile(0.01, 0.0015)};

  const MeanDeviationProfile one =
      withParameterCovariance(groups[1], groupParameterCovariance(terms, 1), 2);
  EXPECT_DOUBLE_EQ(one.standardError, std::sqrt(0.001 + 0.0004));
  EXPECT_DOUBLE_EQ(profileTest(one, 2).chiSquare, 0.05 * 0.05 / 0.0014);

  const WaldTest difference = differenceTestWithParameters(groups[1], groups[2], terms, 1, 2, 2);
  EXPECT_DOUBLE_EQ(difference.chiSquare, 0.07 * 0.07 / (0.003 + 0.03 * 0.03));
  EXPECT_EQ(difference.df, 1);

  // The equality of all: the Wald form of (d1 - d3, d2 - d3) with the correlated covariance.
  const double v11 = 0.001 + 0.0015 + (0.02 - 0.03) * (0.02 - 0.03);
  const double v22 = 0.002 + 0.0015 + (-0.01 - 0.03) * (-0.01 - 0.03);
  const double v12 = 0.0015 + (0.02 - 0.03) * (-0.01 - 0.03);
  const double a = 0.04;
  const double b = -0.03;
  const double expected = (v22 * a * a - 2 * v12 * a * b + v11 * b * b) / (v11 * v22 - v12 * v12);
  const WaldTest equality = equalityTestWithParameters(groups, terms, 2);
  EXPECT_EQ(equality.df, 2);
  EXPECT_NEAR(equality.chiSquare, expected, 1e-12 * expected);
}

// With terms of 0 every test is the one without them (the equality test by another route, to
// rounding), and the share of every standard error is 0; the type count tests say that the
// parameters' error is not in them.
TEST(ItemParameterTests, TermsOfZeroGiveTheTestsWithoutThem) {
  const JobSpec design = mixedJob(1);
  const Job job = makeJob(design);
  const std::vector<Person> persons = randomPersons(design, 300, 8);
  ItemCovariance zero = identity(static_cast<int>(job.items.stepParams.size()));
  std::fill(zero.matrix.begin(), zero.matrix.end(), 0.0);
  const std::vector<TermsRecorder::Seen> with = run(job, persons, &zero);
  const std::vector<TermsRecorder::Seen> without = run(job, persons, nullptr);
  for (size_t k = 0; k < with.size(); ++k) {
    ASSERT_EQ(with[k].rows.size(), without[k].rows.size());
    for (size_t r = 0; r < with[k].rows.size(); ++r) {
      const GroupTestRow& a = with[k].rows[r];
      const GroupTestRow& b = without[k].rows[r];
      SCOPED_TRACE(std::string(groupTestName(a.test)) + " row " + std::to_string(r));
      EXPECT_EQ(a.standardError, b.standardError);
      // The person-fit rows' shares are of the persons' exact p-values, which take the
      // parameters as known.
      const bool mean = a.test == GroupTestKind::Mean && a.hasMean;
      EXPECT_EQ(a.hasParameterShare, mean);
      EXPECT_EQ(a.parameterShare, 0.0);
      if (mean) {
        EXPECT_EQ(a.personsStandardError, b.standardError);
      }
      if (a.test == GroupTestKind::Equality) {
        EXPECT_NEAR(a.chiSquare, b.chiSquare, 1e-9 * b.chiSquare);
      } else {
        EXPECT_EQ(a.chiSquare, b.chiSquare);
      }
      if (a.test == GroupTestKind::Types) {
        EXPECT_NE(a.note.find(typesWithoutParameterErrorNote), std::string::npos);
      } else {
        EXPECT_EQ(a.note, b.note);
      }
    }
  }
}

// With a covariance the standard errors grow by the parameters' share and the tests of one
// group's profile shrink.
TEST(ItemParameterTests, ParametersShareEveryStandardError) {
  const JobSpec design = mixedJob(1);
  const Job job = makeJob(design);
  const std::vector<Person> persons = randomPersons(design, 300, 8);
  ItemCovariance covariance = identity(static_cast<int>(job.items.stepParams.size()));
  for (double& entry : covariance.matrix) entry *= 0.01;
  const std::vector<TermsRecorder::Seen> with = run(job, persons, &covariance);
  const std::vector<TermsRecorder::Seen> without = run(job, persons, nullptr);
  for (size_t k = 0; k < with.size(); ++k) {
    for (size_t r = 0; r < with[k].rows.size(); ++r) {
      const GroupTestRow& a = with[k].rows[r];
      const GroupTestRow& b = without[k].rows[r];
      if (a.test == GroupTestKind::Mean && a.hasMean) {
        EXPECT_GT(a.parameterShare, 0.0);
        EXPECT_LT(a.parameterShare, 1.0);
        EXPECT_NEAR(a.personsStandardError * a.personsStandardError,
                    (1.0 - a.parameterShare) * a.standardError * a.standardError,
                    1e-12 * a.standardError * a.standardError);
      }
      if (a.test == GroupTestKind::Profile) {
        EXPECT_LT(a.chiSquare, b.chiSquare);
      }
    }
  }
}

}  // namespace
