// The files that no output of a run may replace: the job's input files, and the outputs that
// have already taken their names. They are told apart by device and inode, so that no spelling
// of a name and no link, however it is swapped, passes for another file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "setup/file_checks.h"

class GuardedFiles {
 public:
  struct Entry {
    dev_t device;
    ino_t inode;
    std::string role;  // as in messages: "data file", "report file"
    std::string name;
  };

  // The input files of the job (the files of `files` that the job reads), as their names lead
  // now.
  explicit GuardedFiles(const std::vector<JobFile>& files);

  // Notes the files the input names lead to now, besides those noted before: a name that was
  // turned to another file keeps both guarded.
  void refresh();

  // Guards one more file, an output that has taken its name.
  void add(const struct stat& file, std::string role, std::string name);

  // The guarded file that `file` is, or null.
  const Entry* find(const struct stat& file) const;

 private:
  std::vector<JobFile> inputs_;
  std::vector<Entry> entries_;
};
