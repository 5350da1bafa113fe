// End-to-end tests of the outputs beside the report: the per-person results (--persons) and the
// web page (--html). The program runs on copies of example jobs; the per-person rows must give
// back the report's own tallies, the report must not change, and bad options or output files
// must stop the run before it reads the data, without touching any file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "recordio/layout.h"
#include "support/chi_square.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using support::readFile;
using support::splitLines;
using support::steadyLines;
using support::words;
using support::writeFile;

// Reads CSV text by RFC 4180: fields separated by commas, records ended by CR LF, quoted fields
// with doubled quotes inside. Fails the test on anything else.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // A row is built field by field: each pass of the loop reads one field, quoted or plain, and
  // then expects a comma or CR LF. Only CR LF moves the row into the result, so a text whose last
  // record lacks it is reported and that record is dropped.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      // Starts behind the opening quote and runs to the closing one, so commas and line ends
      // inside the quotes belong to the field.
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "a quoted field does not end";
          return rows;
        }
        if (text[i] == '"') {
          // Two quotes stand for one. The step here and the loop's own step pass both, so "a""b"
          // in quotes gives a"b.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += text[i];
      }
    } else {
      // A plain field also stops at a quote. A quote in the middle of an unquoted field is
      // therefore neither a comma nor CR LF, and fails the check below.
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' &&
             text[i] != '"') {
        field += text[i++];
      }
    }
    row.push_back(field);
    field.clear();
    // The row stays open after a comma, so a comma directly before CR LF still yields one more,
    // empty, field on the next pass.
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (text.compare(i, 2, "\r\n") != 0) {
      ADD_FAILURE() << "a record does not end with CR LF at offset " << i;
      return rows;
    }
    i += 2;
    rows.push_back(row);
    row.clear();
  }
  return rows;
}

using Outcome = support::RunResult;

// What the report says of one categorization, per group in group order.
struct ReportedCategorization {
  int ncat = 0;
  std::vector<std::vector<long>> dispositions;  // in, extreme, missings, not applicable
  std::vector<std::vector<long>> typeCounts;    // observed, by type
  std::vector<std::vector<std::string>> means;  // as printed
};

// Reads the tables of every categorization from the report's lines.
std::vector<ReportedCategorization> readReport(const std::vector<std::string>& lines,
                                               size_t groups) {
  // Every line starting with "Categorization " opens a new entry, and the tables that follow fill
  // the newest one. Lines before the first such heading are passed over. Tables are found by their
  // title and read at fixed offsets from it, so a change in the report's layout must be carried
  // over here and into readProfiles.
  std::vector<ReportedCategorization> found;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.starts_with("Categorization ")) found.emplace_back();
    if (found.empty()) continue;
    ReportedCategorization& c = found.back();
    if (line.starts_with("Number of categories = ")) c.ncat = std::stoi(line.substr(23));
    // The group rows follow directly below this heading. Their first 16 characters hold the label,
    // which may contain blanks or digits and is cut off before the numbers are read.
    if (line.starts_with("    Group        In the analyses")) {
      for (size_t g = 1; g <= groups; ++g) {
        std::vector<long> counts;
        for (const std::string& word : words(lines[n + g].substr(16)))
          counts.push_back(std::stol(word));
        counts.pop_back();  // the row total
        c.dispositions.push_back(counts);
      }
    }
    // Each group takes two lines, observed counts and then expected ones, starting four lines
    // below the title: group 0 is read at n + 4 and group 1 at n + 6. The expected lines are left
    // to readProfiles.
    if (line == "Contingency tables") {
      for (size_t g = 0; g < groups; ++g) {
        std::vector<long> counts;
        for (const std::string& word : words(lines[n + 4 + 2 * g].substr(16))) {
          counts.push_back(std::stol(word));
        }
        c.typeCounts.push_back(counts);
      }
    }
    if (line == "Mean deviation profiles") {
      for (size_t g = 0; g < groups; ++g) {
        std::vector<std::string> means = words(lines[n + 4 + g].substr(16));
        // With two categories the row goes on with the standard error and z, which the resize
        // drops. The number of categories must therefore have been read before this table. The
        // means stay text so that they can be compared digit for digit.
        means.resize(static_cast<size_t>(c.ncat));
        c.means.push_back(means);
      }
    }
  }
  return found;
}

// One job and what a test needs to know to check its files. The folder is looked up below the
// test's temporary folder: empty for the small jobs, "quiz" for the knowledge quiz.
struct JobCase {
  const char* folder;  // below the source root
  const char* job;
  const char* report;
  const char* data;
  size_t groups;
  size_t recordLength;  // characters of a data line that the job reads
  bool model2;
};

// GoogleTest finds this function by its name and prints the job's name in its messages instead of
// the bytes of the structure.
void PrintTo(const JobCase& c, std::ostream* out) { *out << c.job; }

// Gives each test a working folder of its own, filled with copies of the jobs, so that tests can
// overwrite data and outputs without touching the source tree or one another.
class OutputsTest : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override {
    // The small jobs in the folder itself, the knowledge quiz in a folder of its own.
    for (const auto& [from, to] : {std::pair{"tests/driver/golden/edges", ""},
                                   std::pair{"examples/knowledge-quiz", "quiz"}}) {
      fs::create_directories(work_ / to);
      for (const auto& entry : fs::directory_iterator(fs::path(PROFILE_SOURCE_DIR) / from)) {
        // The copy is flat: an entry that is not a regular file would make copy_file throw and
        // fail the test.
        const fs::path copy = work_ / to / entry.path().filename();
        fs::copy_file(entry.path(), copy);
        // Copies take over the permissions of their sources. Write permission is added because
        // tests change the data file, and a source tree may be read-only.
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
      }
    }
    // A job whose records begin with a person identifier that holds commas and quotes.
    std::string job = readFile(work_ / "edges.job");
    // The new layout skips six characters and then reads the same ten one-digit fields as before.
    // The six must match the length of the identifier that is put before each record below.
    job.replace(job.find("1 1 2 1 3 1"), 11, "(6X,I1,I1,8I1)");
    job.replace(job.find("data.txt"), 8, "ids.txt");
    job.replace(job.find("report.txt"), 10, "report-ids.txt");
    writeFile(work_ / "ids.job", job);
    std::string ids;
    int person = 0;
    for (const std::string& line : splitLines(readFile(work_ / "data.txt"), "\n")) {
      // Empty lines are counted and kept, so a record has the same line number in ids.txt as in
      // data.txt. The identifier is always six characters: person 3 gets P,"3", and person 4 gets
      // P,x4", with the comma at the end. Every identifier thus has commas and at least one quote,
      // which the CSV must quote and double.
      ++person;
      ids += line.empty() ? "\n"
                          : "P," + std::string(person % 3 == 0 ? "\"" : "x") +
                                std::to_string(person % 10) + "\"," + line + "\n";
    }
    writeFile(work_ / "ids.txt", ids);
  }

  // Runs the program in the folder (or its subfolder) with the arguments.
  Outcome run(const std::string& arguments, const std::string& subfolder = "") {
    // The arguments are split into words, so a file name with a blank in it cannot be passed this
    // way. An empty subfolder means the working folder itself.
    return support::runProgram(PROFILE_PROGRAM,
                               {.folder = work_ / subfolder, .arguments = words(arguments)});
  }

  std::set<std::string> files() const { return support::fileNames(work_.path()); }

  support::TempFolder work_{"outputs"};
};

TEST_P(OutputsTest, PersonRowsGiveBackTheReportsTallies) {
  const JobCase& c = GetParam();
  const fs::path folder = work_ / c.folder;
  const Outcome plain = run(c.job, c.folder);
  ASSERT_EQ(plain.err, " Program successful.\r\n") << plain.out;
  const std::string plainReport = readFile(folder / c.report);
  fs::remove(folder / c.report);

  const Outcome outcome =
      run(std::string(c.job) + " --persons persons.csv --html report.html", c.folder);
  ASSERT_EQ(outcome.err, " Program successful.\r\n") << outcome.out;
  EXPECT_EQ(outcome.out, plain.out);  // the same warnings, if any
  EXPECT_EQ(outcome.status, 0);
  const std::string report = readFile(folder / c.report);
  EXPECT_EQ(steadyLines(report), steadyLines(plainReport));  // the report is the same

  const std::vector<ReportedCategorization> reported =
      readReport(splitLines(report, "\r\n"), c.groups);
  ASSERT_FALSE(reported.empty());
  size_t maxCategories = 0;
  for (const ReportedCategorization& r : reported) {
    maxCategories = std::max(maxCategories, static_cast<size_t>(r.ncat));
  }

  const std::vector<std::vector<std::string>> rows = parseCsv(readFile(folder / "persons.csv"));
  ASSERT_GE(rows.size(), 1u);
  const std::vector<std::string>& header = rows[0];
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  EXPECT_EQ(header.size(), 8 + 3 * maxCategories + 4 + (c.model2 ? 5 : 0) + 2);
  EXPECT_EQ(column.count("warm_estimate"), c.model2 ? 1u : 0u);
  EXPECT_EQ(column.count("ability_point"), c.model2 ? 1u : 0u);
  const std::vector<std::string> data = splitLines(readFile(folder / c.data), "\n");

  struct Tally {
    std::vector<long> dispositions = std::vector<long>(4, 0);
    std::vector<long> types = std::vector<long>(12, 0);
    std::vector<double> positive = std::vector<double>(4, 0.0);
    std::vector<double> negative = std::vector<double>(4, 0.0);
  };
  std::vector<std::vector<Tally>> tallies(reported.size(), std::vector<Tally>(c.groups));
  const std::vector<std::string> dispositions = {"in analyses", "extreme score",
                                                 "too many missings", "not applicable"};
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    ASSERT_EQ(row.size(), header.size()) << "row " << r;
    const size_t k = std::stoul(row[column["categorization"]]);
    const size_t g = std::stoul(row[column["group"]]);
    ASSERT_TRUE(k >= 1 && k <= reported.size() && g >= 1 && g <= c.groups) << "row " << r;
    // The line number and the first columns lead back to the data record.
    const size_t line = std::stoul(row[column["line"]]);
    ASSERT_TRUE(line >= 1 && line <= data.size()) << "row " << r;
    std::string start = data[line - 1].substr(0, std::min(c.recordLength, size_t{30}));
    start.resize(30, ' ');
    EXPECT_EQ(row[column["record_start"]], start) << "row " << r;

    Tally& tally = tallies[k - 1][g - 1];
    const auto disposition =
        std::find(dispositions.begin(), dispositions.end(), row[column["disposition"]]);
    ASSERT_NE(disposition, dispositions.end()) << row[column["disposition"]];
    ++tally.dispositions[static_cast<size_t>(disposition - dispositions.begin())];
    if (c.model2 && disposition != dispositions.begin()) {
      EXPECT_EQ(row[column["ability_point"]], "") << "row " << r;
      EXPECT_EQ(row[column["ability_point_source"]], "") << "row " << r;
    }
    if (disposition != dispositions.begin()) continue;
    if (c.model2) {
      // By default the expected scores are the mixture's over the group's distribution.
      EXPECT_EQ(row[column["ability_point_source"]], "group mixture") << "row " << r;
      EXPECT_EQ(row[column["ability_point"]], "") << "row " << r;
    }
    const int ncat = reported[k - 1].ncat;
    for (int j = 1; j <= ncat; ++j) {
      const double d = std::stod(row[column["deviation_" + std::to_string(j)]]);
      if (d > 0) {
        tally.positive[j - 1] += d;
      } else {
        tally.negative[j - 1] += -d;
      }
    }
    if (ncat <= 3) ++tally.types[std::stoul(row[column["profile_type"]]) - 1];
    if (c.model2 && row[column["estimation_status"]] == "0") {
      // A converged estimate comes with its standard error.
      EXPECT_GT(std::stod(row[column["standard_error"]]), 0.0) << "row " << r;
      EXPECT_FALSE(row[column["warm_estimate"]].empty()) << "row " << r;
    } else if (c.model2) {
      EXPECT_FALSE(row[column["estimation_status"]].empty()) << "row " << r;
    }
  }

  for (size_t k = 0; k < reported.size(); ++k) {
    const ReportedCategorization& r = reported[k];
    const size_t types = r.ncat == 2 ? 4 : r.ncat == 3 ? 12 : 0;
    for (size_t g = 0; g < c.groups; ++g) {
      SCOPED_TRACE("categorization " + std::to_string(k + 1) + ", group " + std::to_string(g + 1));
      const Tally& tally = tallies[k][g];
      EXPECT_EQ(tally.dispositions, r.dispositions[g]);
      if (types > 0) {
        EXPECT_EQ(std::vector<long>(tally.types.begin(), tally.types.begin() + types),
                  r.typeCounts[g]);
      }
      // Summed in file order, like the analysis, the means come out to the last bit.
      std::vector<std::string> means;
      for (int j = 0; j < r.ncat; ++j) {
        const double mean =
            (tally.positive[j] - tally.negative[j]) / static_cast<double>(tally.dispositions[0]);
        means.push_back(words(recordio::formatFixed(mean, 8, 4)).at(0));
      }
      EXPECT_EQ(means, r.means[g]);
    }
  }

  // The page: one profile chart per categorization.
  const std::string page = readFile(folder / "report.html");
  EXPECT_EQ(support::occurrences(page, "<svg class=\"chart profile-chart\""), reported.size());
  EXPECT_TRUE(page.ends_with("</html>\r\n"));
  // Every line of the page ends in CR LF, as every line the program writes.
  EXPECT_EQ(support::occurrences(page, "\n"), support::occurrences(page, "\r\n"));
}

// What the report prints of one categorization's groups, as numbers: the tables that the group
// tests must agree with.
struct PrintedProfiles {
  int ncat = 0;
  std::vector<std::string> labels;            // per group, trimmed
  std::vector<long> inAnalyses;               // per group
  std::vector<std::vector<double>> means;     // per group, per category
  std::vector<double> standardError, z;       // per group, two categories only
  std::vector<double> difference;             // two categories and groups: d1 d2 se z
  std::vector<std::vector<double>> matrices;  // per group, k x k row by row (k >= 3)
  std::vector<std::vector<long>> observed;    // per group, per type (k <= 3)
  std::vector<std::vector<double>> expected;  // per group, per type (k <= 3)
};

// std::stod throws on a word that does not start with a number, so a table that has moved mostly
// fails the test at once instead of giving wrong values.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> values;
  for (const std::string& word : words(text)) values.push_back(std::stod(word));
  return values;
}

std::vector<PrintedProfiles> readProfiles(const std::vector<std::string>& lines, size_t groups) {
  // Works like readReport, with the same titles and offsets, but keeps numbers instead of text and
  // also reads the labels, standard errors, expected counts and covariance matrices.
  std::vector<PrintedProfiles> found;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.starts_with("Categorization ")) found.emplace_back();
    if (found.empty()) continue;
    PrintedProfiles& c = found.back();
    if (line.starts_with("Number of categories = ")) c.ncat = std::stoi(line.substr(23));
    if (line.starts_with("    Group        In the analyses")) {
      for (size_t g = 1; g <= groups; ++g)
        c.inAnalyses.push_back(std::stol(words(lines[n + g].substr(16))[0]));
    }
    if (line == "Contingency tables") {
      for (size_t g = 0; g < groups; ++g) {
        std::vector<long> counts;
        for (const double x : numbers(lines[n + 4 + 2 * g].substr(16)))
          counts.push_back(std::lround(x));
        c.observed.push_back(counts);
        // The line of expected counts carries no label, so it is read from its first character.
        c.expected.push_back(numbers(lines[n + 5 + 2 * g]));
      }
    }
    if (line == "Mean deviation profiles") {
      for (size_t g = 0; g < groups; ++g) {
        const std::string& row = lines[n + 4 + g];
        std::string label = row.substr(0, 16);
        // Trims the label on both sides. For a blank label find_last_not_of returns npos, and
        // adding 1 wraps it to 0; std::min then keeps the start of the second substr within the
        // empty text.
        label = label.substr(0, label.find_last_not_of(' ') + 1);
        c.labels.push_back(label.substr(std::min(label.size(), label.find_first_not_of(' '))));
        std::vector<double> values = numbers(row.substr(16));
        // The standard error and z stand behind the two means and have to be taken before the
        // resize cuts them off.
        if (c.ncat == 2) {
          c.standardError.push_back(values[2]);
          c.z.push_back(values[3]);
        }
        values.resize(static_cast<size_t>(c.ncat));
        c.means.push_back(values);
      }
      // The row of the difference between the groups follows the two group rows at n + 4 and n +
      // 5, and is printed only for two categories and two groups.
      if (c.ncat == 2 && groups == 2) c.difference = numbers(lines[n + 6].substr(16));
    }
    if (line == "Variances and covariances of the means") {
      for (size_t g = 0; g < groups; ++g) {
        std::vector<double> matrix;
        for (int a = 0; a < c.ncat; ++a) {
          // Each group takes one line more than it has categories. With three categories the first
          // matrix is at n + 4 to n + 6 and the second at n + 8 to n + 10.
          for (const double x : numbers(lines[n + 4 + g * (c.ncat + 1) + a])) matrix.push_back(x);
        }
        c.matrices.push_back(matrix);
      }
    }
  }
  return found;
}

// Half a unit in the last printed digit of a number of the report's E12.5 form (0.ddddd E x).
double halfUnitOfE125(double value) {
  // Zero is taken apart because it has no logarithm. For 0.0123, printed as 0.12300E-01, the
  // exponent comes out as -1 and half a unit of the fifth digit as 5e-7.
  if (value == 0.0) return 0.5e-5;
  return 0.5e-5 * std::pow(10.0, std::floor(std::log10(std::abs(value))) + 1);
}

// d′V⁻¹d on the first k−1 categories from printed numbers, and how far it can be from the
// statistic of the unrounded numbers: to first order, the gradient times the half units.
struct PrintedStatistic {
  double value = 0.0;
  double tolerance = 0.0;
};

PrintedStatistic printedStatistic(const std::vector<double>& d, const std::vector<double>& dError,
                                  const std::vector<double>& v, const std::vector<double>& vError,
                                  int k) {
  // The last category is left out because a person's deviations sum to zero for a given total
  // score, which makes the full matrix singular. The rows of v still have k entries, hence the
  // index r * k + c.
  const int n = k - 1;
  // Gauss-Jordan on the (k-1) x (k-1) matrix: x = V⁻¹ d.
  std::vector<std::vector<double>> a(static_cast<size_t>(n),
                                     std::vector<double>(static_cast<size_t>(n) + 1));
  // The matrix with d as an extra last column, so that the elimination below turns that column
  // into the solution.
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) a[r][c] = v[static_cast<size_t>(r * k + c)];
    a[r][n] = d[r];
  }
  // Clears each column in all rows but its own. No rows are exchanged, so every pivot must differ
  // from zero, as it does for a positive definite covariance matrix.
  for (int col = 0; col < n; ++col) {
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      // Taken before the inner loop, which sets a[r][col] to zero in its first step.
      const double f = a[r][col] / a[col][col];
      for (int c = col; c <= n; ++c) a[r][c] -= f * a[col][c];
    }
  }
  std::vector<double> x(static_cast<size_t>(n));
  PrintedStatistic s;
  for (int r = 0; r < n; ++r) {
    x[r] = a[r][n] / a[r][r];
    s.value += d[r] * x[r];
  }
  // The derivative of the statistic is 2x for an entry of d and minus the product of two x for an
  // entry of V. With one category left, d = 2 and V = 4 give x = 0.5 and the value 1; errors of
  // 0.1 and 0.2 then add 0.1 and 0.05, and the tolerance becomes about 0.225.
  for (int r = 0; r < n; ++r) {
    s.tolerance += 2 * std::abs(x[r]) * dError[r];
    for (int c = 0; c < n; ++c)
      s.tolerance += std::abs(x[r] * x[c]) * vError[static_cast<size_t>(r * k + c)];
  }
  // Room for the second-order terms and for the rounding of the rounding.
  s.tolerance = 1.5 * s.tolerance + 1e-9 * s.value;
  return s;
}

TEST_P(OutputsTest, GroupTestsAgreeWithWhatTheReportPrints) {
  const JobCase& c = GetParam();
  const fs::path folder = work_ / c.folder;
  const Outcome plain = run(c.job, c.folder);
  ASSERT_EQ(plain.err, " Program successful.\r\n") << plain.out;
  const std::string plainReport = readFile(folder / c.report);
  const Outcome outcome = run(std::string(c.job) + " --groups=groups.csv", c.folder);
  ASSERT_EQ(outcome.err, " Program successful.\r\n") << outcome.out;
  const std::string report = readFile(folder / c.report);
  EXPECT_EQ(steadyLines(report), steadyLines(plainReport));  // the report is the same

  const std::vector<PrintedProfiles> printed = readProfiles(splitLines(report, "\r\n"), c.groups);
  const std::vector<std::vector<std::string>> rows = parseCsv(readFile(folder / "groups.csv"));
  ASSERT_GE(rows.size(), 2u);
  const std::vector<std::string> header = {"categorization",
                                           "test",
                                           "group",
                                           "other_group",
                                           "category",
                                           "n",
                                           "other_n",
                                           "mean",
                                           "standard_error",
                                           "z",
                                           "df",
                                           "chi_square",
                                           "p_value",
                                           "p_holm",
                                           "left_out",
                                           "note",
                                           "sd",
                                           "expected",
                                           "item"};
  ASSERT_EQ(rows[0], header);
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;

  const size_t G = c.groups;
  const auto groupOf = [&](const PrintedProfiles& p, const std::string& label) {
    const auto at = std::find(p.labels.begin(), p.labels.end(), label);
    EXPECT_NE(at, p.labels.end()) << label;
    return static_cast<size_t>(at - p.labels.begin());
  };
  std::vector<size_t> rowsPerCategorization(printed.size(), 0);
  std::map<std::tuple<size_t, size_t, size_t>, double> itemMeans;  // categorization, group, k
  std::vector<double> pValues, pHolm;
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    ASSERT_EQ(row.size(), header.size()) << "row " << r;
    const auto field = [&](const char* name) { return row[column[name]]; };
    const auto value = [&](const char* name) { return std::stod(field(name)); };
    SCOPED_TRACE("row " + std::to_string(r) + ": " + field("categorization") + " " + field("test") +
                 " " + field("group") + " " + field("other_group") + " " + field("category"));
    const size_t k = std::stoul(field("categorization"));
    ASSERT_TRUE(k >= 1 && k <= printed.size());
    const PrintedProfiles& p = printed[k - 1];
    const std::string test = field("test");
    if (test == "item") {
      // An item's mean deviation over the group's persons in the analyses, its z and its
      // two-sided p-value; the items of a category add up to the category's mean deviation.
      const size_t g = groupOf(p, field("group"));
      EXPECT_EQ(std::stol(field("n")), p.inAnalyses[g]);
      EXPECT_GE(std::stoi(field("item")), 1);
      itemMeans[{k, g, std::stoul(field("category")) - 1}] += value("mean");
      EXPECT_NEAR(value("z"), value("mean") / value("standard_error"),
                  1e-12 * std::abs(value("z")) + 1e-300);
      EXPECT_NEAR(value("p_value"), std::erfc(std::abs(value("z")) / std::sqrt(2.0)), 1e-12);
      EXPECT_EQ(field("chi_square") + field("df"), "");
      continue;
    }
    ++rowsPerCategorization[k - 1];
    if (!field("p_value").empty()) {
      // The p-value is the chi-square tail at the file's statistic.
      const double x = value("chi_square");
      const int df = std::stoi(field("df"));
      EXPECT_NEAR(value("p_value"), support::chiSquareSurvival(x, df),
                  1e-10 * value("p_value") + 1e-300);
      pValues.push_back(value("p_value"));
      pHolm.push_back(value("p_holm"));
    }
    if (test == "equality") {
      long all = 0;
      for (const long n : p.inAnalyses) all += n;
      EXPECT_EQ(std::stol(field("n")), all);
      EXPECT_EQ(field("group"), "");
      continue;
    }
    if (test == "ability") {
      // The mixture's fitted distribution of a group: every record with an item set, those of
      // an extreme score too.
      ASSERT_TRUE(c.model2);
      EXPECT_GE(std::stol(field("n")), p.inAnalyses[groupOf(p, field("group"))]);
      EXPECT_TRUE(std::isfinite(value("mean")));
      EXPECT_GE(value("sd"), 0.0);
      continue;
    }
    EXPECT_EQ(field("sd"), "");
    if (test == "person_fit") {
      // The share of persons with a small p-value of the profile and its expectation, which
      // the discreteness of the statistic keeps at or below 0.05.
      EXPECT_LE(std::stol(field("n")), p.inAnalyses[groupOf(p, field("group"))]);
      if (field("mean").empty()) continue;
      EXPECT_GE(value("mean"), 0.0);
      EXPECT_LE(value("mean"), 1.0);
      EXPECT_GE(value("expected"), 0.0);
      EXPECT_LE(value("expected"), 0.05);
      EXPECT_EQ(field("p_value"), "");
      continue;
    }
    EXPECT_EQ(field("expected"), "");
    const size_t g = groupOf(p, field("group"));
    ASSERT_LT(g, G);
    EXPECT_EQ(std::stol(field("n")), p.inAnalyses[g]);
    const bool otherEmpty =
        test == "difference" && p.inAnalyses[groupOf(p, field("other_group"))] == 0;
    if (p.inAnalyses[g] == 0 || otherEmpty) {
      EXPECT_EQ(field("note"), "no persons in the analyses");
      EXPECT_EQ(field("chi_square") + field("mean"), "");
      continue;
    }
    const int ncat = p.ncat;
    if (test == "mean") {
      const size_t j = std::stoul(field("category")) - 1;
      EXPECT_NEAR(value("mean"), p.means[g][j], 0.5e-4 + 1e-12);
      if (ncat == 2) {
        EXPECT_NEAR(value("standard_error"), p.standardError[g], 0.5e-4 + 1e-12);
        EXPECT_NEAR(value("z"), j == 0 ? p.z[g] : -p.z[g], 0.5e-4 + 1e-9);
      } else {
        EXPECT_NEAR(value("standard_error") * value("standard_error"), p.matrices[g][j * ncat + j],
                    halfUnitOfE125(p.matrices[g][j * ncat + j]));
        EXPECT_NEAR(value("z"), value("mean") / value("standard_error"),
                    1e-9 * std::abs(value("z")));
      }
      continue;
    }
    // The cautions: a type count test with a small expected count (as printed), a group (or
    // either group of a difference) with few persons.
    std::string note;
    if (test == "types") {
      double smallest = 1e300;
      for (const double e : p.expected[g]) {
        if (e > 0.0) smallest = std::min(smallest, e);
      }
      if (smallest < 5.0)
        note =
            "smallest expected count below 5: the chi-square approximation "
            "is doubtful";
    }
    const bool few = p.inAnalyses[g] < 30 ||
                     (test == "difference" && p.inAnalyses[groupOf(p, field("other_group"))] < 30);
    if (few)
      note += std::string(note.empty() ? "" : "; ") +
              "few persons: the large-sample distribution of the test is doubtful";
    EXPECT_EQ(field("note"), note);
    const double statistic = value("chi_square");
    if (test == "types") {
      // The types left out are those never expected; they are never observed either.
      const size_t types = p.expected[g].size();
      size_t leftOut = 0;
      if (!field("left_out").empty()) leftOut = splitLines(field("left_out"), ";").size();
      EXPECT_EQ(std::stoul(field("df")), types - leftOut - 1);
      size_t printedZero = 0;
      for (size_t t = 0; t < types; ++t)
        printedZero += p.expected[g][t] == 0.0 && p.observed[g][t] == 0;
      EXPECT_LE(leftOut, printedZero);
      continue;
    }
    EXPECT_EQ(std::stoi(field("df")), ncat - 1);
    std::vector<double> d = p.means[g], dError(static_cast<size_t>(ncat), 0.5e-4);
    std::vector<double> v = ncat >= 3 ? p.matrices[g] : std::vector<double>();
    if (test == "difference") {
      const size_t h = groupOf(p, field("other_group"));
      ASSERT_LT(h, G);
      EXPECT_EQ(std::stol(field("other_n")), p.inAnalyses[h]);
      if (ncat == 2 && G == 2) {
        EXPECT_NEAR(std::sqrt(statistic), std::abs(p.difference[3]), 0.5e-4 + 1e-9);
      }
      for (int j = 0; j < ncat; ++j) {
        d[j] -= p.means[h][j];
        dError[j] = 1e-4;
      }
      if (ncat >= 3) {
        for (size_t m = 0; m < v.size(); ++m) v[m] += p.matrices[h][m];
      }
    } else {
      ASSERT_EQ(test, "profile");
      if (ncat == 2) {
        EXPECT_NEAR(std::sqrt(statistic), std::abs(p.z[g]), 0.5e-4 + 1e-9);
      }
    }
    if (ncat >= 3) {
      std::vector<double> vError(v.size());
      for (size_t m = 0; m < v.size(); ++m) {
        vError[m] = halfUnitOfE125(p.matrices[g][m]);
        if (test == "difference")
          vError[m] += halfUnitOfE125(p.matrices[groupOf(p, field("other_group"))][m]);
      }
      const PrintedStatistic s = printedStatistic(d, dError, v, vError, ncat);
      EXPECT_NEAR(statistic, s.value, s.tolerance);
    }
  }
  EXPECT_FALSE(itemMeans.empty());
  for (const auto& [at, sum] : itemMeans) {
    const auto [k, g, j] = at;
    EXPECT_NEAR(sum, printed[k - 1].means[g][j], 0.5e-4 + 1e-9)
        << "categorization " << k << " group " << g << " category " << j + 1;
  }
  for (size_t k = 0; k < printed.size(); ++k) {
    const size_t ncat = static_cast<size_t>(printed[k].ncat);
    EXPECT_EQ(rowsPerCategorization[k], G * ncat + G + G * (G - 1) / 2 + (G >= 3 ? 1 : 0) +
                                            (ncat <= 3 ? G : 0) + (c.model2 ? G : 0) +
                                            (ncat <= 3 ? G : 0))  // person fit
        << k;
  }
  // Holm over every p-value of the file.
  std::vector<size_t> order(pValues.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return pValues[a] < pValues[b]; });
  double running = 0.0;
  for (size_t rank = 0; rank < order.size(); ++rank) {
    running = std::max(
        running, std::min(1.0, static_cast<double>(order.size() - rank) * pValues[order[rank]]));
    EXPECT_NEAR(pHolm[order[rank]], running, 1e-15 * running) << rank;
  }
}

// The Benjamini-Hochberg step-up adjustment of p, recomputed here: with m values sorted from the
// smallest, the i-th the smallest of m / j times the j-th over j >= i.
std::vector<double> stepUp(const std::vector<double>& p) {
  std::vector<size_t> order(p.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> q(p.size());
  double running = 1.0;
  for (size_t rank = order.size(); rank-- > 0;) {
    running = std::min(running, static_cast<double>(order.size()) / static_cast<double>(rank + 1) *
                                    p[order[rank]]);
    q[order[rank]] = running;
  }
  return q;
}

// The persons' p-values of their profiles, their q-values over each categorization, and the
// groups' person-fit rows counted from them; under --adjust bh the adjusted column of the group
// tests holds the q-values of their p-values, on the page too.
TEST_P(OutputsTest, PersonFitAndTheBenjaminiHochbergAdjustment) {
  const JobCase& c = GetParam();
  const fs::path folder = work_ / c.folder;
  const Outcome outcome = run(std::string(c.job) +
                                  " --persons persons.csv --groups groups.csv --html report.html"
                                  " --adjust bh",
                              c.folder);
  ASSERT_EQ(outcome.err, " Program successful.\r\n") << outcome.out;

  const std::vector<std::vector<std::string>> persons = parseCsv(readFile(folder / "persons.csv"));
  ASSERT_GE(persons.size(), 2u);
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < persons[0].size(); ++i) column[persons[0][i]] = i;
  ASSERT_EQ(persons[0].back(), "profile_q");
  // Per categorization: the p-values that are numbers and their q-values; per group: persons
  // with a p-value and those below 0.05.
  std::map<std::string, std::vector<double>> p, q;
  std::map<std::pair<std::string, std::string>, std::pair<long, long>> fit;
  for (size_t r = 1; r < persons.size(); ++r) {
    const std::vector<std::string>& row = persons[r];
    const std::string& value = row[column["profile_p"]];
    EXPECT_EQ(value.empty(), row[column["profile_statistic"]].empty()) << r;
    if (value.empty() || value == "NaN") continue;
    const std::string& k = row[column["categorization"]];
    p[k].push_back(std::stod(value));
    q[k].push_back(std::stod(row[column["profile_q"]]));
    auto& counts = fit[{k, row[column["group"]]}];
    ++counts.first;
    if (p[k].back() < 0.05) ++counts.second;
  }
  ASSERT_FALSE(p.empty());
  for (const auto& [k, values] : p) {
    const std::vector<double> expected = stepUp(values);
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_NEAR(q[k][i], expected[i], 1e-15) << "categorization " << k << " person " << i;
    }
  }

  const std::vector<std::vector<std::string>> groups = parseCsv(readFile(folder / "groups.csv"));
  ASSERT_GE(groups.size(), 2u);
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < groups[0].size(); ++i) at[groups[0][i]] = i;
  ASSERT_EQ(at.count("p_bh"), 1u);
  EXPECT_EQ(at.count("p_holm"), 0u);
  std::vector<double> tested, adjusted;
  size_t fitRows = 0;
  for (size_t r = 1; r < groups.size(); ++r) {
    const std::vector<std::string>& row = groups[r];
    // The item rows are adjusted apart, within their group and categorization.
    if (!row[at["p_value"]].empty() && row[at["test"]] != "item") {
      tested.push_back(std::stod(row[at["p_value"]]));
      adjusted.push_back(std::stod(row[at["p_bh"]]));
    }
    if (row[at["test"]] != "person_fit") continue;
    ++fitRows;
    // The group's number as the persons file has it: its place among the groups' rows.
    const std::string& k = row[at["categorization"]];
    const std::string group = std::to_string((fitRows - 1) % c.groups + 1);
    const auto [n, below] = fit[{k, group}];
    EXPECT_EQ(std::stol(row[at["n"]]), n) << k << " " << group;
    if (n > 0) {
      EXPECT_NEAR(std::stod(row[at["mean"]]), static_cast<double>(below) / n, 1e-15);
    }
  }
  EXPECT_GT(fitRows, 0u);
  const std::vector<double> expected = stepUp(tested);
  for (size_t i = 0; i < tested.size(); ++i) EXPECT_NEAR(adjusted[i], expected[i], 1e-15) << i;

  const std::string page = readFile(folder / "report.html");
  EXPECT_NE(page.find(">BH q<"), std::string::npos);
  EXPECT_EQ(page.find(">Holm p<"), std::string::npos);
  EXPECT_NE(page.find("Persons with an unusual profile"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, OutputsTest,
    ::testing::Values(JobCase{"", "edges.job", "report.txt", "data.txt", 3, 10, false},
                      JobCase{"", "edges-2pl.job", "report-2pl.txt", "data.txt", 3, 10, true},
                      JobCase{"", "ids.job", "report-ids.txt", "ids.txt", 3, 16, false},
                      JobCase{"quiz", "2pl.job", "report-2pl.txt", "responses.dat", 2, 39, true},
                      JobCase{"quiz", "rasch.job", "report-rasch.txt", "responses.dat", 2, 39,
                              false}),
    [](const ::testing::TestParamInfo<JobCase>& test) {
      // GoogleTest allows only letters, digits and underscores in test names, and they must be
      // unique: edges-2pl.job becomes edges_2pl.
      std::string name = test.param.job;
      name = name.substr(0, name.find('.'));
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

// Takes over the prepared folder and the helpers for tests that run once. These tests have no
// parameter, so neither they nor SetUp may call GetParam.
class OutputFilesTest : public OutputsTest {};

TEST_F(OutputFilesTest, RefusedOptionsAndFilesStopTheRunBeforeItReadsTheData) {
  fs::create_directories(work_ / "folder");
  fs::create_symlink("loop-b", work_ / "loop-a");
  fs::create_symlink("loop-a", work_ / "loop-b");
  const std::string dataBefore = readFile(work_ / "data.txt");
  struct Case {
    std::string arguments;
    std::vector<std::string> lines;  // on standard output
  };
  const std::string usage =
      " Usage: profile-analysis [job-definition-file [--persons FILE] [--html FILE] [--groups "
      "FILE] [--item-covariance FILE] [--threads N] [--model2-expectations METHOD] "
      "[--ability-distribution FORM] [--adjust METHOD] [--strict] [--person-variables FILE] "
      "[--id-columns FROM-TO] [--replicates FORMULA] [--by NAME[,NAME...]]]";
  const Case cases[] = {
      {"edges.job --persons", {" ***Error: the option --persons needs a file name", usage}},
      {"edges.job --csv p.csv", {" ***Error: unknown option --csv", usage}},
      {"--html r.html edges.job",
       {" ***Error: the job definition file name must come before the option --html", usage}},
      {"edges.job --persons data.txt",
       {" ***Error: the per-person results file data.txt would replace the data file data.txt"}},
      {"edges.job --html ./edges.job",
       {" ***Error: the HTML report file ./edges.job would replace the job definition file "
        "edges.job"}},
      {"edges.job --persons report.txt",
       {" ***Error: the per-person results file report.txt would replace the report file "
        "report.txt"}},
      {"edges.job --persons same.out --html folder/../same.out",
       {" ***Error: the per-person results file same.out and the HTML report file "
        "folder/../same.out are the same file"}},
      {"edges.job --persons missing/p.csv",
       {" ***Error: cannot create the per-person results file missing/p.csv"}},
      {"edges.job --html folder",
       {" ***Error: cannot create the HTML report file folder: it is a folder"}},
      {"edges.job --groups", {" ***Error: the option --groups needs a file name", usage}},
      {"edges.job --groups=labels.txt",
       {" ***Error: the group tests file labels.txt would replace the label file labels.txt"}},
      {"edges.job --html same.out --groups ./same.out",
       {" ***Error: the HTML report file same.out and the group tests file ./same.out are the "
        "same file"}},
      {"edges.job --groups folder",
       {" ***Error: cannot create the group tests file folder: it is a folder"}},
      {"edges.job --html loop-a",
       {" ***Error: cannot create the HTML report file loop-a: its links form a loop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::set<std::string> before = files();
    const Outcome outcome = run(c.arguments);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\n";
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, " Program aborted.\r\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(files(), before);  // no report, no output, nothing left behind
  }
  EXPECT_EQ(readFile(work_ / "data.txt"), dataBefore);
}

TEST_F(OutputFilesTest, AnAbortedRunLeavesEarlierOutputsAsTheyWere) {
  writeFile(work_ / "persons.csv", "an earlier file\n");
  writeFile(work_ / "report.html", "an earlier page\n");
  writeFile(work_ / "groups.csv", "earlier tests\n");
  // The last record has a letter in a response field: the data pass ends the run.
  writeFile(work_ / "data.txt", readFile(work_ / "data.txt") + "1110x00000\n");
  const std::set<std::string> before = files();
  const Outcome outcome =
      run("edges.job --persons persons.csv --html report.html --groups groups.csv");
  EXPECT_EQ(outcome.err, " Program aborted.\r\n");
  EXPECT_NE(outcome.out.find(" ***Error in file data.txt, line 27"), std::string::npos)
      << outcome.out;
  EXPECT_EQ(readFile(work_ / "persons.csv"), "an earlier file\n");
  EXPECT_EQ(readFile(work_ / "report.html"), "an earlier page\n");
  EXPECT_EQ(readFile(work_ / "groups.csv"), "earlier tests\n");
  EXPECT_EQ(files(), before);  // no temporary file left behind
}

TEST_F(OutputFilesTest, ASuccessfulRunReplacesEarlierOutputsAndLeavesNothingElse) {
  writeFile(work_ / "persons.csv", std::string(100000, 'x'));
  const std::set<std::string> before = files();
  const Outcome outcome =
      run("edges.job --persons persons.csv --html report.html --groups groups.csv");
  EXPECT_EQ(outcome.err, " Program successful.\r\n") << outcome.out;
  // persons.csv was there before the run, so only the three other outputs are new names. A
  // temporary file left behind would make the sets differ.
  std::set<std::string> expected = before;
  expected.insert("report.txt");
  expected.insert("report.html");
  expected.insert("groups.csv");
  EXPECT_EQ(files(), expected);
  EXPECT_TRUE(readFile(work_ / "persons.csv").starts_with("line,record_start,"));
  // Created with the usual permissions, not those of a private temporary file.
  const fs::perms perms = fs::status(work_ / "report.html").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
}

}  // namespace

// "--persons -" puts the CSV on standard output, and nothing else goes there: the warnings of a
// run that succeeds and the messages of one that fails go to standard error, and a run that
// fails puts none of the rows written so far on standard output.
TEST_F(OutputFilesTest, PersonsOnStandardOutputAreAllOrNothing) {
  const Outcome toFile = run("edges.job --persons persons.csv");
  ASSERT_EQ(toFile.err, " Program successful.\r\n") << toFile.out;
  ASSERT_TRUE(toFile.out.starts_with(" ***WARNING")) << toFile.out;
  const std::string csv = readFile(work_ / "persons.csv");
  fs::remove(work_ / "persons.csv");
  ASSERT_TRUE(csv.starts_with("line,record_start,"));

  const std::set<std::string> before = files();
  const Outcome toOutput = run("edges.job --persons - --html report.html");
  EXPECT_EQ(toOutput.err, toFile.out + " Program successful.\r\n");
  EXPECT_EQ(toOutput.status, 0);
  EXPECT_EQ(toOutput.out, csv);
  std::set<std::string> expected = before;
  expected.insert("report.html");
  EXPECT_EQ(files(), expected);  // no file named "-", no temporary file

  writeFile(work_ / "data.txt", readFile(work_ / "data.txt") + "1110x00000\n");
  const Outcome aborted = run("edges.job --persons -");
  EXPECT_EQ(aborted.err,
            " ***Error in file data.txt, line 27: a field of the data record cannot be read as an "
            "integer\r\n Program aborted.\r\n");
  EXPECT_EQ(aborted.status, 1);
  EXPECT_EQ(aborted.out, "");

  // An error of the command line, too, keeps off the standard output meant for the CSV.
  const Outcome refused = run("edges.job --persons - --bogus");
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with(" ***Error: unknown option --bogus\r\n Usage:"))
      << refused.err;
}
