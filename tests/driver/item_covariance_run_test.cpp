// End-to-end runs with --item-covariance on the bundled Rasch example: a matrix of 0 changes no
// byte of any output; a matrix of variances changes the group tests and their file's last
// column, never the report; model code 2 refuses the option; no output may replace the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// A covariance file of the example's 45 dichotomous items with `variance` on the diagonal.
std::string diagonalCovariance(double variance) {
  std::string text;
  // The header line reads 1:1,2:1 and so on up to 45:1, one name for each column of the matrix
  // below. The comma goes before each name but the first, so none trails.
  for (int i = 1; i <= 45; ++i) {
    if (i > 1) text += ',';
    text += std::to_string(i);
    text += ":1";
  }
  text += "\r\n";
  // std::to_string writes six decimals: 0.0025 becomes 0.002500 and 0 becomes 0.000000. A variance
  // below half a millionth would be written as 0.
  const std::string diagonal = std::to_string(variance);
  for (int r = 1; r <= 45; ++r) {
    for (int c = 1; c <= 45; ++c) {
      if (c > 1) text += ',';
      text += r == c ? diagonal : std::string("0");
    }
    text += "\r\n";
  }
  return text;
}

// Each test gets its own fixture and so a fresh copy of the example; runs within one test share
// the folder and overwrite each other's outputs.
class ItemCovarianceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry :
         fs::directory_iterator(fs::path(PROFILE_SOURCE_DIR) / "examples/knowledge-quiz")) {
      const fs::path copy = work_ / entry.path().filename();
      fs::copy_file(entry.path(), copy);
      // The copy takes over the permissions of its source, which may be read-only; the owner's
      // write permission lets a test or a run write over it.
      fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    }
    writeFile(work_ / "zero.csv", diagonalCovariance(0.0));
    // A variance of 0.0025 is a standard error of 0.05 for each item, with no covariance between
    // items.
    writeFile(work_ / "cov.csv", diagonalCovariance(0.0025));
  }

  struct Outputs {
    support::RunResult run;
    std::string report, groups, page, persons;
  };

  // An empty covariance name leaves the option out. The texts are read back at once, since the
  // next run writes to the same names.
  Outputs run(const std::string& job, const std::string& covariance) {
    std::string arguments = job + " --groups g.csv --html p.html --persons x.csv";
    if (!covariance.empty()) arguments += " --item-covariance " + covariance;
    Outputs out;
    out.run = support::runProgram(PROFILE_PROGRAM,
                                  {.folder = work_.path(), .arguments = words(arguments)});
    // After a failed run the texts stay empty, so files of an earlier run are not mistaken for its
    // outputs. Callers check the status first.
    if (out.run.status != 0) return out;
    out.report = readFile(work_ / "report-rasch.txt");
    out.groups = readFile(work_ / "g.csv");
    out.page = readFile(work_ / "p.html");
    out.persons = readFile(work_ / "x.csv");
    return out;
  }

  support::TempFolder work_{"item-covariance"};
};

TEST_F(ItemCovarianceRun, AMatrixOfZeroChangesNoOutput) {
  const Outputs plain = run("rasch.job", "");
  const Outputs zero = run("rasch.job", "zero.csv");
  // Without these two checks, two failed runs would compare as equal, empty against empty.
  ASSERT_EQ(plain.run.status, 0) << plain.run.out;
  ASSERT_EQ(zero.run.status, 0) << zero.run.out;
  EXPECT_EQ(steadyLines(zero.report), steadyLines(plain.report));
  // The two CSV files are compared byte for byte, so a matrix of 0 must not even add the
  // parameter_share column.
  EXPECT_EQ(zero.groups, plain.groups);
  EXPECT_EQ(steadyLines(zero.page), steadyLines(plain.page));
  EXPECT_EQ(zero.persons, plain.persons);
}

TEST_F(ItemCovarianceRun, VariancesWidenTheGroupTestsAndLeaveTheReport) {
  const Outputs plain = run("rasch.job", "");
  const Outputs with = run("rasch.job", "cov.csv");
  ASSERT_EQ(with.run.status, 0) << with.run.out;
  EXPECT_EQ(steadyLines(with.report), steadyLines(plain.report));
  EXPECT_EQ(with.persons, plain.persons);
  const std::vector<std::string> rows = splitLines(with.groups, "\r\n");
  const std::vector<std::string> plainRows = splitLines(plain.groups, "\r\n");
  // The loop below relies on the option adding a column and no rows.
  ASSERT_EQ(rows.size(), plainRows.size());
  EXPECT_EQ(rows.front(), plainRows.front() + ",parameter_share");
  int shares = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].empty()) continue;
    // Every mean row ends in its share, every other row in an empty field.
    const std::string last = rows[r].substr(rows[r].rfind(',') + 1);
    if (rows[r].find(",mean,") != std::string::npos) {
      // Strictly between 0 and 1: the items' error adds something to each mean's variance but is
      // never all of it.
      EXPECT_GT(std::stod(last), 0.0) << rows[r];
      EXPECT_LT(std::stod(last), 1.0) << rows[r];
      ++shares;
    } else {
      EXPECT_EQ(last, "") << rows[r];
    }
  }
  // Keeps the test from passing when no row has a mean and the loop checked no share.
  EXPECT_GT(shares, 0);
  EXPECT_NE(with.page.find("Standard errors with the item parameters' error"), std::string::npos);
  EXPECT_EQ(plain.page.find("Standard errors with the item parameters' error"), std::string::npos);
}

TEST_F(ItemCovarianceRun, RefusedUnderModelTwoAndAsAnOutput) {
  const Outputs model2 = run("2pl.job", "cov.csv");
  EXPECT_EQ(model2.run.status, 1);
  EXPECT_NE(model2.run.out.find("--item-covariance is not yet available under model code 2"),
            std::string::npos)
      << model2.run.out;
  const std::string before = readFile(work_ / "cov.csv");
  // Called directly because run() always names g.csv for the group tests, while here the input and
  // the output must be the same file.
  const support::RunResult replaced = support::runProgram(
      PROFILE_PROGRAM,
      {.folder = work_.path(),
       .arguments = words("rasch.job --item-covariance cov.csv --groups cov.csv")});
  EXPECT_EQ(replaced.status, 1);
  EXPECT_NE(replaced.out.find("item covariance file"), std::string::npos) << replaced.out;
  // The refusal must come before the file is opened for writing, or its content would be gone.
  EXPECT_EQ(readFile(work_ / "cov.csv"), before);
  // A file that is no covariance matrix is refused with its name and the line at fault.
  const support::RunResult bad = support::runProgram(
      PROFILE_PROGRAM,
      {.folder = work_.path(),
       .arguments = words("rasch.job --item-covariance labels.txt --groups g.csv")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find(" ***Error in file labels.txt, line 1: "), std::string::npos) << bad.out;
}

}  // namespace
