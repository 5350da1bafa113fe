// How the run spreads its data pass and its analysis over threads: as many as --threads asks for,
// or else as many as the cores the process may run on. The report and every other output are the
// same for any number.
#pragma once

#include "datapass/data_pass.h"
#include "driver/command_line.h"

// The cores this process may run on (its CPU affinity mask), at least 1.
int usableCores();

// The options of the data pass for this command line. The environment variable
// PROFILE_BLOCK_LINES, when it holds a whole number from 1 to 1000000, sets the lines to a
// block; the tests use it to try blocks that do not divide the data file.
DataPassOptions dataPassOptions(const CommandLine& commandLine);

// How the run spreads the analysis: on as many threads as the data pass but no more than the
// cores the process may use, in blocks of the
// records that PROFILE_BLOCK_RECORDS sets when it holds a whole number from 1 to 1000000 (else
// the program's choice, 0).
struct AnalysisSpread {
  int threads = 1;
  int blockRecords = 0;
};
AnalysisSpread analysisSpread(const CommandLine& commandLine);
