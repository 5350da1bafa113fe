// Whole reports of example jobs, compared line for line with reports kept under golden/. The
// program is run on a copy of the job's folder; the computation time and the file creation
// date differ from run to run, so only their form is compared.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text, split at `end`; a text that does not end with it gives a last line with
// the rest.
std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find(end, start);
    if (at == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

struct GoldenCase {
  const char* folder;  // below the source root
  const char* job;
  const char* report;  // the report file the job names
  const char* golden;  // below tests/driver/golden
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.golden; }

class ReportGoldenTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    work_ =
        fs::temp_directory_path() / ("report-golden-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::copy(fs::path(PROFILE_SOURCE_DIR) / GetParam().folder, work_, fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(work_); }

  fs::path work_;
};

TEST_P(ReportGoldenTest, WritesTheKeptReport) {
  const GoldenCase& c = GetParam();
  const std::string command =
      "cd '" + work_.string() + "' && '" PROFILE_PROGRAM "' " + c.job + " >stdout.run 2>stderr.run";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(work_ / "stderr.run"), " Program successful.\r\n");
  EXPECT_EQ(readFile(work_ / "stdout.run"), "");

  const std::vector<std::string> report = splitLines(readFile(work_ / c.report), "\r\n");
  const std::vector<std::string> golden =
      splitLines(readFile(fs::path(PROFILE_SOURCE_DIR) / "tests/driver/golden" / c.golden), "\n");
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

INSTANTIATE_TEST_SUITE_P(Jobs, ReportGoldenTest,
                         ::testing::Values(GoldenCase{"examples/knowledge-quiz", "rasch.job",
                                                      "report-rasch.txt",
                                                      "knowledge-quiz-rasch.txt"},
                                           GoldenCase{"examples/knowledge-quiz", "2pl.job",
                                                      "report-2pl.txt", "knowledge-quiz-2pl.txt"},
                                           GoldenCase{"tests/driver/golden/edges", "edges.job",
                                                      "report.txt", "edges.txt"},
                                           GoldenCase{"tests/driver/golden/edges", "edges-2pl.job",
                                                      "report-2pl.txt", "edges-2pl.txt"}),
                         [](const ::testing::TestParamInfo<GoldenCase>& test) {
                           std::string name = test.param.golden;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
