// How the command line and the environment spread a run: the threads of the data pass as asked
// for, those of the analysis no more than the usable cores, and the block sizes only from a
// whole number in range.
#include "driver/data_pass_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the life of the object (unset: nullptr) and restores it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataPassOptions, TakeTheThreadsAskedForAndCapTheAnalysisAtTheCores) {
  const int cores = usableCores();
  ASSERT_GE(cores, 1);
  struct Case {
    int asked;  // --threads; 0: not given
    int dataPass;
    int analysis;
  };
  const Case cases[] = {{0, cores, cores}, {1, 1, 1}, {maxThreads, maxThreads, cores}};
  for (const Case& c : cases) {
    CommandLine commandLine;
    commandLine.threads = c.asked;
    EXPECT_EQ(dataPassOptions(commandLine).threads, c.dataPass) << c.asked;
    EXPECT_EQ(analysisSpread(commandLine).threads, c.analysis) << c.asked;
  }
}

TEST(DataPassOptions, TakeABlockSizeOnlyFromAWholeNumberInRange) {
  struct Case {
    const char* value;  // nullptr: not set
    int records;        // what the analysis takes; 0: its own choice
  };
  const Case cases[] = {{nullptr, 0}, {"7", 7},  {"1", 1},       {"1000000", 1000000},
                        {"0", 0},     {"-3", 0}, {"1000001", 0}, {"12x", 0},
                        {"", 0},      {" 5", 0}};
  for (const Case& c : cases) {
    const std::string shown = c.value == nullptr ? "(unset)" : c.value;
    const ScopedVariable records("PROFILE_BLOCK_RECORDS", c.value);
    const ScopedVariable lines("PROFILE_BLOCK_LINES", c.value);
    EXPECT_EQ(analysisSpread(CommandLine{}).blockRecords, c.records) << shown;
    EXPECT_EQ(dataPassOptions(CommandLine{}).blockLines,
              c.records > 0 ? c.records : DataPassOptions::defaultBlockLines)
        << shown;
  }
}

}  // namespace
