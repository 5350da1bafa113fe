#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <system_error>

namespace support {

namespace {

// The running test as "suite-name", with the slashes of parameterized tests replaced.
std::string testName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "outside-a-test";
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return name;
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix)
    : path_(std::filesystem::temp_directory_path() /
            (std::string(prefix) + "-" + testName() + "-" + std::to_string(::getpid()))) {
  std::filesystem::remove_all(path_);  // left by an earlier process of the same number
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

}  // namespace support
