// Writer of the data file of a simulated job: one fixed-column record per line.
#pragma once

#include <string>
#include <vector>

#include "tools/simulate/design.h"
#include "tools/simulate/options.h"
#include "tools/simulate/parameters.h"
#include "tools/simulate/record_plan.h"

namespace simulate {

// Writes options.records lines to the data file in `folder`, laid out by `plan`: blank lines
// stay empty; every other line holds the person id (its line number), booklet, group and the
// responses, in booklet order (layout code 0) or one field per item with blanks for the items
// the booklet lacks (other codes). Trailing blanks are left out. Throws OutputError when the
// file cannot be written.
void writeDataFile(const std::string& folder, const Options& options, const Design& design,
                   const std::vector<ItemParameters>& items, const RecordPlan& plan);

}  // namespace simulate
