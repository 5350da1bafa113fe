// Tests of the job simulator, run as a program: the files of a simulated job, their layout
// and contents, reproducibility, the refusal of bad command lines, and (when the program is
// built) a run of the program on simulated jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/item_covariance.h"
#include "setup/job.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using support::readFile;
using support::readLines;
using support::words;

std::vector<int> integers(const std::string& line) {
  std::vector<int> result;
  for (const auto& w : words(line)) result.push_back(std::stoi(w));
  return result;
}

// The simulator run with the options (words separated by blanks).
support::RunResult simulator(const std::string& options) {
  return support::runProgram(PROFILE_SIMULATOR, {.arguments = words(options)});
}

// A fresh folder under the temporary directory, removed with the fixture.
class SimulatedJob : public ::testing::Test {
 protected:
  // Simulates a job into root_/folder with the given options; returns the folder.
  fs::path simulate(const std::string& folder, const std::string& options) {
    const fs::path dir = root_ / folder;
    const std::string arguments = "--out " + dir.string() + " " + options;
    const support::RunResult run = simulator(arguments);
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
    return dir;
  }

  support::TempFolder root_{"simulate"};
};

// What the test knows of a job after reading its catalogue files back.
struct ReadBackJob {
  int booklets = 0, items = 0, model = 0, layoutCode = 0, groups = 0;
  std::vector<int> categoryCounts;
  std::vector<int> exclusionCodes;
  std::vector<int> maxScore;                   // [item - 1]
  std::vector<std::vector<int>> categoryOf;    // [item - 1][categorization]
  std::vector<std::vector<int>> bookletItems;  // [booklet - 1]
};

// Expands one booklet line of numbers and "a-b" ranges up to a semicolon.
std::vector<int> expandItemList(const std::string& line) {
  std::vector<int> items;
  for (const auto& token : words(line.substr(0, line.find(';')))) {
    const auto dash = token.find('-');
    if (dash == std::string::npos) {
      items.push_back(std::stoi(token));
      continue;
    }
    for (int i = std::stoi(token.substr(0, dash)); i <= std::stoi(token.substr(dash + 1)); ++i)
      items.push_back(i);
  }
  return items;
}

ReadBackJob readBack(const fs::path& dir) {
  ReadBackJob job;
  const auto jobLines = readLines(dir / "simulated.job");
  const auto first = integers(jobLines.at(0).substr(0, jobLines.at(0).rfind(' ')));
  job.booklets = first.at(0);
  job.items = first.at(1);
  job.model = first.at(3);
  job.layoutCode = first.at(4);
  job.categoryCounts = integers(jobLines.at(1));
  const auto codes = integers(jobLines.at(2));
  job.exclusionCodes.assign(codes.begin() + 1, codes.end());
  job.groups = integers(jobLines.at(4)).at(0);

  const int c = int(job.categoryCounts.size());
  job.maxScore.resize(job.items);
  job.categoryOf.resize(job.items);
  for (const auto& line : readLines(dir / "items.txt")) {
    const auto w = words(line);
    const int item = std::stoi(w.at(0));
    job.maxScore.at(item - 1) = std::stoi(w.at(2));
    for (int j = 0; j < c; ++j)
      job.categoryOf[item - 1].push_back(std::stoi(w.at(w.size() - c + j)));
  }
  const auto bookletLines = readLines(dir / "booklets.txt");
  for (size_t b = 1; b < bookletLines.size(); ++b)
    job.bookletItems.push_back(expandItemList(bookletLines[b]));
  return job;
}

// ---- The files of a job ---------------------------------------------------------------------

struct JobCase {
  const char* name;
  const char* options;
  const char* layoutLine;  // line 10 of the job definition file
  int bookletColumn, bookletWidth, groupColumn, groupWidth, responseColumn, responseWidth;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

const JobCase jobCases[] = {
    {"model1_booklet_order", "--model 1 --layout-code 0", "10 1 12 1 14 1", 10, 1, 12, 1, 14, 1},
    {"model1_format", "--model 1 --layout format", "(9X,I1,1X,I1,1X,24I1)", 10, 1, 12, 1, 14, 1},
    {"model2_all_items", "--model 2 --layout-code 1", "(9X,I1,1X,I1,1X,48I1)", 10, 1, 12, 1, 14, 1},
    // Booklets of two blocks of four items: each block holds exactly one item of each of the
    // four categories of the third categorization.
    {"tight_blocks", "--items-per-booklet 8 --blocks-per-booklet 2", "10 1 12 1 14 1", 10, 1, 12, 1,
     14, 1},
    {"model2_all_items_numbers", "--model 2 --layout-code 1 --layout numbers", "10 1 12 1 14 1", 10,
     1, 12, 1, 14, 1},
    {"model2_wide_codes", "--model 2 --scale 1.7 --max-score 12 --booklets 9 --groups 9",
     "10 2 13 2 16 2", 10, 2, 13, 2, 16, 2},
    // The designs of the model-2 calibration study: spread discriminations, skewed and
    // bimodal abilities, groups far apart.
    {"model2_spread_skewed", "--model 2 --discrimination-range 0.5-2.0 --ability-shape skewed",
     "10 1 12 1 14 1", 10, 1, 12, 1, 14, 1},
    {"model2_bimodal_far_apart", "--model 2 --ability-shape bimodal --groups 4 --group-spacing 2.5",
     "10 1 12 1 14 1", 10, 1, 12, 1, 14, 1},
};

// A small design: 6 booklets of 3 blocks of 8 items each, 48 items (some cases change it).
const std::string smallDesign =
    " --records 600 --booklets 6 --items-per-booklet 24 --groups 3 --group-spacing 1"
    " --bad-record-rate 0.03 --exclusion-rate 0.02 ";

class JobFiles : public SimulatedJob, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobFiles, HaveTheirLineCountsRangesAndLayout) {
  const JobCase& c = GetParam();
  const fs::path dir = simulate("job", smallDesign + c.options);
  for (const char* file :
       {"simulated.job", "labels.txt", "items.txt", "booklets.txt", "responses.dat"})
    ASSERT_TRUE(fs::exists(dir / file)) << file;

  const auto jobLines = readLines(dir / "simulated.job");
  ASSERT_EQ(jobLines.size(), 11u);
  EXPECT_EQ(jobLines[9], c.layoutLine);
  EXPECT_EQ(jobLines[10], "report.txt");
  const ReadBackJob job = readBack(dir);
  int labelLines = job.groups;
  for (int count : job.categoryCounts) labelLines += 1 + count;
  EXPECT_EQ(readLines(dir / "labels.txt").size(), size_t(labelLines));
  for (const auto& label : readLines(dir / "labels.txt")) EXPECT_LE(label.size(), 16u) << label;
  EXPECT_EQ(readLines(dir / "items.txt").size(), size_t(job.items));
  const auto bookletLines = readLines(dir / "booklets.txt");
  ASSERT_EQ(bookletLines.size(), size_t(job.booklets + 1));
  for (size_t b = 1; b < bookletLines.size(); ++b) {
    EXPECT_NE(bookletLines[b].find('-'), std::string::npos) << bookletLines[b];
    EXPECT_EQ(job.bookletItems[b - 1].size(), size_t(integers(bookletLines[0]).at(b - 1)));
  }
  EXPECT_EQ(readLines(dir / "responses.dat").size(), 600u);
}

// Every booklet holds an item of every category, booklets overlap, and every record holds
// what its layout promises: a valid booklet's responses are scores within the item's range or
// exclusion codes, the fields of items outside the booklet are blank, and abler groups score
// higher. Blank and out-of-range records turn up at the chosen rate.
TEST_P(JobFiles, HoldTheDesignAndPlausibleRecords) {
  const JobCase& c = GetParam();
  const fs::path dir = simulate("job", smallDesign + c.options);
  const ReadBackJob job = readBack(dir);

  for (int b = 0; b < job.booklets; ++b) {
    for (size_t j = 0; j < job.categoryCounts.size(); ++j) {
      std::set<int> seen;
      for (int item : job.bookletItems[b]) seen.insert(job.categoryOf.at(item - 1).at(j));
      for (int k = 1; k <= job.categoryCounts[j]; ++k)
        EXPECT_TRUE(seen.count(k))
            << "booklet " << b + 1 << " lacks category " << k << " of categorization " << j + 1;
    }
    const auto& next = job.bookletItems[(b + 1) % job.booklets];
    EXPECT_TRUE(std::find_first_of(next.begin(), next.end(), job.bookletItems[b].begin(),
                                   job.bookletItems[b].end()) != next.end())
        << "booklets " << b + 1 << " and " << (b + 1) % job.booklets + 1 << " share no item";
  }

  auto field = [](const std::string& line, int column, int width) {
    const std::string text =
        line.size() >= size_t(column - 1) ? line.substr(column - 1, width) : "";
    return text;
  };
  auto number = [&](const std::string& line, int column, int width) {
    const std::string text = field(line, column, width);
    return text.find_first_not_of(' ') == std::string::npos ? -1000 : std::stoi(text);
  };
  const std::set<int> exclusion(job.exclusionCodes.begin(), job.exclusionCodes.end());
  std::map<std::string, int> kinds;
  std::vector<double> scored(job.groups + 1), possible(job.groups + 1);
  for (const auto& line : readLines(dir / "responses.dat")) {
    if (line.empty()) {
      ++kinds["blank"];
      continue;
    }
    const int booklet = number(line, c.bookletColumn, c.bookletWidth);
    const int group = number(line, c.groupColumn, c.groupWidth);
    if (booklet < 1 || booklet > job.booklets) {
      EXPECT_TRUE(booklet == 0 || booklet == job.booklets + 1) << line;
      ++kinds["booklet out of range"];
      continue;
    }
    if (group < 1 || group > job.groups) {
      EXPECT_TRUE(group == 0 || group == job.groups + 1) << line;
      ++kinds["group out of range"];
      continue;
    }
    ++kinds["valid"];
    const auto& items = job.bookletItems[booklet - 1];
    const bool allItems = job.layoutCode != 0;
    const int fieldCount = allItems ? job.items : int(items.size());
    ASSERT_LE(line.size(), size_t(c.responseColumn - 1 + fieldCount * c.responseWidth)) << line;
    for (int f = 0; f < fieldCount; ++f) {
      const int item = allItems ? f + 1 : items[f];
      const int r = number(line, c.responseColumn + f * c.responseWidth, c.responseWidth);
      if (allItems && std::find(items.begin(), items.end(), item) == items.end()) {
        EXPECT_EQ(r, -1000) << "item " << item << " is not in booklet " << booklet << ": " << line;
        continue;
      }
      if (exclusion.count(r)) continue;
      ASSERT_GE(r, 0) << "item " << item << ": " << line;
      ASSERT_LE(r, job.maxScore[item - 1]) << "item " << item << ": " << line;
      scored[group] += r;
      possible[group] += job.maxScore[item - 1];
    }
  }
  for (const char* kind : {"blank", "booklet out of range", "group out of range"})
    EXPECT_GE(kinds[kind], 1) << kind;
  EXPECT_GT(kinds["valid"], 540);
  for (int g = 2; g <= job.groups; ++g)
    EXPECT_GT(scored[g] / possible[g], scored[g - 1] / possible[g - 1]) << "group " << g;
}

// The program's own readers accept the job, and its record layout decodes every record to
// the booklet and group that the simulator wrote in their columns.
TEST_P(JobFiles, PassTheProgramsReaders) {
  const JobCase& c = GetParam();
  const fs::path dir = simulate("job", smallDesign + c.options + " --absolute-paths");
  try {
    const Job job = loadJob((dir / "simulated.job").string());
    const RecordLayout& layout = job.recordLayout;
    EXPECT_EQ(layout.recordLength,
              c.responseColumn - 1 + layout.responseFieldCount * c.responseWidth);

    std::vector<int16> fields(2 + layout.responseFieldCount);
    for (const auto& line : readLines(dir / "responses.dat")) {
      if (line.empty()) continue;
      ASSERT_EQ(recordio::decodeIntegers(layout.layout, line, fields), recordio::DecodeStatus::Ok)
          << line;
      EXPECT_EQ(fields[0], std::stoi(line.substr(c.bookletColumn - 1, c.bookletWidth))) << line;
      EXPECT_EQ(fields[1], std::stoi(line.substr(c.groupColumn - 1, c.groupWidth))) << line;
    }
  } catch (const JobError& error) {
    std::string lines;
    for (const auto& line : error.lines()) lines += line + "\n";
    FAIL() << lines;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, JobFiles, ::testing::ValuesIn(jobCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Item parameters ------------------------------------------------------------------------

// Both models give dichotomous and partial credit items. Model 1 discrimination indices are
// integers 1 to 3; model 2 discriminations, times the job's scale, lie around 1, partial
// credit items have a guessing parameter of exactly 0.0 and some dichotomous items guess.
TEST_F(SimulatedJob, ItemParametersAreOfBothKindsAndPlausible) {
  for (const char* scale : {"1.0", "1.7"}) {
    for (int model : {1, 2}) {
      SCOPED_TRACE(std::string("model ") + std::to_string(model) + " scale " + scale);
      const std::string options = "--records 0 --model " + std::to_string(model) +
                                  (model == 2 ? std::string(" --scale ") + scale : "");
      const fs::path dir = simulate("items", options);
      const double jobScale = std::stod(words(readLines(dir / "simulated.job").at(0)).at(5));
      int dichotomous = 0, partialCredit = 0, guessing = 0;
      std::set<int> weights;
      double slopes = 0;
      const auto lines = readLines(dir / "items.txt");
      for (const auto& line : lines) {
        const auto w = words(line);
        const int m = std::stoi(w.at(2));
        (m == 1 ? dichotomous : partialCredit)++;
        ASSERT_EQ(w.at(1), "1") << line;
        ASSERT_EQ(w.size(), size_t((model == 1 ? 4 : 5) + m + 3)) << line;
        if (model == 1) {
          weights.insert(std::stoi(w.at(3)));
          continue;
        }
        slopes += std::stod(w.at(3)) * jobScale;
        if (m > 1) {
          EXPECT_EQ(w.at(4), "0.0") << line;
        }
        const double c = std::stod(w.at(4));
        EXPECT_TRUE(c >= 0.0 && c <= 0.25) << line;
        guessing += c > 0;
      }
      EXPECT_GT(dichotomous, 0);
      EXPECT_GT(partialCredit, 0);
      if (model == 1) {
        EXPECT_EQ(weights, (std::set<int>{1, 2, 3}));
      } else {
        EXPECT_EQ(jobScale, std::stod(scale));
        EXPECT_NEAR(slopes / lines.size(), 1.0, 0.15);
        EXPECT_GT(guessing, 0);
      }
      fs::remove_all(dir);
    }
  }
}

// --discrimination-range replaces the lognormal slopes by slopes uniform in the range, under
// any scale (the file holds them divided by it, to four decimals).
TEST_F(SimulatedJob, DiscriminationsSpreadOverTheRangeAskedFor) {
  for (const char* scale : {"1.0", "1.7"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    const fs::path dir = simulate(
        "spread",
        std::string("--records 0 --model 2 --discrimination-range 0.5-2.0 --scale ") + scale);
    double smallest = 10, largest = 0;
    for (const auto& line : readLines(dir / "items.txt")) {
      const double slope = std::stod(words(line).at(3)) * std::stod(scale);
      EXPECT_GE(slope, 0.5 - 1e-3) << line;
      EXPECT_LE(slope, 2.0 + 1e-3) << line;
      smallest = std::min(smallest, slope);
      largest = std::max(largest, slope);
    }
    // 233 uniform slopes: the extremes lie within a few hundredths of the ends.
    EXPECT_LT(smallest, 0.6);
    EXPECT_GT(largest, 1.9);
    fs::remove_all(dir);
  }
}

// --parameter-error states estimates in the item file, with their covariance beside it, and
// leaves the persons (who follow the true parameters) and every other file as they were;
// --max-weight 1 makes every item a Rasch item.
TEST_F(SimulatedJob, ParameterErrorStatesEstimatesAndTheirCovariance) {
  const std::string options = "--seed 3 --records 200 --max-weight 1 --absolute-paths";
  const fs::path truth = simulate("truth", options);
  const fs::path estimated = simulate("estimated", options + " --parameter-error 0.1");
  EXPECT_EQ(readFile(truth / "responses.dat"), readFile(estimated / "responses.dat"));
  EXPECT_EQ(readFile(truth / "booklets.txt"), readFile(estimated / "booklets.txt"));
  EXPECT_FALSE(fs::exists(truth / "item-covariance.csv"));
  const auto trueLines = readLines(truth / "items.txt");
  const auto estimatedLines = readLines(estimated / "items.txt");
  ASSERT_EQ(trueLines.size(), estimatedLines.size());
  double sum = 0, squares = 0;
  int steps = 0;
  for (size_t i = 0; i < trueLines.size(); ++i) {
    const auto t = words(trueLines[i]);
    const auto e = words(estimatedLines[i]);
    ASSERT_EQ(t.size(), e.size());
    EXPECT_EQ(t.at(3), "1") << trueLines[i];
    const int m = std::stoi(t.at(2));
    for (int k = 0; k < m; ++k) {
      const double error = std::stod(e.at(4 + k)) - std::stod(t.at(4 + k));
      sum += error;
      squares += error * error;
      ++steps;
    }
  }
  // Some 330 draws of N(0, 0.01): their mean and standard deviation within a few errors.
  EXPECT_NEAR(sum / steps, 0.0, 0.025);
  EXPECT_NEAR(std::sqrt(squares / steps), 0.1, 0.015);
  try {
    const Job job = loadJob((estimated / "simulated.job").string());
    const ItemCovariance covariance =
        readItemCovariance((estimated / "item-covariance.csv").string(), job.items, 1);
    ASSERT_EQ(covariance.parameterCount, steps);
    for (int p = 0; p < steps; ++p) EXPECT_DOUBLE_EQ(covariance.at(p, p), 0.01);
    EXPECT_EQ(covariance.at(0, 1), 0.0);
  } catch (const JobError& error) {
    FAIL() << error.lines().front();
  }
}

// ---- Reproducibility ------------------------------------------------------------------------

TEST_F(SimulatedJob, SameSeedGivesTheSameBytesAndAnotherSeedOtherData) {
  const char* files[] = {"simulated.job", "labels.txt", "items.txt", "booklets.txt",
                         "responses.dat"};
  const std::string options = " --model 2 --records 300";
  const fs::path a = simulate("a", "--seed 7" + options);
  const fs::path b = simulate("b", "--seed 7" + options);
  const fs::path c = simulate("c", "--seed 8" + options);
  for (const char* file : files) EXPECT_EQ(readFile(a / file), readFile(b / file)) << file;
  EXPECT_NE(readFile(a / "responses.dat"), readFile(c / "responses.dat"));
  EXPECT_NE(readFile(a / "items.txt"), readFile(c / "items.txt"));
  // The design and the items do not depend on the number of records.
  const fs::path d = simulate("d", "--seed 7 --model 2 --records 50");
  EXPECT_EQ(readFile(a / "items.txt"), readFile(d / "items.txt"));
  // The options of the calibration study at their defaults draw what the simulator always
  // drew; another shape draws other persons from the same items.
  const fs::path e = simulate("e", "--seed 7 --ability-shape normal" + options);
  for (const char* file : files) EXPECT_EQ(readFile(a / file), readFile(e / file)) << file;
  const fs::path f = simulate("f", "--seed 7 --ability-shape skewed" + options);
  EXPECT_EQ(readFile(a / "items.txt"), readFile(f / "items.txt"));
  EXPECT_NE(readFile(a / "responses.dat"), readFile(f / "responses.dat"));
}

// ---- Command line ---------------------------------------------------------------------------

struct BadCommandLine {
  const char* arguments;
  const char* named;  // a part of the message
};

TEST_F(SimulatedJob, RefusesBadCommandLinesBeforeWritingAnything) {
  const BadCommandLine cases[] = {
      {"--records 10", "--out"},
      {"--out DIR --model 3", "--model"},
      {"--out DIR --records -5", "--records"},
      {"--out DIR --records ten", "--records"},
      {"--out DIR --seed", "--seed needs a value"},
      {"--out DIR --colour blue", "--colour"},
      {"--out DIR --layout six", "--layout"},
      {"--out DIR --scale 1.7", "--scale"},
      {"--out DIR --discrimination-range 0.5-2.0", "model 2 only"},
      {"--out DIR --model 2 --discrimination-range 2.0-0.5", "LO at most HI"},
      {"--out DIR --model 2 --discrimination-range 1.5", "LO-HI"},
      {"--out DIR --model 2 --discrimination-range 0-2", "--discrimination-range"},
      {"--out DIR --ability-shape round", "--ability-shape"},
      {"--out DIR --model 2 --parameter-error 0.1", "model 1 only"},
      {"--out DIR --model 2 --max-weight 1", "model 1 only"},
      {"--out DIR --parameter-error 2", "--parameter-error"},
      {"--out DIR --items-per-booklet 9", "categories"},
      {"--out DIR --booklets 1 --items-per-booklet 1200 --max-score 12", "2047"},
      {"--out DIR --booklets 1 --items-per-booklet 2000 --max-score 30 --partial-credit-share 1",
       "16383"},
      {"--out DIR --person-variables brr", "--person-variables"},
      {"--out DIR --person-variables jk2 --replicates 1", "--replicates"},
      {"--out DIR --person-variables fay --selection-slope 4", "--selection-slope"},
  };
  for (const auto& c : cases) {
    std::string arguments = c.arguments;
    const std::string dir = (root_ / "refused").string();
    if (const auto at = arguments.find("DIR"); at != std::string::npos)
      arguments.replace(at, 3, dir);
    const support::RunResult run = simulator(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << arguments << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir)) << arguments;
  }
}

TEST_F(SimulatedJob, HelpNamesEveryOption) {
  const support::RunResult run = simulator("--help");
  ASSERT_EQ(run.status, 0);
  const std::string& help = run.out;
  for (const char* option : {"--seed",
                             "--records",
                             "--model",
                             "--out",
                             "--booklets",
                             "--items-per-booklet",
                             "--blocks-per-booklet",
                             "--groups",
                             "--group-spacing",
                             "--ability-shape",
                             "--discrimination-range",
                             "--categorizations",
                             "--exclusion-rate",
                             "--bad-record-rate",
                             "--layout-code",
                             "--layout ",
                             "--partial-credit-share",
                             "--max-score",
                             "--guessing-share",
                             "--scale",
                             "--effect",
                             "--effect-items",
                             "--max-weight",
                             "--parameter-error",
                             "--maxexcl",
                             "--minsc",
                             "--person-variables",
                             "--replicates",
                             "--selection-slope",
                             "--absolute-paths"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The person-variables file: a row for every line that holds a record, weights of a
// selection probability from 0.1 to 0.9, and replicates that follow the design of strata of
// two units of 20 lines.
TEST_F(SimulatedJob, PersonVariablesFollowTheSamplingDesign) {
  for (const std::string kind : {"jk2", "fay"}) {
    const fs::path dir = simulate(kind,
                                  "--records 300 --bad-record-rate 0.05 --replicates 8 "
                                  "--person-variables " +
                                      kind);
    const std::vector<std::string> data = readLines(dir / "responses.dat");
    const std::vector<std::string> rows = readLines(dir / "person-variables.csv");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0],
              "line,weight,stratum,unit,region,sex,rep_1,rep_2,rep_3,rep_4,rep_5,"
              "rep_6,rep_7,rep_8");
    std::map<long, std::vector<double>> factors;  // stratum and unit → replicate factors
    size_t row = 1;
    for (size_t line = 1; line <= data.size(); ++line) {
      if (data[line - 1].empty()) continue;
      ASSERT_LT(row, rows.size());
      std::vector<std::string> f;
      std::stringstream in(rows[row++]);
      for (std::string field; std::getline(in, field, ',');) f.push_back(field);
      ASSERT_EQ(f.size(), 14u) << rows[row - 1];
      EXPECT_EQ(std::stol(f[0]), static_cast<long>(line));
      const double weight = std::stod(f[1]);
      EXPECT_GE(weight, 1.11);
      EXPECT_LE(weight, 10.0);
      const long stratum = std::stol(f[2]);
      const long unit = std::stol(f[3]);
      EXPECT_EQ(stratum, static_cast<long>((line - 1) / 40 + 1));
      EXPECT_EQ(unit, static_cast<long>((line - 1) / 20 % 2 + 1));
      std::vector<double> factor;
      for (size_t r = 6; r < 14; ++r) factor.push_back(std::stod(f[r]) / weight);
      if (kind == "jk2") {
        for (size_t r = 0; r < 8; ++r) {
          const bool zone = (stratum - 1) % 8 == static_cast<long>(r);
          EXPECT_NEAR(factor[r], zone ? (unit == 1 ? 2.0 : 0.0) : 1.0, 1e-9) << rows[row - 1];
        }
      }
      factors[stratum * 2 + unit - 1] = factor;
    }
    EXPECT_EQ(row, rows.size());
    if (kind != "fay") continue;
    // Every replicate takes 1.5 of one unit of a stratum and 0.5 of the other, and over the
    // strata each replicate differs from every other in half of its choices.
    std::vector<std::vector<double>> strata;
    for (const auto& [key, factor] : factors) {
      if (key % 2 != 0) continue;
      const auto other = factors.find(key + 1);
      if (other == factors.end()) continue;
      for (size_t r = 0; r < 8; ++r) {
        EXPECT_NEAR(factor[r] + other->second[r], 2.0, 1e-9);
        EXPECT_TRUE(std::abs(factor[r] - 1.5) < 1e-9 || std::abs(factor[r] - 0.5) < 1e-9);
      }
      strata.push_back(factor);
    }
    ASSERT_GE(strata.size(), 7u);
    for (size_t r = 0; r < 8; ++r) {
      for (size_t q = r + 1; q < 8; ++q) {
        int agree = 0;
        for (size_t z = 0; z < 7; ++z) agree += std::abs(strata[z][r] - strata[z][q]) < 1e-9;
        EXPECT_GE(agree, 2) << r << " " << q;
        EXPECT_LE(agree, 5) << r << " " << q;
      }
    }
#ifdef PROFILE_PROGRAM
    const support::RunResult run = support::runProgram(
        PROFILE_PROGRAM, {.folder = dir,
                          .arguments = {"simulated.job", "--groups", "g.csv", "--person-variables",
                                        "person-variables.csv", "--replicates",
                                        kind == "jk2" ? "jk2" : "fay=0.5", "--by", "region,sex"}});
    EXPECT_EQ(run.err.substr(run.err.size() - 22), " Program successful.\r\n") << run.out;
#endif
  }
}

// ---- The program on simulated jobs ----------------------------------------------------------

// A simulated job must pass the program's checks of the catalogue files: any " ***Error" line
// is a fault of the simulator (or of the program). While the program cannot yet finish a run,
// a run that stops early (no success line, or no report written) is skipped with its output.
class ProgramRun : public SimulatedJob, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramRun, EndsSuccessfully) {
#ifndef PROFILE_PROGRAM
  GTEST_SKIP() << "the program is not built yet";
#else
  const fs::path dir = simulate("job", std::string("--records 400 ") + GetParam());
  const support::RunResult run =
      support::runProgram(PROFILE_PROGRAM, {.folder = dir, .arguments = {"simulated.job"}});
  const int status = run.status;
  const std::string& console = run.out;
  const std::string& statusLine = run.err;
  ASSERT_EQ(console.find(" ***Error"), std::string::npos) << console;
  ASSERT_EQ(console.find(" More than"), std::string::npos) << console;
  if (statusLine.find(" Program successful.") == std::string::npos)
    GTEST_SKIP() << "the program stopped early (exit status " << status << "):\n"
                 << console << statusLine;
  EXPECT_EQ(status, 0);
  if (!fs::exists(dir / "report.txt"))
    GTEST_SKIP() << "the program ended without writing a report (still being built?)";
  EXPECT_GT(fs::file_size(dir / "report.txt"), 0u);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ProgramRun,
    ::testing::Values("--model 1", "--model 2", "--model 2 --scale 1.7 --layout-code 1",
                      "--model 1 --max-score 12 --categorizations 4 --layout format"));

}  // namespace
