// The whole set-up of a job: the job definition file, the three catalogue files and the trial of
// the data record layout, read in that order into the tables every later stage reads.
#pragma once

#include <string>

#include "setup/job_tables.h"
#include "setup/record_layout.h"

// A job ready for its data pass. Nothing changes it after loadJob: later stages take it by
// const reference and return what they derive.
struct Job {
  JobSettings settings;
  LabelTable labels;
  ItemTable items;
  BookletTable booklets;
  RecordLayout recordLayout;  // the data record layout that passed its trial
};

// Reads the job definition file `jobFileName` (which must exist), then the label, item and
// category, and booklet definition files it names, each closed before the next is opened, and
// tries the data record layout. Throws JobError at the first failure, with its message.
Job loadJob(const std::string& jobFileName);
