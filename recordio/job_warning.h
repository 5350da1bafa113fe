// A warning of a run: something that makes a result doubtful, or empty, without stopping the
// run. The report's opening block, the web page and the console show it; with --strict it ends
// the run as an error.
#pragma once

#include <string>

struct JobWarning {
  std::string what;   // the first line, after "***WARNING: "
  std::string where;  // the second line: where it happened (items, records, lines, files)
  // The first line follows "***WARNING:" without a blank, as MINSC's line of the report has it.
  bool tight = false;
};
