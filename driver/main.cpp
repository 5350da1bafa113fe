// Program entry: one run of the profile analysis per process.
#include "driver/run_driver.h"

int main(int argc, char** argv) { return runProgram(argc, argv); }
