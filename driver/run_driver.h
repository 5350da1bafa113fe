// The run driver: one run of the program, from obtaining the job definition file name to the
// status line, as a fixed sequence of steps. Every failure of a step arrives here as a JobError
// (or as a lack of memory); the driver alone writes its console lines, the status line and
// chooses the exit status.
#pragma once

#include <string>

#include "datapass/run_summary.h"  // the run clock
#include "recordio/layout.h"
#include "setup/job_tables.h"

// What one run holds from step to step. Each step fills its part; later steps read it.
struct RunState {
  std::string jobFileName;  // 255 characters, blank padded, as given or typed
  float clockStart = 0.0f;  // seconds since midnight when the run started
  JobSettings settings;
  LabelTable labels;
  ItemTable items;
  BookletTable booklets;
  recordio::Layout recordLayout;  // the data record layout, parsed once by its trial
};

// Runs the program. The first argument, when present, is the job definition file name (further
// arguments are not used); without one the name is asked for on the console. Returns the exit
// status: 0 after " Program successful.", 1 after " Program aborted.".
int runProgram(int argc, char** argv);
