// End-to-end tests of the outputs beside the report: the per-person results (--persons) and the
// web page (--html). The program runs on copies of example jobs; the per-person rows must give
// back the report's own tallies, the report must not change, and bad options or output files
// must stop the run before it reads the data, without touching any file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recordio/layout.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t at = text.find(end, start);
    if (at == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  return std::vector<std::string>(std::istream_iterator<std::string>(in), {});
}

// Reads CSV text by RFC 4180: fields separated by commas, records ended by CR LF, quoted fields
// with doubled quotes inside. Fails the test on anything else.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "a quoted field does not end";
          return rows;
        }
        if (text[i] == '"') {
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
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' &&
             text[i] != '"') {
        field += text[i++];
      }
    }
    row.push_back(field);
    field.clear();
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

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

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
  std::vector<ReportedCategorization> found;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.starts_with("Categorization ")) found.emplace_back();
    if (found.empty()) continue;
    ReportedCategorization& c = found.back();
    if (line.starts_with("Number of categories = ")) c.ncat = std::stoi(line.substr(23));
    if (line.starts_with("    Group        In the analyses")) {
      for (size_t g = 1; g <= groups; ++g) {
        std::vector<long> counts;
        for (const std::string& word : words(lines[n + g].substr(16)))
          counts.push_back(std::stol(word));
        counts.pop_back();  // the row total
        c.dispositions.push_back(counts);
      }
    }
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
        means.resize(static_cast<size_t>(c.ncat));
        c.means.push_back(means);
      }
    }
  }
  return found;
}

struct JobCase {
  const char* folder;  // below the source root
  const char* job;
  const char* report;
  const char* data;
  size_t groups;
  size_t recordLength;  // characters of a data line that the job reads
  bool model2;
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.job; }

class OutputsTest : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    work_ = fs::temp_directory_path() / ("outputs-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_);
    // The small jobs in the folder itself, the knowledge quiz in a folder of its own.
    for (const auto& [from, to] : {std::pair{"tests/driver/golden/edges", ""},
                                   std::pair{"examples/knowledge-quiz", "quiz"}}) {
      fs::create_directories(work_ / to);
      for (const auto& entry : fs::directory_iterator(fs::path(PROFILE_SOURCE_DIR) / from)) {
        const fs::path copy = work_ / to / entry.path().filename();
        fs::copy_file(entry.path(), copy);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
      }
    }
    // A job whose records begin with a person identifier that holds commas and quotes.
    std::string job = readFile(work_ / "edges.job");
    job.replace(job.find("1 1 2 1 3 1"), 11, "(6X,I1,I1,8I1)");
    job.replace(job.find("data.txt"), 8, "ids.txt");
    job.replace(job.find("report.txt"), 10, "report-ids.txt");
    writeFile(work_ / "ids.job", job);
    std::string ids;
    int person = 0;
    for (const std::string& line : splitLines(readFile(work_ / "data.txt"), "\n")) {
      ++person;
      ids += line.empty() ? "\n"
                          : "P," + std::string(person % 3 == 0 ? "\"" : "x") +
                                std::to_string(person % 10) + "\"," + line + "\n";
    }
    writeFile(work_ / "ids.txt", ids);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs the program in the folder (or its subfolder) with the arguments.
  Outcome run(const std::string& arguments, const std::string& subfolder = "") {
    const fs::path folder = work_ / subfolder;
    const std::string command = "cd '" + folder.string() + "' && '" PROFILE_PROGRAM "' " +
                                arguments + " </dev/null >stdout.run 2>stderr.run";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.out = readFile(folder / "stdout.run");
    outcome.err = readFile(folder / "stderr.run");
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    fs::remove(folder / "stdout.run");
    fs::remove(folder / "stderr.run");
    return outcome;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path work_;
};

// The report's lines without the two that differ from run to run (time and date).
std::vector<std::string> steadyLines(const std::string& report) {
  std::vector<std::string> lines;
  for (const std::string& line : splitLines(report, "\r\n")) {
    if (!line.starts_with("Total computation time =") && !line.starts_with("File creation date:")) {
      lines.push_back(line);
    }
  }
  return lines;
}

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
  EXPECT_EQ(outcome.out, "");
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
  EXPECT_EQ(header.size(), 8 + 3 * maxCategories + 4 + (c.model2 ? 3 : 0));
  EXPECT_EQ(column.count("warm_estimate"), c.model2 ? 1u : 0u);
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
    if (disposition != dispositions.begin()) continue;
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
  size_t charts = 0;
  for (size_t at = page.find("<svg class=\"chart profile-chart\""); at != std::string::npos;
       at = page.find("<svg class=\"chart profile-chart\"", at + 1)) {
    ++charts;
  }
  EXPECT_EQ(charts, reported.size());
  EXPECT_TRUE(page.ends_with("</html>\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, OutputsTest,
    ::testing::Values(JobCase{"", "edges.job", "report.txt", "data.txt", 3, 10, false},
                      JobCase{"", "edges-2pl.job", "report-2pl.txt", "data.txt", 3, 10, true},
                      JobCase{"", "ids.job", "report-ids.txt", "ids.txt", 3, 16, false},
                      JobCase{"quiz", "2pl.job", "report-2pl.txt", "responses.dat", 2, 39, true},
                      JobCase{"quiz", "rasch.job", "report-rasch.txt", "responses.dat", 2, 39,
                              false}),
    [](const ::testing::TestParamInfo<JobCase>& info) {
      std::string name = info.param.job;
      name = name.substr(0, name.find('.'));
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

class OutputFilesTest : public OutputsTest {};

TEST_F(OutputFilesTest, RefusedOptionsAndFilesStopTheRunBeforeItReadsTheData) {
  fs::create_directories(work_ / "folder");
  const std::string dataBefore = readFile(work_ / "data.txt");
  struct Case {
    std::string arguments;
    std::vector<std::string> lines;  // on standard output
  };
  const std::string usage =
      " Usage: profile-analysis [job-definition-file [--persons FILE] [--html FILE]]";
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
  // The last record has a letter in a response field: the data pass ends the run.
  writeFile(work_ / "data.txt", readFile(work_ / "data.txt") + "1110x00000\n");
  const std::set<std::string> before = files();
  const Outcome outcome = run("edges.job --persons persons.csv --html report.html");
  EXPECT_EQ(outcome.err, " Program aborted.\r\n");
  EXPECT_NE(outcome.out.find(" ***Error in file data.txt, line 27"), std::string::npos)
      << outcome.out;
  EXPECT_EQ(readFile(work_ / "persons.csv"), "an earlier file\n");
  EXPECT_EQ(readFile(work_ / "report.html"), "an earlier page\n");
  EXPECT_EQ(files(), before);  // no temporary file left behind
}

TEST_F(OutputFilesTest, ASuccessfulRunReplacesEarlierOutputsAndLeavesNothingElse) {
  writeFile(work_ / "persons.csv", std::string(100000, 'x'));
  const std::set<std::string> before = files();
  const Outcome outcome = run("edges.job --persons persons.csv --html report.html");
  EXPECT_EQ(outcome.err, " Program successful.\r\n") << outcome.out;
  std::set<std::string> expected = before;
  expected.insert("report.txt");
  expected.insert("report.html");
  EXPECT_EQ(files(), expected);
  EXPECT_TRUE(readFile(work_ / "persons.csv").starts_with("line,record_start,"));
  // Created with the usual permissions, not those of a private temporary file.
  const fs::perms perms = fs::status(work_ / "report.html").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
}

}  // namespace

// "--persons -" puts the CSV on standard output, and nothing else goes there when the run
// succeeds; a run that fails puts only its messages there, none of the rows written so far.
TEST_F(OutputFilesTest, PersonsOnStandardOutputAreAllOrNothing) {
  const Outcome toFile = run("edges.job --persons persons.csv");
  ASSERT_EQ(toFile.err, " Program successful.\r\n") << toFile.out;
  const std::string csv = readFile(work_ / "persons.csv");
  fs::remove(work_ / "persons.csv");
  ASSERT_TRUE(csv.starts_with("line,record_start,"));

  const std::set<std::string> before = files();
  const Outcome toOutput = run("edges.job --persons - --html report.html");
  EXPECT_EQ(toOutput.err, " Program successful.\r\n");
  EXPECT_EQ(toOutput.status, 0);
  EXPECT_EQ(toOutput.out, csv);
  std::set<std::string> expected = before;
  expected.insert("report.html");
  EXPECT_EQ(files(), expected);  // no file named "-", no temporary file

  writeFile(work_ / "data.txt", readFile(work_ / "data.txt") + "1110x00000\n");
  const Outcome aborted = run("edges.job --persons -");
  EXPECT_EQ(aborted.err, " Program aborted.\r\n");
  EXPECT_EQ(aborted.status, 1);
  EXPECT_EQ(aborted.out,
            " ***Error in file data.txt, line 27: a field of the data record cannot be read as an "
            "integer\r\n");
}
