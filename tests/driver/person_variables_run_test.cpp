// End-to-end runs with --person-variables on the knowledge quiz: the weighted files, the one
// line of the report, the same bytes on any threads, the id key, the faults of the file and of
// the command line (one error each, earlier outputs kept), and the weighted means, standard
// errors and Wald statistics against R's survey package where R has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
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

// The header loop and the weights loop of personVariables both run to this number, but other
// places hold it by hand: the eight trailing ones in the rows of the fault test and the text "over
// 8 replicate weights" in the expected top line. Change them together.
constexpr int replicates = 8;

// A person-variables file of every line of the quiz's data: weights that vary with the line,
// paired jackknife replicates (pairs of neighbouring lines, zones in turn; one of a pair doubled,
// the other dropped), a country and a gender. `skip` leaves out the row of that line, `key` "id"
// keys the rows by the record's first four columns instead.
std::string personVariables(int lines, int skip = 0, const std::string& key = "line") {
  std::string text = key + ",weight,country,gender";
  for (int r = 1; r <= replicates; ++r) text += ",rep_" + std::to_string(r);
  text += "\r\n";
  for (int line = 1; line <= lines; ++line) {
    // Lines count from 1, so the default skip of 0 matches no line and the file is complete.
    if (line == skip) continue;
    const double weight = 0.5 + 0.25 * ((line * 7) % 11);
    std::ostringstream row;
    row.precision(17);
    if (key == "line") {
      row << line;
    } else {
      row << "\"  " << line << "\"";
    }
    // The gender changes within each pair of lines: 1 is f and 2 is m, 3 is m and 4 is f. Every
    // replicate thus alters the weights of both genders at once, which ties their estimates
    // together in the covariances that the difference test uses.
    row << ',' << weight << ',' << (line % 3 == 0 ? "AT" : "DE") << ','
        << ((line / 2) % 2 == 0 ? "f" : "m");
    const int pair = (line - 1) / 2;
    for (int r = 1; r <= replicates; ++r) {
      const bool zone = pair % replicates == r - 1;
      row << ',' << (zone ? (line % 2 == 1 ? 2.0 * weight : 0.0) : weight);
    }
    text += row.str() + "\r\n";
  }
  return text;
}

// GoogleTest builds a new fixture object for each test, so each one works in its own temporary
// folder with a fresh copy of the quiz and a faultless pv.csv, and the files a test writes cannot
// reach another.
class PersonVariablesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry :
         fs::directory_iterator(fs::path(PROFILE_SOURCE_DIR) / "examples" / "knowledge-quiz")) {
      const fs::path copy = work_ / entry.path().filename();
      fs::copy_file(entry.path(), copy);
      // The copies take over the permissions of the source files. Where the source tree is
      // read-only, they could not be overwritten without this added bit.
      fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    }
    // The data must be copied before this count, which gives the person-variables file one row for
    // every line of the responses.
    lines_ = static_cast<int>(splitLines(readFile(work_ / "responses.dat"), "\n").size());
    writeFile(work_ / "pv.csv", personVariables(lines_));
  }

  // The program runs with the temporary folder as its own, so tests name files without a path.
  // Runs that share an output name replace each other's file; read what is to be compared before
  // the next run.
  support::RunResult run(const std::string& arguments,
                         std::vector<std::pair<std::string, std::string>> environment = {}) {
    return support::runProgram(PROFILE_PROGRAM, {.folder = work_.path(),
                                                 .arguments = words(arguments),
                                                 .environment = std::move(environment)});
  }

  support::TempFolder work_{"person-variables-run"};
  int lines_ = 0;
};

// Tests compare the whole error stream with this text, so a further message there fails them even
// when the run succeeds.
constexpr const char* successful = " Program successful.\r\n";
constexpr const char* weighted =
    "rasch.job --persons p.csv --groups g.csv --person-variables pv.csv";

TEST_F(PersonVariablesRun, TheReportGainsOneLineAndTheOtherFilesSayTheirWeights) {
  ASSERT_EQ(run("rasch.job --groups plain.csv").err, successful);
  // Both runs write report-rasch.txt, so the unweighted lines have to be taken before the weighted
  // run starts.
  const std::vector<std::string> plain = steadyLines(readFile(work_ / "report-rasch.txt"));
  const auto outcome =
      run(std::string(weighted) + " --html r.html --replicates fay=0.5 --by country,gender");
  ASSERT_EQ(outcome.err, successful) << outcome.out;
  std::vector<std::string> report = steadyLines(readFile(work_ / "report-rasch.txt"));
  const std::string line =
      "Person variables = pv.csv (the weighted results are in the other output files; this "
      "report is unweighted)";
  const auto at = std::find(report.begin(), report.end(), line);
  ASSERT_NE(at, report.end());
  // Erasing one line and then comparing all the rest shows that nothing else in the report moved;
  // a second copy of the line would remain and fail the comparison.
  report.erase(at);
  EXPECT_EQ(report, plain);

  // The escaped bytes are the multiplication sign in UTF-8, which joins the names of crossed
  // groups.
  const std::string top =
      "# weights: column weight of pv.csv; variance: Fay (k = 0.5) over 8 replicate weights; "
      "groups: country \xC3\x97 gender";
  const std::vector<std::string> groups = splitLines(readFile(work_ / "g.csv"), "\r\n");
  EXPECT_EQ(groups[0], top);
  EXPECT_TRUE(
      groups[1].ends_with(",sd,expected,weight_sum,other_weight_sum,level,expected_weight_sum"));
  // The blank after the escape is needed by the compiler too: a hexadecimal escape runs on over
  // every hexadecimal digit, and f is one. The empty fourth field is the other group, which a mean
  // does not have.
  EXPECT_TRUE(groups[2].starts_with("1,mean,AT \xC3\x97 f,,1,")) << groups[2];
  // Equal numbers of commas mean equal numbers of fields here only while no field contains a comma
  // itself.
  const size_t columns = std::count(groups[1].begin(), groups[1].end(), ',');
  for (size_t i = 2; i < groups.size(); ++i) {
    if (groups[i].empty()) continue;
    EXPECT_EQ(static_cast<size_t>(std::count(groups[i].begin(), groups[i].end(), ',')), columns)
        << groups[i];
  }
  // The page names the weighting under its heading and has the weighted section before its
  // footer, with the weighted mean of the groups file's first row.
  const std::string page = readFile(work_ / "r.html");
  const size_t header = page.find("</header>");
  const size_t weighting = page.find("<p class=\"weighting\">Weighted results");
  // A weighting paragraph that is not found gives npos, the largest size_t, so this comparison
  // fails for a missing paragraph as well as for a misplaced one.
  EXPECT_LT(weighting, header);
  // The page carries the same description as the files, without the leading "# " that substr(2)
  // cuts off.
  EXPECT_NE(page.find(top.substr(2) + ". The other tables describe the sample"), std::string::npos);
  const size_t section = page.find("<section id=\"weighted\">");
  ASSERT_NE(section, std::string::npos);
  EXPECT_LT(section, page.find("<footer>"));
  EXPECT_NE(page.find("<a href=\"#weighted\">"), std::string::npos);
  std::vector<std::string> first;
  std::stringstream fields(groups[2]);
  for (std::string field; std::getline(fields, field, ',');) first.push_back(field);
  // The file's mean is rounded to four decimals, printed with six by to_string and cut after the
  // fourth: 0.123456 becomes 0.1235, then "0.123500", then "0.1235". The search starts at the
  // weighted section, so an equal number in an earlier table does not count.
  const std::string mean = std::to_string(std::round(std::stod(first[7]) * 1e4) / 1e4);
  EXPECT_NE(page.find(mean.substr(0, mean.find('.') + 5), section), std::string::npos) << mean;

  const std::vector<std::string> persons = splitLines(readFile(work_ / "p.csv"), "\r\n");
  EXPECT_EQ(persons[0], top);
  EXPECT_TRUE(persons[1].ends_with(",weight,weighted_group"));
  // Line 1: weight 0.5 + 0.25 * 7, country DE, gender f.
  EXPECT_TRUE(persons[2].starts_with("1,")) << persons[2];
  EXPECT_TRUE(persons[2].ends_with(",2.25,DE \xC3\x97 f")) << persons[2];
}

// --adjust chooses the adjusted column of the weighted results as of the unweighted ones.
TEST_F(PersonVariablesRun, TheAdjustmentAskedForAdjustsTheWeightedTests) {
  const auto outcome = run(std::string(weighted) + " --html r.html --replicates jk2 --adjust bh");
  ASSERT_EQ(outcome.err, successful) << outcome.out;
  const std::vector<std::string> groups = splitLines(readFile(work_ / "g.csv"), "\r\n");
  ASSERT_GT(groups.size(), 1u);
  EXPECT_NE(groups[1].find(",p_value,p_bh,"), std::string::npos) << groups[1];
  const std::string page = readFile(work_ / "r.html");
  const size_t section = page.find("<section id=\"weighted\">");
  ASSERT_NE(section, std::string::npos);
  // Both searches start at the weighted section, so the headings of tables before it neither
  // satisfy the first check nor break the second.
  EXPECT_NE(page.find("BH q", section), std::string::npos);
  EXPECT_EQ(page.find("Holm p", section), std::string::npos);
}

TEST_F(PersonVariablesRun, SameBytesOnAnyThreadsAndForEitherKey) {
  // Both models: under model code 2 the mixture's tables come with the record's group number,
  // the weighted sums with its --by group.
  for (const std::string job : {"2pl.job", "rasch.job"}) {
    const std::string options =
        job +
        " --persons p.csv --groups g.csv --html r.html --person-variables pv.csv "
        "--replicates jk2 --by gender";
    ASSERT_EQ(run(options + " --threads 1").err, successful) << job;
    const std::string persons = readFile(work_ / "p.csv");
    const std::string groups = readFile(work_ / "g.csv");
    // The second run changes the thread count and PROFILE_BLOCK_RECORDS together, so equal bytes
    // show that neither leaves a trace in the files.
    ASSERT_EQ(run(options + " --threads 4", {{"PROFILE_BLOCK_RECORDS", "7"}}).err, successful);
    EXPECT_EQ(readFile(work_ / "p.csv"), persons) << job;
    EXPECT_EQ(readFile(work_ / "g.csv"), groups) << job;
  }
  // This is the output of the last pass of the loop. The runs below use rasch.job, so that job has
  // to stay last in the list.
  const std::string groups = readFile(work_ / "g.csv");

  // The records begin with their line number in four columns.
  writeFile(work_ / "pv-id.csv", personVariables(lines_, 0, "id"));
  const auto byId =
      run("rasch.job --groups g.csv --person-variables pv-id.csv --id-columns 1-4 "
          "--replicates jk2 --by gender");
  ASSERT_EQ(byId.err, successful) << byId.out;
  const std::string idGroups = readFile(work_ / "g.csv");
  // The comparison starts at the first line break because the top line names the weights file, and
  // pv-id.csv differs from pv.csv there by design.
  EXPECT_EQ(idGroups.substr(idGroups.find('\n')), groups.substr(groups.find('\n')));

  // The rows in another order than the records' lines.
  std::vector<std::string> rows = splitLines(personVariables(lines_), "\r\n");
  // The header has to stay first, so only the rows after it are turned round.
  std::reverse(rows.begin() + 1, rows.end());
  std::string reversed;
  for (const std::string& row : rows) reversed += row + "\r\n";
  writeFile(work_ / "pv-reversed.csv", reversed);
  ASSERT_EQ(run("rasch.job --groups g.csv --person-variables pv-reversed.csv --replicates jk2 "
                "--by gender")
                .err,
            successful);
  const std::string reversedGroups = readFile(work_ / "g.csv");
  EXPECT_EQ(reversedGroups.substr(reversedGroups.find('\n')), groups.substr(groups.find('\n')));
}

TEST_F(PersonVariablesRun, AFaultyFileOrOptionIsOneErrorAndLeavesEarlierOutputs) {
  // This good run supplies the earlier outputs; every faulty run below names the same files and
  // must leave these bytes in place.
  ASSERT_EQ(run(std::string(weighted) + " --replicates brr").err, successful);
  const std::string report = readFile(work_ / "report-rasch.txt");
  const std::string persons = readFile(work_ / "p.csv");
  const std::string groups = readFile(work_ / "g.csv");
  std::string duplicate = personVariables(lines_);
  duplicate += "5,1,AT,f,1,1,1,1,1,1,1,1\r\n";
  std::string negative = personVariables(lines_);
  // Searching for the line break together with the key finds the start of a row and not a 3 inside
  // one. The + 2 steps over the break, and the length stops before the break that precedes row 4,
  // so both breaks survive.
  negative.replace(negative.find("\r\n3,") + 2,
                   negative.find("\r\n4,") - negative.find("\r\n3,") - 2,
                   "3,-1,AT,f,1,1,1,1,1,1,1,1");
  std::string text = personVariables(lines_);
  text.replace(text.find("\r\n2,") + 2, text.find("\r\n3,") - text.find("\r\n2,") - 2,
               "2,heavy,AT,f,1,1,1,1,1,1,1,1");
  std::string gap = personVariables(lines_);
  // The first match is in the header, so only the column's name changes: rep_1, rep_2, rep_9,
  // rep_4 and so on, which leaves rep_3 missing.
  gap.replace(gap.find("rep_3"), 5, "rep_9");
  struct Case {
    std::string file;
    std::string options;
    std::string error;
  };
  const std::string name = " ***Error in the person-variables file bad.csv: ";
  const Case cases[] = {
      {personVariables(lines_, 12), "--replicates brr",
       " ***Error: the data record on line 12 has no row in the person-variables file bad.csv"},
      {duplicate, "--replicates brr",
       name + "line " + std::to_string(lines_ + 2) +
           ": the key 5 is given twice (first on line 6)"},
      {negative, "--replicates brr", name + "line 4: the weight -1 is not a positive number"},
      {text, "--replicates brr", name + "line 3: the weight heavy is not a positive number"},
      {gap, "--replicates brr",
       name + "the replicate weights have a gap: rep_3 is missing before rep_4"},
      {personVariables(lines_), "--replicates brr --by school",
       name + "--by names the column school, which the header lacks"},
      {personVariables(lines_), "",
       name + "the file has replicate weights; --replicates must name their formula (jk2, brr "
              "or fay=K)"},
      {personVariables(lines_), "--replicates brr --html bad.csv",
       " ***Error: the HTML report file bad.csv would replace the person-variables file bad.csv"},
  };
  for (const Case& c : cases) {
    writeFile(work_ / "bad.csv", c.file);
    const auto outcome =
        run("rasch.job --persons p.csv --groups g.csv --person-variables bad.csv " + c.options);
    EXPECT_EQ(outcome.status, 1) << c.error;
    // Errors are expected on standard output, unlike the message of success. Comparing the whole
    // text also proves that only one error is reported.
    EXPECT_EQ(outcome.out, c.error + "\r\n");
    EXPECT_EQ(readFile(work_ / "report-rasch.txt"), report) << c.error;
    EXPECT_EQ(readFile(work_ / "p.csv"), persons) << c.error;
    EXPECT_EQ(readFile(work_ / "g.csv"), groups) << c.error;
    // The case with --html bad.csv names the input as an output; this check shows that the input
    // was not overwritten.
    EXPECT_EQ(readFile(work_ / "bad.csv"), c.file) << c.error;
  }

  const std::pair<std::string, std::string> options[] = {
      {"rasch.job --replicates jk2", "the option --replicates needs --person-variables FILE"},
      {"rasch.job --person-variables pv.csv --replicates jk3",
       "the option --replicates needs a formula: jk2, brr or fay=K with 0 < K < 1, not jk3"},
      {"rasch.job --person-variables pv.csv --by a,,b",
       "the option --by needs column names, separated by commas, each once, not a,,b"},
      {"rasch.job --person-variables pv.csv --id-columns 4-2",
       "the option --id-columns needs FROM-TO, whole numbers with 1 <= FROM <= TO <= 30, not 4-2"},
      {"rasch.job --person-variables pv.csv --by gender --by country",
       "the option --by is given twice"},
  };
  for (const auto& [arguments, fault] : options) {
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_TRUE(outcome.out.starts_with(" ***Error: " + fault + "\r\n")) << outcome.out;
  }
  EXPECT_EQ(readFile(work_ / "report-rasch.txt"), report);
}

// The rows of the groups file by (categorization, test, group, other group, category).
std::map<std::string, std::vector<std::string>> groupRows(const std::string& text) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : splitLines(text, "\r\n")) {
    if (line.empty() || line.starts_with('#') || line.starts_with("categorization")) continue;
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    rows[fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3] + "|" + fields[4]] =
        fields;
  }
  return rows;
}

// R leaves with status 0 only if the package can be loaded. Where Rscript itself is absent the
// shell returns a nonzero status, so both cases read as false and the test is skipped.
bool haveSurvey() {
  return std::system(
             "Rscript -e 'quit(status = !requireNamespace(\"survey\", quietly = TRUE))' "
             ">/dev/null 2>&1") == 0;
}

// The R script: the per-person deviations joined to the person variables, a replicate design of
// the formula, and per group of gender the weighted means of categorization 2 (three
// categories) with their covariance matrix; the Wald statistics of every group's profile and of
// the difference f − m on categories 1 and 2.
constexpr const char* surveyScript = R"(
suppressMessages(library(survey))
args <- commandArgs(TRUE)
p <- read.csv("p.csv", skip = 1, stringsAsFactors = FALSE)
p <- p[p$categorization == 2 & p$disposition == "in analyses", ]
v <- read.csv("pv.csv", stringsAsFactors = FALSE)
d <- merge(p[, c("line", "deviation_1", "deviation_2")], v, by = "line")
d <- d[order(d$line), ]
design <- switch(args[1],
  jk2 = svrepdesign(data = d, repweights = "rep_[0-9]+", weights = ~weight, type = "JK2",
                    combined.weights = TRUE, mse = TRUE),
  brr = svrepdesign(data = d, repweights = "rep_[0-9]+", weights = ~weight, type = "BRR",
                    combined.weights = TRUE, mse = TRUE),
  fay = svrepdesign(data = d, repweights = "rep_[0-9]+", weights = ~weight, type = "Fay",
                    rho = 0.5, combined.weights = TRUE, mse = TRUE))
by <- svyby(~deviation_1 + deviation_2, ~gender, design, svymean, covmat = TRUE)
V <- vcov(by)
m <- coef(by)
out <- c()
for (g in seq_len(nrow(by))) {
  i <- c(g, nrow(by) + g)
  out <- c(out, sprintf("mean\t%s\t%.17g\t%.17g\t%.17g\t%.17g", by$gender[g], m[i[1]],
                        sqrt(V[i[1], i[1]]), m[i[2]], sqrt(V[i[2], i[2]])))
  out <- c(out, sprintf("profile\t%s\t%.17g", by$gender[g],
                        t(m[i]) %*% solve(V[i, i]) %*% m[i]))
}
i <- c(1, 3); j <- c(2, 4)
diff <- m[i] - m[j]
Vd <- V[i, i] + V[j, j] - V[i, j] - V[j, i]
out <- c(out, sprintf("difference\tf\t%.17g", t(diff) %*% solve(Vd) %*% diff))
writeLines(out, "survey.txt")
)";

// The tolerance is relative, one part in a thousand million, so a reference of 0 demands exact
// equality. An empty or non-numeric field makes stod throw, which fails the test.
void expectRelative(const std::string& ours, double theirs, const std::string& what) {
  const double value = std::stod(ours);
  EXPECT_NEAR(value, theirs, 1e-9 * std::abs(theirs)) << what;
}

TEST_F(PersonVariablesRun, WeightedMeansAndTestsAreThoseOfTheSurveyPackage) {
  if (!haveSurvey()) GTEST_SKIP() << "R's survey package is not installed";
  writeFile(work_ / "survey.R", surveyScript);
  for (const char* formula : {"jk2", "brr", "fay=0.5"}) {
    // The first three letters select the design in the script: fay=0.5 becomes fay, the others
    // stay whole. The script fixes rho at 0.5, so another Fay factor here needs the same change
    // there.
    const std::string name = std::string(formula).substr(0, 3);
    // The program has to run before the script, which reads the deviations from the p.csv written
    // here.
    ASSERT_EQ(run(std::string(weighted) + " --replicates " + formula + " --by gender").err,
              successful);
    const std::string command =
        "cd '" + work_.path().string() + "' && Rscript survey.R " + name + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << formula;
    const auto rows = groupRows(readFile(work_ / "g.csv"));
    // Without this count an empty survey.txt would pass, since no line would be compared.
    int compared = 0;
    for (const std::string& line : splitLines(readFile(work_ / "survey.txt"), "\n")) {
      std::vector<std::string> f;
      std::stringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
      if (f.empty()) continue;
      const std::string what = std::string(formula) + " " + line;
      if (f[0] == "mean") {
        for (int k = 1; k <= 2; ++k) {
          // A mean line holds the mean and standard error of category 1 in fields 2 and 3 and
          // those of category 2 in fields 4 and 5, hence 2k and 2k + 1. They meet columns 7 and 8
          // of the groups row, counted from 0; at() throws if the row is missing.
          const auto& row = rows.at("2|mean|" + f[1] + "||" + std::to_string(k));
          expectRelative(row[7], std::stod(f[static_cast<size_t>(2 * k)]), what);
          expectRelative(row[8], std::stod(f[static_cast<size_t>(2 * k + 1)]), what);
        }
      } else if (f[0] == "profile") {
        expectRelative(rows.at("2|profile|" + f[1] + "||")[11], std::stod(f[2]), what);
      } else {
        // The script takes f minus m because svyby orders the genders alphabetically, and the row
        // is likewise sought with f as the group and m as the other. Column 11 holds the Wald
        // statistic, as for the profiles.
        expectRelative(rows.at("2|difference|f|m|")[11], std::stod(f[2]), what);
      }
      ++compared;
    }
    EXPECT_EQ(compared, 5) << formula;  // two means and two profiles, one difference
  }
}

}  // namespace
