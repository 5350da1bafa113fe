// The items' deviations inside the categories on simulated jobs: on null data the items' z
// values are standard normal (a seeded study, its bounds wide enough never to flake), and an
// effect planted in two items of one category for one group puts those two items at the head
// of that group's item table, in the group tests file and on the page alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// The fields of one CSV line (no line end), quotes taken off.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The group tests file's rows as maps from the header's names.
std::vector<std::map<std::string, std::string>> readRows(const fs::path& file) {
  const std::vector<std::string> lines = support::splitLines(support::readFile(file), "\r\n");
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> header = csvFields(lines[0]);
  for (size_t n = 1; n < lines.size(); ++n) {
    if (lines[n].empty()) continue;
    const std::vector<std::string> fields = csvFields(lines[n]);
    std::map<std::string, std::string>& row = rows.emplace_back();
    for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
  }
  return rows;
}

class ItemDeviationsStudy : public ::testing::Test {
 protected:
  // Simulates a job with `options` into the folder `name` and runs the program on it with
  // `arguments`; returns the folder.
  fs::path run(const std::string& name, const std::string& options,
               const std::string& arguments = "--groups groups.csv") {
    const fs::path dir = root_ / name;
    const support::RunResult simulated = support::runProgram(
        PROFILE_SIMULATOR, {.arguments = words("--out " + dir.string() + " " + options)});
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    std::vector<std::string> all = {"simulated.job"};
    for (const std::string& word : words(arguments)) all.push_back(word);
    const support::RunResult program =
        support::runProgram(PROFILE_PROGRAM, {.folder = dir, .arguments = all});
    EXPECT_EQ(program.err, " Program successful.\r\n") << program.out;
    return dir;
  }

  support::TempFolder root_{"item-deviations-study"};
};

TEST_F(ItemDeviationsStudy, NullDataGiveStandardNormalItemZ) {
  // A study of numbers, not of memory or threads: the sanitizers' builds, many times slower,
  // see the same code in the other tests.
  if (support::underSanitizer) GTEST_SKIP() << "a calibration study runs in a release build";
  // Model code 1, and model code 2 under its default, the mixture: six booklets, three groups
  // whose abilities lie 0.5 apart, three categorizations; some five hundred items' z values.
  for (const char* model : {"1", "2"}) {
    SCOPED_TRACE(std::string("model ") + model);
    const fs::path dir = run(std::string("null-") + model, std::string("--model ") + model +
                                                               " --records 6000 --booklets 6 "
                                                               "--items-per-booklet 30 --seed 11");
    std::vector<double> z;
    for (const auto& row : readRows(dir / "groups.csv")) {
      if (row.at("test") != "item" || row.at("z").empty() || row.at("z") == "NaN") continue;
      z.push_back(std::stod(row.at("z")));
    }
    ASSERT_GT(z.size(), 300u);
    double mean = 0.0;
    for (const double v : z) mean += v;
    mean /= static_cast<double>(z.size());
    double squares = 0.0;
    size_t beyond = 0;
    for (const double v : z) {
      squares += (v - mean) * (v - mean);
      if (std::abs(v) > 1.96) ++beyond;
      EXPECT_LT(std::abs(v), 5.0);
    }
    const double sd = std::sqrt(squares / static_cast<double>(z.size() - 1));
    const double share = static_cast<double>(beyond) / static_cast<double>(z.size());
    EXPECT_LT(std::abs(mean), 0.2);
    EXPECT_GT(sd, 0.8);
    EXPECT_LT(sd, 1.2);
    EXPECT_GT(share, 0.005);
    EXPECT_LT(share, 0.12);
  }
}

// The numbers of the first two items of category 1 of categorization 1 in the simulator's item
// file: those --effect-items 2 makes harder.
std::vector<std::string> effectItems(const fs::path& dir, int model) {
  std::vector<std::string> items;
  for (const std::string& line : support::readLines(dir / "items.txt")) {
    const std::vector<std::string> w = words(line);
    if (w.size() < 3) continue;
    // item, in use, m, then the index (model 1) or discrimination and guessing (model 2), the
    // m steps and the categories.
    const size_t first = (model == 1 ? 4 : 5) + std::stoul(w[2]);
    if (first < w.size() && w[first] == "1") items.push_back(w[0]);
    if (items.size() == 2) break;
  }
  return items;
}

TEST_F(ItemDeviationsStudy, APlantedEffectLeadsItsGroupsItemTable) {
  for (const int model : {1, 2}) {
    SCOPED_TRACE("model " + std::to_string(model));
    const fs::path dir = run("effect-" + std::to_string(model),
                             "--model " + std::to_string(model) +
                                 " --records 4000 --booklets 4 --items-per-booklet 21 --groups 2 "
                                 "--effect 1 --effect-items 2 --seed 5",
                             "--groups groups.csv --html report.html");
    const std::vector<std::string> planted = effectItems(dir, model);
    ASSERT_EQ(planted.size(), 2u);

    // Group 1's items of category 1 of categorization 1 by |z|, the largest first.
    std::vector<std::pair<double, std::string>> table;
    std::string group;
    for (const auto& row : readRows(dir / "groups.csv")) {
      if (row.at("test") != "item" || row.at("categorization") != "1" ||
          row.at("category") != "1") {
        continue;
      }
      if (group.empty()) group = row.at("group");
      if (row.at("group") != group) continue;
      table.emplace_back(std::abs(std::stod(row.at("z"))), row.at("item"));
    }
    ASSERT_GE(table.size(), 4u);
    std::sort(table.rbegin(), table.rend());
    std::vector<std::string> leading = {table[0].second, table[1].second};
    std::sort(leading.begin(), leading.end());
    std::vector<std::string> want = planted;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(leading, want);
    EXPECT_GT(table[1].first, 5.0);
    EXPECT_LT(table[2].first, 4.0);

    // The page's table of that group and category opens with the same two items.
    const std::string page = support::readFile(dir / "report.html");
    size_t at = page.find("<h4>Category 1", page.find("Items inside the categories"));
    ASSERT_NE(at, std::string::npos);
    at = page.find("<caption>" + group, at);
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> shown;
    const std::string head = "<tr><th scope=\"row\">";
    for (int r = 0; r < 2; ++r) {
      at = page.find(head, at) + head.size();
      shown.push_back(page.substr(at, page.find('<', at) - at));
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, want);
  }
}

}  // namespace
