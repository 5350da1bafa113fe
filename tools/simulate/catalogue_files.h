// Writers of the job definition file and the three catalogue files (labels, items, booklets)
// of a simulated job.
#pragma once

#include <string>
#include <vector>

#include "tools/simulate/design.h"
#include "tools/simulate/options.h"
#include "tools/simulate/parameters.h"
#include "tools/simulate/record_plan.h"

namespace simulate {

// The names of a job's files inside its folder.
struct JobFiles {
  static constexpr const char* job = "simulated.job";
  static constexpr const char* labels = "labels.txt";
  static constexpr const char* items = "items.txt";
  static constexpr const char* booklets = "booklets.txt";
  static constexpr const char* data = "responses.dat";
  static constexpr const char* report = "report.txt";
  static constexpr const char* itemCovariance = "item-covariance.csv";  // --parameter-error
  static constexpr const char* personVariables = "person-variables.csv";
};

// Each function returns the whole text of its file (these files are small), so that every
// check is made before any file is written.

// The eleven lines of the job definition file. The file names are relative to the folder,
// or absolute ones with --absolute-paths (then `folder` must be absolute). Throws OptionError
// when an absolute name exceeds the 255 characters of a file name line.
std::string jobDefinitionText(const std::string& folder, const Options& options,
                              const Design& design, const RecordPlan& plan);

// Group labels (with the group's ability mean), then per categorization its label and the
// labels of its categories; each at most 16 characters.
std::string labelText(const Options& options, const Design& design);

// One record per item in the layout of the job's model, all items in use.
std::string itemText(const Options& options, const Design& design,
                     const std::vector<ItemParameters>& items);

// The declared item counts on the first line, then one line per booklet with one range per
// block and a comment naming the blocks. Throws OptionError when a line would exceed the 255
// characters of a booklet line.
std::string bookletText(const Design& design);

// Creates or replaces the file `name` in `folder` with `text`. Throws OutputError when the file
// cannot be written.
void writeTextFile(const std::string& folder, const char* name, const std::string& text);

}  // namespace simulate
