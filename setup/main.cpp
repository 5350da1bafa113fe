// Program entry: one run of the profile analysis per process.
#include "setup/run_driver.h"

int main(int argc, char** argv) { return runProgram(argc, argv); }
