// Whole reports of example jobs, compared line for line with reports kept under golden/. The
// program is run on a copy of the job's folder, with the options of the case; the computation
// time and the file creation date differ from run to run, so only their form is compared.
// tools/regenerate-golden.sh writes the kept reports again from the same jobs. The model-2 jobs
// are kept under each way of taking the expected scores; ability-zero gives the reports of
// every earlier version.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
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

struct GoldenCase {
  const char* folder;  // below the source root
  const char* job;
  const char* report;        // the report file the job names
  const char* golden;        // below tests/driver/golden
  const char* options = "";  // after the job definition file name, words separated by blanks
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.golden; }

// Runs the case's job on a copy of its folder in `work` and compares the report with the kept
// one.
void expectKeptReport(const GoldenCase& c, const fs::path& work) {
  fs::copy(fs::path(PROFILE_SOURCE_DIR) / c.folder, work, fs::copy_options::recursive);
  std::vector<std::string> arguments = {c.job};
  for (const std::string& word : support::words(c.options)) arguments.push_back(word);
  const support::RunResult run =
      support::runProgram(PROFILE_PROGRAM, {.folder = work, .arguments = arguments});
  ASSERT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, " Program successful.\r\n");

  const std::string reportText = readFile(work / c.report);
  const std::string goldenText =
      readFile(fs::path(PROFILE_SOURCE_DIR) / "tests/driver/golden" / c.golden);
  // The console holds the report's warnings, each with its first line as the report has it and
  // a line beneath it; a clean job's console is empty.
  std::vector<std::string> warnings;
  for (const std::string& line : splitLines(goldenText, "\n")) {
    if (line.starts_with("   ***WARNING")) warnings.push_back(line.substr(2));
  }
  const std::vector<std::string> console = splitLines(run.out, "\r\n");
  ASSERT_EQ(console.size(), 2 * warnings.size()) << run.out;
  for (size_t w = 0; w < warnings.size(); ++w) {
    EXPECT_EQ(console[2 * w], warnings[w]);
    EXPECT_TRUE(console[2 * w + 1].starts_with("    ")) << console[2 * w + 1];
  }
  EXPECT_TRUE(reportText.ends_with("\r\n")) << "the report's last line has no line end";
  EXPECT_TRUE(goldenText.ends_with("\n")) << "the kept report's last line has no line end";
  const std::vector<std::string> report = splitLines(reportText, "\r\n");
  const std::vector<std::string> golden = splitLines(goldenText, "\n");
  ASSERT_EQ(report.size(), golden.size());
  ASSERT_GE(report.size(), 3u);
  const std::string timeLine = "Total computation time =";
  const std::string dateLine = "File creation date: ";
  for (size_t n = 0; n + 1 < report.size(); ++n) {
    if (golden[n].rfind(timeLine, 0) == 0) {
      // The time in F10.2, then the closing words.
      EXPECT_EQ(report[n].rfind(timeLine, 0), 0u) << "line " << n + 1;
      EXPECT_EQ(report[n].size(), golden[n].size()) << "line " << n + 1;
      EXPECT_EQ(report[n].substr(report[n].size() - 9), " seconds.") << "line " << n + 1;
      continue;
    }
    EXPECT_EQ(report[n], golden[n]) << "line " << n + 1;
  }
  EXPECT_EQ(report.back().rfind(dateLine, 0), 0u) << report.back();
  EXPECT_EQ(golden.back().rfind(dateLine, 0), 0u);
}

class ReportGoldenTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  support::TempFolder work_{"report-golden"};
};

TEST_P(ReportGoldenTest, WritesTheKeptReport) { expectKeptReport(GetParam(), work_.path()); }

// Under model code 1 the model-2 option changes nothing.
TEST(ReportGolden, ModelCodeOneIgnoresTheModelTwoMethod) {
  for (const char* options :
       {"--model2-expectations warm-grid", "--model2-expectations ability-zero",
        "--model2-expectations mixture"}) {
    SCOPED_TRACE(options);
    support::TempFolder work{"report-golden-model1"};
    expectKeptReport({"examples/knowledge-quiz", "rasch.job", "report-rasch.txt",
                      "knowledge-quiz-rasch.txt", options},
                     work.path());
  }
}

const GoldenCase goldenCases[] = {
    {"examples/knowledge-quiz", "rasch.job", "report-rasch.txt", "knowledge-quiz-rasch.txt"},
    {"examples/knowledge-quiz", "2pl.job", "report-2pl.txt", "knowledge-quiz-2pl.txt",
     "--model2-expectations ability-zero"},
    {"examples/knowledge-quiz", "2pl.job", "report-2pl.txt", "knowledge-quiz-2pl-warm-grid.txt",
     "--model2-expectations warm-grid"},
    {"examples/knowledge-quiz", "2pl.job", "report-2pl.txt", "knowledge-quiz-2pl-mixture.txt",
     "--model2-expectations mixture"},
    {"tests/driver/golden/edges", "edges.job", "report.txt", "edges.txt"},
    {"tests/driver/golden/edges", "edges-2pl.job", "report-2pl.txt", "edges-2pl.txt",
     "--model2-expectations ability-zero"},
    {"tests/driver/golden/edges", "edges-2pl.job", "report-2pl.txt", "edges-2pl-warm-grid.txt",
     "--model2-expectations warm-grid"},
    {"tests/driver/golden/edges", "edges-2pl.job", "report-2pl.txt", "edges-2pl-mixture.txt",
     "--model2-expectations mixture"},
    {"tests/driver/golden/edges", "edges-2pl.job", "report-2pl.txt", "edges-2pl-mixture-normal.txt",
     "--ability-distribution normal"},
    {"tests/driver/golden/model2", "model2.job", "report.txt", "model2-warm-grid.txt",
     "--model2-expectations warm-grid"},
    {"tests/driver/golden/model2", "model2.job", "report.txt", "model2-mixture.txt"},
    {"tests/driver/golden/model2", "model2.job", "report.txt", "model2-mixture-normal.txt",
     "--model2-expectations mixture --ability-distribution normal"},
};

INSTANTIATE_TEST_SUITE_P(Jobs, ReportGoldenTest, ::testing::ValuesIn(goldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& test) {
                           std::string name = test.param.golden;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
