// Where the fields of a simulated data record stand, which codes mark a response as not
// administered, and the screening settings that go with them.
#pragma once

#include <string>
#include <vector>

#include "tools/simulate/design.h"
#include "tools/simulate/options.h"

namespace simulate {

// A record is: the person id in columns 1-8, a blank, the booklet number, a blank, the group
// number, a blank, then the response fields one after another without gaps. Numbers are
// right-justified in their fields.
struct RecordPlan {
  int bookletWidth = 1;  // digits of the largest booklet number written (out of range too)
  int groupWidth = 1;
  int responseWidth = 1;   // 1, or 2 when a score or an exclusion code exceeds 9
  int bookletColumn = 10;  // 1-based columns
  int groupColumn = 12;
  int firstResponseColumn = 14;
  int responseFieldCount = 0;       // booklet-order fields (largest booklet) or one per item
  int longestLine = 0;              // characters of the longest data line
  std::vector<int> exclusionCodes;  // "omitted" first, then "not administered"
  int maxExcl = 0;
  int minSc = 1;
  std::string layoutLine;  // line 10 of the job definition file
};

// Returns the record plan of the options and the design. Throws OptionError when a data line
// would exceed 2047 characters.
RecordPlan planRecords(const Options& options, const Design& design);

}  // namespace simulate
