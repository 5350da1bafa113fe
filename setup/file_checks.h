// Checks on the files that a job names, made before any of them is read or written: that every
// input file exists, and that no file the run writes is one of the files it reads.
#pragma once

#include <string>
#include <vector>

#include "setup/job_tables.h"

// Name of the listing file that record layout code -1 writes in the working folder.
inline constexpr const char* listingFileName = "TEMP.DAT";

// True when a file of this name exists (a folder does not count). The name is used as given.
bool fileExists(const std::string& name);

// Requires that the file named by `name` (blank padded or not) exists. Throws JobError
// " ***Error: cannot find file " followed by the trimmed name when it does not.
void requireExistingFile(const std::string& name);

// The absolute path that `name` reaches once every link on the way is followed, the last one
// too even when it points to a file that does not exist (writing through it creates that file).
std::string resolvedPath(const std::string& name);

// True when the two names denote the same file however they are spelled: both exist and are
// the same file, or, when either is missing, both resolve to the same absolute path (every link
// followed, see resolvedPath).
bool sameFile(const std::string& first, const std::string& second);

// A file of the job and its role in messages ("label file", "report file", ...).
struct JobFile {
  const char* role;
  std::string name;
  bool read;  // the job reads it (false: the run writes it)
};

// The files of the job in the order of the job definition file: job definition, label, item and
// category, booklet definition and data file (read), then the report file and, with record
// layout code -1, the listing file (written). Every check of an output name goes through it.
std::vector<JobFile> jobFiles(const JobSettings& settings);

// Requires that the report file, and with record layout code -1 the listing file, replace none
// of the files the job reads (job definition, label, item and category, booklet definition,
// data) and not each other. Requires the six file names of the settings to be filled.
// Throws JobError naming both files at the first clash.
void requireDistinctOutputFiles(const JobSettings& settings);
