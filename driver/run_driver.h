// The run driver: one run of the program, from obtaining the job definition file name to the
// status line, as a fixed sequence of steps. Every failure of a step arrives here as a JobError
// (or as a lack of memory); the driver alone writes its console lines, the status line and
// chooses the exit status.
#pragma once

// Runs the program. The first argument, when present, is the job definition file name; the
// options after it ask for outputs beside the report. Without a name it is asked for on the
// console. Returns the exit status: 0 after " Program successful.", 1 after " Program aborted.".
int runProgram(int argc, char** argv);
