// Reader of the job definition file: the counts and settings of a job, the names of its input
// files and of its report file, and the layout of its data records.
#pragma once

#include <string>

#include "setup/job_tables.h"

// How line 10 gives the data record layout.
enum class LayoutLineKind {
  Format,      // holds a "(" somewhere: a layout text in format notation
  SixNumbers,  // no "(" and no letter I: six numbers (column and width of booklet, group, items)
  Invalid,     // no "(" but an I or i: neither
};

// Classifies the text of line 10.
LayoutLineKind classifyLayoutLine(const std::string& line);

// Reads the job definition file `jobFileName` (blank padded or not) and returns its settings.
// The file is read line by line: line 1 the five counts and codes and the discrimination scale,
// line 2 the category counts (all of them are checked before the run stops on a bad one),
// line 3 the exclusion codes, lines 4 and 5 MAXEXCL, MINSC and the number of groups, lines 6 to 9
// the input file names (each must exist when its line is read), line 10 the record layout and
// line 11 the report file name. Six layout numbers are re-read from the tenth line of the file.
// MINSC is stored as read. A file name line may not hold more than 255 characters before its
// trailing blanks. Finally the report file (and TEMP.DAT under record layout code -1)
// must not be one of the input files. Throws JobError with the console lines at the first failure;
// the file is closed on every path and nothing is written.
JobSettings readJobDefinition(const std::string& jobFileName);
