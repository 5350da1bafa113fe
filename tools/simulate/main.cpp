// The job simulator: writes a complete, valid job into a folder from a seed and a size.
// See docs/simulator.md for the files it writes and how to use them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/simulate/catalogue_files.h"
#include "tools/simulate/data_file.h"
#include "tools/simulate/design.h"
#include "tools/simulate/options.h"
#include "tools/simulate/output_file.h"
#include "tools/simulate/parameters.h"
#include "tools/simulate/record_plan.h"

using namespace simulate;

namespace {

// Builds the design, the parameters and the catalogue texts first, so that every option that
// cannot make a valid job is refused before a folder or file is made.
void simulateJob(Options options) {
  const Design design = buildDesign(options);
  const std::vector<ItemParameters> items = drawItemParameters(options, design);
  const int largestScore = largestWeightedBookletScore(design, items);
  if (largestScore > 16383)
    throw OptionError("a booklet could score " + std::to_string(largestScore) +
                      ", more than 16383: fewer items per booklet or a lower --max-score");
  const RecordPlan plan = planRecords(options, design);

  if (options.absolutePaths)
    options.outDir = std::filesystem::absolute(options.outDir).lexically_normal().string();
  std::string folder = options.outDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string job = jobDefinitionText(folder, options, design, plan);
  const std::string labels = labelText(options, design);
  // With --parameter-error the item file states estimates of the parameters the persons follow.
  const bool estimated = options.parameterError > 0;
  const std::string itemRecords =
      itemText(options, design, estimated ? estimatedItemParameters(options, items) : items);
  const std::string covariance = estimated ? parameterCovarianceText(options, items) : "";
  const std::string booklets = bookletText(design);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw OutputError("cannot create " + folder + ": " + error.message());
  writeTextFile(folder, JobFiles::job, job);
  writeTextFile(folder, JobFiles::labels, labels);
  writeTextFile(folder, JobFiles::items, itemRecords);
  writeTextFile(folder, JobFiles::booklets, booklets);
  if (estimated) writeTextFile(folder, JobFiles::itemCovariance, covariance);
  writeDataFile(folder, options, design, items, plan);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(usageText().c_str(), stdout);
      return 0;
    }
    simulateJob(options);
    return 0;
  } catch (const OptionError& e) {
    std::fprintf(stderr, "simulate: %s (see simulate --help)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simulate: %s\n", e.what());
    return 1;
  }
}
