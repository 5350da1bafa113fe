// Model 2 on data simulated from the job's own model, where no profile effect exists: the
// groups' profile tests computed from the printed report (z for two categories, the Wald test
// of the mean deviations with the printed covariance matrix for three and four) are calibrated
// with the expected scores of the default (the mixture over each group's fitted ability
// distribution), and far from it at ability 0, since the groups differ in ability; and a true
// effect (one group finds the items of one category harder) is found. One seed per design, small
// enough for the suite; tools/bench-model2.sh repeats the study at full size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using support::words;

// One group's profile test in one categorization, from the printed report.
struct ProfileTest {
  int categorization = 0;
  std::string group;
  std::vector<double> means;  // [0..ncat-1]
  double p = 1.0;
};

// The probability that a chi-square with df (1 to 3) degrees of freedom exceeds x.
double chiSquareTail(double x, int df) {
  if (df == 1) return std::erfc(std::sqrt(x / 2));
  if (df == 2) return std::exp(-x / 2);
  return std::erfc(std::sqrt(x / 2)) + std::sqrt(2 * x / std::numbers::pi) * std::exp(-x / 2);
}

// d' M^-1 d for the first n entries, by Gaussian elimination.
double wald(std::vector<double> d, std::vector<std::vector<double>> m, size_t n) {
  std::vector<double> x = d;
  for (size_t i = 0; i < n; ++i) {
    for (size_t r = i + 1; r < n; ++r) {
      const double f = m[r][i] / m[i][i];
      for (size_t c = i; c < n; ++c) m[r][c] -= f * m[i][c];
      x[r] -= f * x[i];
    }
  }
  for (size_t i = n; i-- > 0;) {
    for (size_t c = i + 1; c < n; ++c) x[i] -= m[i][c] * x[c];
    x[i] /= m[i][i];
  }
  double q = 0.0;
  for (size_t i = 0; i < n; ++i) q += d[i] * x[i];
  return q;
}

// Every group's profile test in every categorization of the report.
std::vector<ProfileTest> profileTests(const std::vector<std::string>& report,
                                      const std::vector<std::string>& groups) {
  std::vector<ProfileTest> tests;
  int k = 0;
  int ncat = 0;
  for (size_t n = 0; n < report.size(); ++n) {
    const std::string& line = report[n];
    if (line.rfind("Categorization ", 0) == 0) ++k;
    if (line.rfind("Number of categories = ", 0) == 0) ncat = std::stoi(line.substr(23));
    if (line == "Mean deviation profiles") {
      const size_t wanted = groups.size() * static_cast<size_t>(k);
      for (size_t r = n + 1; r < report.size() && tests.size() < wanted; ++r) {
        for (const std::string& group : groups) {
          if (report[r].rfind(group, 0) != 0) continue;
          ProfileTest test{k, group, {}, 1.0};
          for (const std::string& w : words(report[r].substr(16)))
            test.means.push_back(std::stod(w));
          if (ncat == 2) test.p = chiSquareTail(test.means[3] * test.means[3], 1);
          test.means.resize(static_cast<size_t>(ncat));
          tests.push_back(test);
        }
      }
    }
    if (line == "Variances and covariances of the means") {
      for (ProfileTest& test : tests) {
        if (test.categorization != k) continue;
        for (size_t r = n + 1; r + static_cast<size_t>(ncat) < report.size(); ++r) {
          if (report[r].rfind(test.group, 0) != 0) continue;
          std::vector<std::vector<double>> m;
          for (int a = 1; a <= ncat; ++a) {
            std::vector<double> row;
            for (const std::string& w : words(report[r + static_cast<size_t>(a)])) {
              row.push_back(std::stod(w));
            }
            m.push_back(row);
          }
          test.p = chiSquareTail(wald(test.means, m, static_cast<size_t>(ncat - 1)), ncat - 1);
          break;
        }
      }
    }
  }
  return tests;
}

class Model2Calibration : public ::testing::Test {
 protected:
  // Simulates a model-2 job with the options into a folder of its own and returns the groups'
  // profile tests of the program's report with the arguments.
  std::vector<ProfileTest> run(const std::string& folder, const std::string& options,
                               const std::vector<std::string>& arguments = {}) {
    const fs::path dir = root_ / folder;
    if (!fs::exists(dir / "simulated.job")) {
      const support::RunResult simulated = support::runProgram(
          PROFILE_SIMULATOR,
          {.arguments = words("--model 2 --out " + dir.string() + " " + options)});
      EXPECT_EQ(simulated.status, 0) << simulated.err;
    }
    std::vector<std::string> all = {"simulated.job"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const support::RunResult program =
        support::runProgram(PROFILE_PROGRAM, {.folder = dir, .arguments = all});
    EXPECT_EQ(program.err, " Program successful.\r\n") << program.out;
    std::vector<std::string> groups;
    for (const std::string& label : support::readLines(dir / "labels.txt")) {
      if (groups.size() < 3) groups.push_back(label);
    }
    const std::vector<ProfileTest> tests =
        profileTests(support::splitLines(support::readFile(dir / "report.txt"), "\r\n"), groups);
    EXPECT_EQ(tests.size(), 9u) << folder;
    return tests;
  }

  support::TempFolder root_{"model2-calibration"};
};

TEST_F(Model2Calibration, NullDataGiveCalibratedTestsByDefaultAndBiasedOnesAtZero) {
  // A study of numbers, not of memory or threads: the sanitizers' builds, many times slower,
  // see the same code in the other tests.
  if (support::underSanitizer) GTEST_SKIP() << "a calibration study runs in a release build";
  // The simulator's default design, one without guessing and one of short booklets: three
  // groups whose abilities lie 0.5 apart, 40 000 records each.
  const char* const designs[][2] = {
      {"default", "--seed 1 --records 40000"},
      {"no-guessing", "--seed 2 --records 40000 --guessing-share 0"},
      {"short", "--seed 3 --records 40000 --items-per-booklet 20"},
  };
  int tests = 0;
  int rejected = 0;
  int biased = 0;
  for (const auto& [folder, options] : designs) {
    for (const ProfileTest& test : run(folder, options)) {
      SCOPED_TRACE(std::string(folder) + ", categorization " + std::to_string(test.categorization) +
                   ", " + test.group);
      ++tests;
      if (test.p < 0.05) ++rejected;
      EXPECT_GT(test.p, 1e-4);
    }
    for (const ProfileTest& test :
         run(folder, options, {"--model2-expectations", "ability-zero"})) {
      if (test.p < 1e-4) ++biased;
    }
  }
  EXPECT_EQ(tests, 27);
  EXPECT_LE(rejected, tests / 10) << "of " << tests << " tests";
  // At ability 0 the groups' distance from it shows as a profile.
  EXPECT_GE(biased, tests / 3) << "of " << tests << " tests";
}

TEST_F(Model2Calibration, FindsATrueEffectAndNothingBeside) {
  // Group 1 finds the items of category 1 of categorization 1 harder by 0.3 logits.
  const std::vector<ProfileTest> tests = run("effect", "--seed 4 --records 10000 --effect 0.3");
  ASSERT_EQ(tests.size(), 9u);
  EXPECT_LT(tests[0].p, 1e-10);
  EXPECT_LT(tests[0].means[0], -0.2);  // fewer points in category 1 than its total predicts
  for (size_t g = 1; g < 3; ++g) EXPECT_GT(tests[g].p, 1e-3) << tests[g].group;
}

}  // namespace
