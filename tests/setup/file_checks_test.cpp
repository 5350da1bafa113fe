// Tests of the file checks: existence of input files and the recognition of one file under two
// spellings, which keeps the report and the listing file from replacing an input file.
#include "setup/file_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recordio/job_error.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the four file checks, fileExists, requireExistingFile, sameFile and
// requireDistinctOutputFiles, against real files on disk. Each test gets its own folder, filled by
// SetUp with two unrelated files, a subfolder, and a symbolic and a hard link to data.txt. Failing
// checks are judged by the exact lines of the JobError they throw. The last test also moves the
// working folder, because the names in its settings are relative.
class FileChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "sub");
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the links are made.
    std::ofstream(folder_ / "data.txt") << "1\n";
    std::ofstream(folder_ / "other.txt") << "2\n";
    fs::create_symlink(folder_ / "data.txt", folder_ / "link.txt");
    // Needs data.txt to exist already. No rewriting of the path leads from hard.txt to data.txt;
    // only the identity of the file on disk shows that they are one.
    fs::create_hard_link(folder_ / "data.txt", folder_ / "hard.txt");
  }
  std::string at(const std::string& name) const { return folder_.at(name); }

  support::TempFolder folder_{"file-checks"};
};

TEST_F(FileChecksTest, ExistenceMeansAFileThatIsNotAFolder) {
  EXPECT_TRUE(fileExists(at("data.txt")));
  EXPECT_TRUE(fileExists(at("link.txt")));
  EXPECT_FALSE(fileExists(at("missing.txt")));
  EXPECT_FALSE(fileExists(at("sub")));
  EXPECT_FALSE(fileExists(""));
}

TEST_F(FileChecksTest, MissingFileMessageHoldsTheTrimmedName) {
  // Passes only if the 200 trailing blanks are dropped before the file is looked up.
  EXPECT_NO_THROW(requireExistingFile(at("data.txt") + std::string(200, ' ')));
  struct Case {
    std::string name;
    std::string message;
  };
  // Trailing blanks go and leading ones stay: the second message has three blanks before
  // "leading", one of its own and two from the name. A name of blanks alone leaves nothing after
  // "file ".
  const Case cases[] = {
      {at("missing.txt") + "    ", " ***Error: cannot find file " + at("missing.txt")},
      {"  leading blanks.txt ", " ***Error: cannot find file   leading blanks.txt"},
      {std::string(255, ' '), " ***Error: cannot find file "},
  };
  for (const Case& c : cases) {
    try {
      requireExistingFile(c.name);
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(), std::vector<std::string>{c.message});
    }
  }
}

TEST_F(FileChecksTest, SameFileUnderAnySpelling) {
  struct Case {
    std::string first;
    std::string second;
    bool same;
  };
  // Links and detours through "sub/.." or "." count as the same file. For the two new.txt
  // spellings there is nothing on disk to compare, so the paths must decide. An empty name matches
  // no existing file.
  const Case cases[] = {
      {at("data.txt"), at("data.txt"), true},
      {at("data.txt"), at("sub/../data.txt"), true},
      {at("data.txt"), at("./data.txt"), true},
      {at("data.txt"), at("link.txt"), true},
      {at("data.txt"), at("hard.txt"), true},
      {at("data.txt"), at("other.txt"), false},
      {at("data.txt"), at("missing.txt"), false},
      {at("new.txt"), at("sub/../new.txt"), true},  // neither exists yet
      {at("new.txt"), at("newer.txt"), false},
      {at("data.txt"), "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameFile(c.first, c.second), c.same) << c.first << " / " << c.second;
  }
}

// Changes the working folder for the life of the object.
class WorkingFolder {
 public:
  // The old folder is stored in the initializer, before the body changes it; the working folder
  // belongs to the whole process.
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  // Runs when the test body ends, also through an exception, and so before the fixture removes the
  // temporary folder.
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST_F(FileChecksTest, OutputFilesMustNotReplaceInputFiles) {
  std::ofstream(folder_ / "job.txt") << "job\n";
  std::ofstream(folder_ / "labels.txt") << "labels\n";
  std::ofstream(folder_ / "items.txt") << "items\n";
  std::ofstream(folder_ / "booklets.txt") << "booklets\n";
  std::ofstream(folder_ / "TEMP.DAT") << "old listing\n";
  // From here on bare names such as "job.txt" mean the files just written; the settings below
  // depend on it.
  WorkingFolder here(folder_.path());

  struct Case {
    std::string report;
    int16 layoutCode;
    std::string data;
    std::string message;  // empty: no clash
  };
  // With layout code -1 the listing file TEMP.DAT joins the check, against the data file as well
  // as the report. With code 1 the same data file TEMP.DAT is no clash. Messages quote both names
  // as spelled in the settings.
  const Case cases[] = {
      {"report.txt", 0, "data.txt", ""},
      {"other.txt", -1, "data.txt", ""},  // an unrelated existing file may be replaced
      {"job.txt", 0, "data.txt",
       " ***Error: the report file job.txt would replace the job definition file job.txt"},
      {"sub/../labels.txt", 0, "data.txt",
       " ***Error: the report file sub/../labels.txt would replace the label file labels.txt"},
      {"./items.txt", 0, "data.txt",
       " ***Error: the report file ./items.txt would replace the item and category file items.txt"},
      {at("booklets.txt"), 0, "data.txt",
       " ***Error: the report file " + at("booklets.txt") +
           " would replace the booklet definition file booklets.txt"},
      {"link.txt", 1, "data.txt",
       " ***Error: the report file link.txt would replace the data file data.txt"},
      // the listing file of layout code -1 is written in the working folder
      {"report.txt", 1, "TEMP.DAT", ""},
      {"report.txt", -1, "./TEMP.DAT",
       " ***Error: the listing file TEMP.DAT would replace the data file ./TEMP.DAT"},
      {"sub/../TEMP.DAT", -1, "data.txt",
       " ***Error: the report file sub/../TEMP.DAT is the listing file TEMP.DAT"},
  };
  for (const Case& c : cases) {
    JobSettings settings;
    settings.jobFileName = "job.txt";
    settings.labelFileName = "labels.txt";
    settings.itemFileName = "items.txt";
    settings.bookletFileName = "booklets.txt";
    settings.dataFileName = c.data;
    settings.reportFileName = c.report;
    settings.recordLayoutCode = c.layoutCode;
    // Stays empty when nothing is thrown, which is what a case with an empty message expects.
    std::vector<std::string> lines;
    try {
      requireDistinctOutputFiles(settings);
    } catch (const JobError& error) {
      lines = error.lines();
    }
    EXPECT_EQ(lines,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.report;
  }
}

}  // namespace
