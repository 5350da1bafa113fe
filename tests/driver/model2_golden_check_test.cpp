// The kept reports of the small model-2 jobs under warm-grid and mixture, checked against a
// computation of their own: for every record in the analyses, the distribution of its score
// vectors given its total score from every response pattern of its item set under the model
// (tests/conditional/model2_oracle.h), at the record's Warm estimate rounded to the grid (or,
// without a valid estimate, at the ability whose expected total score is its total score), or
// integrated over its group's ability distribution (the normal one the run fitted, whose mean
// and standard deviation the groups file gives, on the trapezoidal rule); from them the groups'
// mean deviations,
// their standard errors and covariances, and the observed and expected type counts, compared with
// what the kept report prints. The Warm estimates and their standard errors are taken from the
// per-person results of a run (the estimator has tests of its own); the item parameters from
// the job as the program reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conditional/model2_oracle.h"
#include "setup/job.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using support::readFile;
using support::splitLines;
using support::words;

struct CheckCase {
  const char* folder;  // below the source root
  const char* job;
  const char* golden;  // below tests/driver/golden
  const char* method;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.golden; }

// One valid record as the per-person results of one categorization give it.
struct Row {
  int line = 0;
  int booklet = 0;
  int group = 0;
  bool inAnalyses = false;
  int total = 0;
  std::vector<int> observed;  // [1..ncat]
  bool estimated = false;     // status 0
  double estimate = 0.0;
  double standardError = 0.0;
};

// The rows of the per-person results by categorization [k] (the record_start field holds no
// comma in these jobs).
std::map<int, std::vector<Row>> readRows(const std::string& csv, int maxCategories) {
  std::map<int, std::vector<Row>> rows;
  const std::vector<std::string> lines = splitLines(csv, "\r\n");
  for (size_t n = 1; n < lines.size(); ++n) {
    if (lines[n].empty()) continue;
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
      const size_t comma = lines[n].find(',', at);
      f.push_back(lines[n].substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    Row row;
    row.line = std::stoi(f[0]);
    row.booklet = std::stoi(f[2]);
    row.group = std::stoi(f[3]);
    row.inAnalyses = f[5] == "in analyses";
    row.total = std::stoi(f[7]);
    row.observed = {0};
    for (int k = 1; k <= maxCategories; ++k) {
      const std::string& x = f[8 + 3 * static_cast<size_t>(k - 1)];
      if (!x.empty()) row.observed.push_back(std::stoi(x));
    }
    const size_t warm = 8 + 3 * static_cast<size_t>(maxCategories) + 4;
    row.estimated = f[warm + 2] == "0";
    if (row.estimated) {
      row.estimate = std::stod(f[warm]);
      row.standardError = std::stod(f[warm + 1]);
    }
    rows[std::stoi(f[4])].push_back(row);
  }
  return rows;
}

// The items of a record's item set in categorization k as the oracle takes them: the booklet's
// items without those whose response is the exclusion code (layout 1 1 2 1 3 1: responses from
// column 3, one column each).
std::vector<Model2Item> itemSetOf(const Job& job, int k, int booklet, const std::string& record) {
  std::vector<Model2Item> items;
  for (int p = 1; p <= job.booklets.declaredItemCount[booklet]; ++p) {
    const int item = job.booklets.bookletItems[booklet][p];
    const size_t column = 2 + static_cast<size_t>(p - 1);
    const int response = column < record.size() ? record[column] - '0' : 0;
    bool excluded = false;
    for (int c = 0; c < job.settings.exclusionCodeCount; ++c) {
      excluded = excluded || response == job.settings.exclusionCodes[static_cast<size_t>(c)];
    }
    if (excluded || job.items.category(item, k) == 0) continue;
    Model2Item m;
    m.a = job.items.discrimination[item];
    m.c = job.items.guessing[item];
    for (int x = 0; x < job.items.maxScore[item]; ++x) {
      m.steps.push_back(job.items.stepParams[job.items.paramOffset[item] + x]);
    }
    m.category = job.items.category(item, k);
    items.push_back(m);
  }
  return items;
}

// The ability in [-6, 6] whose expected total score on the items is `score`, by bisection on
// the model's own probabilities; the nearer bound where there is none.
long double abilityOfScore(const std::vector<Model2Item>& items, int score) {
  const auto expected = [&](long double theta) {
    long double total = 0.0L;
    for (const Model2Item& item : items) {
      const std::vector<long double> p = modelProbabilities(item, theta);
      for (size_t x = 1; x < p.size(); ++x) total += x * p[x];
    }
    return total;
  };
  long double lo = -6.0L, hi = 6.0L;
  if (expected(lo) >= score) return lo;
  if (expected(hi) <= score) return hi;
  for (int n = 0; n < 80; ++n) {
    const long double middle = (lo + hi) / 2;
    (expected(middle) < score ? lo : hi) = middle;
  }
  return (lo + hi) / 2;
}

// What one group adds up in one categorization.
struct GroupSums {
  int n = 0;
  std::vector<long double> deviation = std::vector<long double>(5, 0.0L);
  std::vector<long double> covariance = std::vector<long double>(11, 0.0L);
  std::vector<int> types = std::vector<int>(13, 0);
  std::vector<long double> expectedTypes = std::vector<long double>(13, 0.0L);
};

// The numbers of the report's line that begins with `label` in the lines from `from` on, and
// of the `extra` lines after it; empty when there is none.
std::vector<std::vector<double>> numbersAfter(const std::vector<std::string>& lines, size_t from,
                                              const std::string& label, int extra) {
  for (size_t n = from; n < lines.size(); ++n) {
    if (lines[n].rfind(label, 0) != 0) continue;
    std::vector<std::vector<double>> found;
    for (int e = 0; e <= extra && n + static_cast<size_t>(e) < lines.size(); ++e) {
      std::vector<double> values;
      const std::string rest = lines[n + static_cast<size_t>(e)].substr(e == 0 ? label.size() : 0);
      for (const std::string& w : words(rest)) values.push_back(std::stod(w));
      found.push_back(values);
    }
    return found;
  }
  return {};
}

size_t lineOf(const std::vector<std::string>& lines, size_t from, const std::string& text) {
  for (size_t n = from; n < lines.size(); ++n) {
    if (lines[n] == text) return n;
  }
  return lines.size();
}

// Whether a printed value shows the computed one: within half a unit of its last printed
// digit (`unit`), and `slack` units more.
void expectPrinted(double printed, long double computed, double unit, double slack,
                   const std::string& what) {
  EXPECT_NEAR(printed, static_cast<double>(computed), unit * (0.5 + slack) + 1e-12) << what;
}

class Model2GoldenCheck : public ::testing::TestWithParam<CheckCase> {
 protected:
  support::TempFolder work_{"model2-golden"};
};

TEST_P(Model2GoldenCheck, TheKeptReportShowsTheModelsDistributions) {
  const CheckCase& c = GetParam();
  fs::copy(fs::path(PROFILE_SOURCE_DIR) / c.folder, work_.path(), fs::copy_options::recursive);
  const support::RunResult run = support::runProgram(
      PROFILE_PROGRAM,
      {.folder = work_.path(),
       .arguments = {c.job, "--model2-expectations", c.method, "--ability-distribution", "normal",
                     "--persons", "persons.csv", "--groups", "groups.csv"}});
  ASSERT_EQ(run.err, " Program successful.\r\n") << run.out;
  const fs::path before = fs::current_path();
  fs::current_path(work_.path());
  const Job job = loadJob(c.job);
  fs::current_path(before);
  const std::vector<std::string> data = support::readLines(work_ / job.settings.dataFileName);
  const std::map<int, std::vector<Row>> rows =
      readRows(readFile(work_ / "persons.csv"), job.settings.maxCategoryCount);
  const std::vector<std::string> report =
      splitLines(readFile(fs::path(PROFILE_SOURCE_DIR) / "tests/driver/golden" / c.golden), "\n");
  const bool mixture = std::string(c.method) == "mixture";
  const int groups = job.settings.groupCount;

  // The groups' ability distributions as the run fitted them (normal), per categorization.
  std::map<std::pair<int, std::string>, std::pair<long double, long double>> fitted;
  for (const std::string& line : splitLines(readFile(work_ / "groups.csv"), "\r\n")) {
    const std::vector<std::string> f = splitLines(line, ",");
    if (f.size() < 17 || f[1] != "ability") continue;
    const long double sd = std::stold(f[16]);
    fitted[{std::stoi(f[0]), f[2]}] = {std::stold(f[7]), sd * sd};
  }
  EXPECT_EQ(fitted.empty(), !mixture);
  std::vector<long double> mean(static_cast<size_t>(groups) + 1, 0.0L);
  std::vector<long double> variance(mean.size(), 0.0L);

  size_t section = 0;
  for (int k = 1; k <= job.settings.categorizationCount; ++k) {
    SCOPED_TRACE("categorization " + std::to_string(k));
    const int ncat = job.settings.categoryCount[k];
    for (int g = 1; g <= groups && mixture; ++g) {
      std::string label = job.labels.groupLabels[static_cast<size_t>(g)];
      label.erase(label.find_last_not_of(' ') + 1);
      label.erase(0, label.find_first_not_of(' '));
      const auto found = fitted.find({k, label});
      ASSERT_NE(found, fitted.end()) << g;
      mean[static_cast<size_t>(g)] = found->second.first;
      variance[static_cast<size_t>(g)] = found->second.second;
    }
    std::vector<GroupSums> sums(static_cast<size_t>(groups) + 1);
    std::map<std::string, OracleScore> known;
    std::map<std::string, std::vector<OracleNode>> groupNodes;
    for (const Row& row : rows.at(k)) {
      if (!row.inAnalyses) continue;
      const std::string& record = data.at(static_cast<size_t>(row.line - 1));
      const std::vector<Model2Item> items = itemSetOf(job, k, row.booklet, record);
      // The ability (warm-grid) or the group (mixture), and the oracle of the score there.
      // The booklet with the pattern of excluded responses, and the total score.
      std::string key = record.substr(0, 1);
      for (size_t column = 2; column < record.size(); ++column) {
        key.push_back(record[column] == '9' ? 'e' : '.');
      }
      key.append(1, ' ').append(std::to_string(row.total)).append(1, ' ');
      OracleItemSet oracle;
      if (mixture) {
        // The nodes of the item set in the group serve every score.
        std::string nodesKey = key.substr(0, key.find(' '));
        nodesKey.append(1, ' ').append(std::to_string(row.group));
        auto nodes = groupNodes.find(nodesKey);
        if (nodes == groupNodes.end()) {
          nodes =
              groupNodes
                  .emplace(nodesKey, variance[row.group] > 0
                                         ? normalNodes(items, mean[row.group], variance[row.group])
                                         : oracleNodes(items, {{mean[row.group], 1.0L}}))
                  .first;
        }
        key.append(std::to_string(row.group));
        oracle = nodesOracle(nodes->second, items, ncat, row.total, !(variance[row.group] > 0));
      } else {
        const long double theta = row.estimated ? static_cast<long double>(row.estimate)
                                                : abilityOfScore(items, row.total);
        const long double point = std::clamp(std::round(theta * 20) / 20, -6.0L, 6.0L);
        key.append(std::to_string(static_cast<double>(point)));
        oracle = mixtureOracle(items, ncat, row.total, {{point, 1.0L}});
      }
      auto found = known.find(key);
      if (found == known.end()) found = known.emplace(key, oracleScore(oracle, row.total)).first;
      const OracleScore& score = found->second;

      GroupSums& s = sums[static_cast<size_t>(row.group)];
      ++s.n;
      for (int j = 1; j <= ncat; ++j) s.deviation[j] += row.observed[j] - score.E[j];
      for (int m = 1; m <= ncat * (ncat + 1) / 2; ++m) s.covariance[m] += score.W[m];
      if (ncat > 3) continue;
      long double q = 0.0L;
      std::array<bool, categoryArraySize> above{};
      for (int j = 1; j <= ncat; ++j) {
        const long double e = score.E[j];
        const long double n = oracle.categoryMax[j];
        q += (row.observed[j] - e) * (row.observed[j] - e) / (e * (n - e) / n);
        above[j] = row.observed[j] > e;
      }
      const int half = ncat == 2 ? 2 : 6;
      ++s.types[oracleType(ncat, above) + (q <= score.C ? half : 0)];
      for (int t = 1; t <= 2 * half; ++t) s.expectedTypes[t] += score.P[t];
    }

    // What the kept report prints of the categorization.
    section = lineOf(report, section + 1, std::string(60, '='));
    ASSERT_LT(section, report.size());
    const size_t means = lineOf(report, section, "Mean deviation profiles");
    const size_t contingency = lineOf(report, section, "Contingency tables");
    const size_t covariances = lineOf(report, section, "Variances and covariances of the means");
    for (int g = 1; g <= groups; ++g) {
      const GroupSums& s = sums[static_cast<size_t>(g)];
      if (s.n == 0) continue;
      const std::string label = job.labels.groupLabels[static_cast<size_t>(g)];
      SCOPED_TRACE(label);
      // A group without spread takes the tables at its mean, between two nodes of the grid.
      const double slack = mixture && !(variance[g] > 0) ? 2.0 : 0.0;
      const std::vector<std::vector<double>> printed = numbersAfter(report, means, label, 0);
      ASSERT_EQ(printed.size(), 1u);
      for (int j = 1; j <= ncat; ++j) {
        expectPrinted(printed[0][static_cast<size_t>(j - 1)], s.deviation[j] / s.n, 1e-4, slack,
                      "mean deviation " + std::to_string(j));
      }
      if (ncat == 2) {
        const long double se = std::sqrt(s.covariance[1]) / s.n;
        expectPrinted(printed[0][2], se, 1e-4, slack, "standard error");
        expectPrinted(printed[0][3], s.deviation[1] / s.n / se, 1e-4, 10 * slack + 1, "z");
      } else {
        const std::vector<std::vector<double>> matrix =
            numbersAfter(report, covariances, label, ncat);
        ASSERT_EQ(matrix.size(), static_cast<size_t>(ncat) + 1);
        for (int a = 1; a <= ncat; ++a) {
          for (int b = 1; b <= ncat; ++b) {
            const long double m = s.covariance[pairIndex(a, b)] / (s.n * s.n);
            const double value = matrix[static_cast<size_t>(a)][static_cast<size_t>(b - 1)];
            expectPrinted(value, m, std::fabs(value) * 1e-4 + 1e-9, slack, "covariance");
          }
        }
      }
      if (ncat > 3) continue;
      const std::vector<std::vector<double>> counts = numbersAfter(report, contingency, label, 1);
      ASSERT_EQ(counts.size(), 2u);
      for (int t = 1; t <= 2 * (ncat == 2 ? 2 : 6); ++t) {
        EXPECT_EQ(counts[0][static_cast<size_t>(t - 1)], s.types[t]) << "type " << t;
        expectPrinted(counts[1][static_cast<size_t>(t - 1)], s.expectedTypes[t], 1e-2, slack,
                      "expected count of type " + std::to_string(t));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, Model2GoldenCheck,
                         ::testing::Values(CheckCase{"tests/driver/golden/edges", "edges-2pl.job",
                                                     "edges-2pl-warm-grid.txt", "warm-grid"},
                                           CheckCase{"tests/driver/golden/edges", "edges-2pl.job",
                                                     "edges-2pl-mixture-normal.txt", "mixture"},
                                           CheckCase{"tests/driver/golden/model2", "model2.job",
                                                     "model2-warm-grid.txt", "warm-grid"},
                                           CheckCase{"tests/driver/golden/model2", "model2.job",
                                                     "model2-mixture-normal.txt", "mixture"}),
                         [](const ::testing::TestParamInfo<CheckCase>& test) {
                           std::string name = test.param.golden;
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
