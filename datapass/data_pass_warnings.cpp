// The texts of the data pass's warnings.
#include "datapass/data_pass_warnings.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace {

std::string plural(int64 count, const char* one, const char* more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

// "a, b, c, d, e and N more." for the first namedInWarning of the names.
std::string namedList(const std::vector<std::string>& names) {
  std::string list;
  const size_t named = std::min(names.size(), static_cast<size_t>(namedInWarning));
  for (size_t n = 0; n < named; ++n) list += (n > 0 ? ", " : "") + names[n];
  if (names.size() > named) list += " and " + std::to_string(names.size() - named) + " more";
  return list + ".";
}

}  // namespace

std::vector<DataPassWarning> dataPassWarnings(const DataPassCounts& counts) {
  std::vector<DataPassWarning> warnings;
  const std::vector<int64>& outOfRange = counts.outOfRangeResponses;
  const int64 responses = std::accumulate(outOfRange.begin(), outOfRange.end(), int64{0});
  if (responses > 0) {
    std::vector<std::string> items;
    for (size_t item = 1; item < outOfRange.size(); ++item) {
      if (outOfRange[item] > 0) items.push_back(std::to_string(item));
    }
    warnings.push_back(
        {plural(responses, "response out of range has", "responses out of range have") +
             " been scored 0,",
         (items.size() == 1 ? "on item " : "on items ") + namedList(items)});
  }
  const std::vector<EstimationFailure>& failures = counts.estimationFailures;
  if (!failures.empty()) {
    std::vector<std::string> records;
    for (const EstimationFailure& failure : failures) {
      records.push_back(std::to_string(failure.recordNumber) + " (code " +
                        std::to_string(failure.status) + ")");
    }
    warnings.push_back({"the Warm estimate failed for " +
                            plural(static_cast<int64>(failures.size()), "record,", "records,"),
                        (records.size() == 1 ? "record " : "records ") + namedList(records)});
  }
  return warnings;
}

std::vector<DataPassWarning> jobFileWarnings(const JobSettings& settings) {
  std::vector<DataPassWarning> warnings;
  for (const JobSettings::IgnoredValues& ignored : settings.ignoredValues) {
    std::string values;
    for (const std::string& value : ignored.values) values += (values.empty() ? "" : " ") + value;
    warnings.push_back(
        {"line " + std::to_string(ignored.line) +
             " of the job definition file holds more values than are read from it;",
         "ignored: " + values +
             (ignored.decimalComma ? " (a comma separates two values: a decimal takes a point)."
                                   : ".")});
  }
  return warnings;
}

std::vector<std::string> warningReportLines(const DataPassWarning& warning) {
  return {"   ***WARNING: " + warning.what, std::string(15, ' ') + warning.where};
}
