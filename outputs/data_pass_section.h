// The part of the web page's run summary that tells what the data pass did to the responses
// and estimates of valid records: its warnings (responses out of range scored 0, failed Warm
// estimates) as the report gives them, the failed estimates with their codes, and per item the
// responses that carried an exclusion code and those scored 0 for being out of range.
#pragma once

#include <string>

#include "datapass/data_pass.h"

// Returns the HTML of that part: a warning paragraph per warning, a table of the failed
// estimates when there are any, and a table of the items with an excluded or out-of-range
// response (with their totals), or a sentence saying that there is none.
std::string dataPassSection(const DataPassCounts& counts);
