// Helpers for the tests of the catalogue readers: job settings built in code and catalogue
// files written into a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "recordio/job_error.h"
#include "setup/job_tables.h"

namespace catalogue_test {

// Settings with the counts of a job and the derived category fields filled in.
inline JobSettings makeSettings(int booklets, int items, std::vector<int> categoryCounts,
                                int modelCode = 1) {
  JobSettings settings;
  settings.bookletCount = static_cast<int16>(booklets);
  settings.itemCount = static_cast<int16>(items);
  settings.categorizationCount = static_cast<int16>(categoryCounts.size());
  settings.modelCode = static_cast<int16>(modelCode);
  settings.categoryCount.assign(1, 0);
  settings.categoryOffset.assign(2, 0);
  for (int count : categoryCounts) {
    settings.categoryCount.push_back(static_cast<int16>(count));
    settings.categoryOffset.push_back(static_cast<int16>(settings.categoryOffset.back() + count));
    settings.maxCategoryCount = std::max<int16>(settings.maxCategoryCount, count);
  }
  settings.totalCategoryCount = settings.categoryOffset.back();
  settings.formatGiven = true;
  return settings;
}

// The message lines of the JobError that `action` throws; fails the test if none is thrown.
inline std::vector<std::string> errorLines(const std::function<void()>& action) {
  try {
    action();
  } catch (const JobError& error) {
    return error.lines();
  }
  ADD_FAILURE() << "no JobError thrown";
  return {};
}

// A temporary folder, removed with the fixture, in which the test writes its files.
class CatalogueFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("catalogue-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
               std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes the lines (each ended by CR LF, as files made elsewhere may be) and returns the path.
  std::string write(const std::string& name, std::initializer_list<std::string> lines) {
    const std::string path = (folder_ / name).string();
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
    return path;
  }

  std::filesystem::path folder_;
};

}  // namespace catalogue_test
