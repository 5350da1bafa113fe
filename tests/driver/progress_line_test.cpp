// Tests of the progress line: what it draws and when (with a clock the test sets), and, through
// a pseudo-terminal, that a run shows it on a terminal, removes it before every other console
// line, and writes nothing of it when standard error is not a terminal.
#include "driver/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A text as the line draws it: from the start of the line.
std::string drawn(const std::string& text) { return std::string(1, '\r').append(text); }

// A progress line on a memory stream, with the time set by the test.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override { stream_ = ::open_memstream(&buffer_, &size_); }
  void TearDown() override {
    std::fclose(stream_);
    std::free(buffer_);
  }

  // What the line wrote since the last call.
  std::string written() {
    std::fflush(stream_);
    const std::string all(buffer_, size_);
    const std::string text = all.substr(taken_);
    taken_ = all.size();
    return text;
  }

  double now_ = 0;
  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;
};

TEST_F(ProgressLineTest, DrawsAtMostFourTimesASecondAndClearsWhatItDrew) {
  ProgressLine line(stream_, 0, [this] { return now_; });
  struct Step {
    double at;
    std::function<void()> report;
    std::string expected;
  };
  const std::string first = " Reading the data file: 1024 records   elapsed 0:00";
  const std::string third = " Reading the data file: 3072 records   elapsed 0:00";
  const std::string shorter = " Categorization 2 of 3: 50% done   elapsed 1:15";
  const std::string last = " Categorization 3 of 3: 0% done   elapsed 1:02:05";
  const Step steps[] = {
      {0.0, [&] { line.dataPassAt(1024); }, drawn(first)},  // the first report draws at once
      {0.1, [&] { line.dataPassAt(2048); }, ""},            // too soon
      {0.3, [&] { line.dataPassAt(3072); }, drawn(third)},
      // A shorter line blanks what the longer one left.
      {75.0, [&] { line.analysisAt(2, 3, 500, 1000); },
       drawn(shorter).append(third.size() - shorter.size(), ' ')},
      {75.1, [&] { line.analysisAt(2, 3, 600, 1000); }, ""},
      {3725.0, [&] { line.analysisAt(3, 3, 0, 1000); }, drawn(last)},
      {3725.0, [&] { line.clear(); }, drawn(std::string(last.size(), ' ')).append("\r")},
      {3725.0, [&] { line.clear(); }, ""},  // nothing left to clear
  };
  for (const Step& step : steps) {
    now_ = step.at;
    step.report();
    EXPECT_EQ(written(), step.expected) << "at " << step.at;
  }
}

TEST_F(ProgressLineTest, NeverWiderThanTheTerminal) {
  ProgressLine line(stream_, 20, [this] { return now_; });
  line.analysisAt(1, 1, 0, 0);  // no records: 0 %, not a division by zero
  EXPECT_EQ(written(), drawn(" Categorization 1 o"));
  line.clear();
  EXPECT_EQ(written(), drawn(std::string(19, ' ')).append("\r"));
}

TEST_F(ProgressLineTest, ClearWithoutDrawingWritesNothing) {
  ProgressLine line(stream_, 80, [this] { return now_; });
  line.clear();
  EXPECT_EQ(written(), "");
}

// What a run on a pseudo-terminal showed there, and what went elsewhere.
struct TerminalRun {
  std::string terminal;
  std::string out;  // standard output when not on the terminal
  std::string err;  // standard error when not on the terminal
  int status = -1;
};

// Runs the program in `folder` with `arguments`, standard input from /dev/null, and standard
// output and standard error each on the terminal or in a file. The terminal passes bytes as
// written (no CR before LF) and is 200 columns wide.
TerminalRun runOnTerminal(const fs::path& folder, const std::vector<std::string>& arguments,
                          bool outOnTerminal, bool errOnTerminal) {
  struct termios modes {};
  ::cfmakeraw(&modes);
  struct winsize size {};
  size.ws_col = 200;
  size.ws_row = 24;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, &modes, &size);
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    if (!outOnTerminal) ::dup2(::open("stdout.run", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    if (!errOnTerminal) ::dup2(::open("stderr.run", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv = {const_cast<char*>(PROFILE_PROGRAM)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(PROFILE_PROGRAM, argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  if (child < 0) return run;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.terminal.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto slurp = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    fs::remove(folder / name);
    return text;
  };
  if (!outOnTerminal) run.out = slurp("stdout.run");
  if (!errOnTerminal) run.err = slurp("stderr.run");
  return run;
}

// The knowledge quiz (1075 records: the data pass reports once, at line 1024) in a folder of
// its own.
class ProgressOnTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path source = fs::path(PROFILE_SOURCE_DIR) / "examples" / "knowledge-quiz";
    for (const auto& entry : fs::directory_iterator(source)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("report-")) fs::copy_file(entry.path(), folder_ / name);
    }
  }

  // Checks that `shown` is progress lines drawn over one another and then blanked, with the
  // cursor at the start of the line: carriage returns and text, no line end.
  static void expectClearedProgress(const std::string& shown) {
    EXPECT_TRUE(shown.starts_with("\r Reading the data file: 1024 records   elapsed 0:0")) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    ASSERT_TRUE(shown.ends_with("\r")) << shown;
    const size_t blanksStart = shown.rfind('\r', shown.size() - 2) + 1;
    const std::string blanks = shown.substr(blanksStart, shown.size() - 1 - blanksStart);
    EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << shown;
    EXPECT_GE(blanks.size(), std::string(" Reading the data file: 1024 records").size());
  }

  support::TempFolder temp_{"progress"};
  const fs::path folder_ = temp_.path();
};

TEST_F(ProgressOnTerminalTest, ShownOnATerminalAndClearedBeforeTheStatusLine) {
  const TerminalRun run = runOnTerminal(folder_, {"rasch.job"}, false, true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  const std::string status = " Program successful.\r\n";
  ASSERT_TRUE(run.terminal.ends_with(status)) << run.terminal;
  expectClearedProgress(run.terminal.substr(0, run.terminal.size() - status.size()));
}

TEST_F(ProgressOnTerminalTest, ClearedBeforeTheMessagesOfAnAbort) {
  // A record past the first report that cannot be read.
  std::ofstream(folder_ / "responses.dat", std::ios::app) << "1234 1 1 abc\n";
  const TerminalRun run = runOnTerminal(folder_, {"rasch.job"}, true, true);
  EXPECT_EQ(run.status, 1);
  const std::string lines =
      " ***Error in file responses.dat, line 1076: a field of the data record cannot be read as "
      "an integer\r\n Program aborted.\r\n";
  ASSERT_TRUE(run.terminal.ends_with(lines)) << run.terminal;
  expectClearedProgress(run.terminal.substr(0, run.terminal.size() - lines.size()));
}

// The per-person results on standard output, the same terminal, begin on a clean line.
TEST_F(ProgressOnTerminalTest, ClearedBeforeTheResultsOnStandardOutput) {
  const TerminalRun run = runOnTerminal(folder_, {"rasch.job", "--persons", "-"}, true, true);
  EXPECT_EQ(run.status, 0);
  const size_t csv = run.terminal.find("line,record_start,");
  ASSERT_NE(csv, std::string::npos) << run.terminal;
  expectClearedProgress(run.terminal.substr(0, csv));
  EXPECT_TRUE(run.terminal.ends_with(",\r\n Program successful.\r\n")) << run.terminal;
}

TEST_F(ProgressOnTerminalTest, NothingOfItWhenStandardErrorIsNotATerminal) {
  const TerminalRun run = runOnTerminal(folder_, {"rasch.job"}, true, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.terminal, "");
  EXPECT_EQ(run.err, " Program successful.\r\n");
}

}  // namespace
