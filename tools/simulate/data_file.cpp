// Writing the data records of a simulated job, formatted straight into the output buffer
// (a million records must take seconds, not minutes).
#include "tools/simulate/data_file.h"

#include <algorithm>
#include <memory>

#include "tools/simulate/catalogue_files.h"
#include "tools/simulate/output_file.h"
#include "tools/simulate/person_variables_file.h"
#include "tools/simulate/persons.h"

namespace simulate {

namespace {

// Writes `value` right-justified in `width` columns at `at`. Requires the value to fit
// (the record plan sized every field for the largest value it receives).
void putNumber(char* at, long value, int width) {
  char* p = at + width;
  const bool negative = value < 0;
  unsigned long rest = negative ? -value : value;
  do {
    *--p = char('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 && p > at);
  if (negative && p > at) *--p = '-';
  while (p > at) *--p = ' ';
}

}  // namespace

void writeDataFile(const std::string& folder, const Options& options, const Design& design,
                   const std::vector<ItemParameters>& items, const RecordPlan& plan) {
  OutputFile out(folder + "/" + JobFiles::data);
  PersonSimulator persons(options, design, items, plan);
  SimulatedRecord record;
  const int width = plan.responseWidth;
  const size_t lineRoom = size_t(plan.longestLine) + 1;
  std::unique_ptr<PersonVariablesFile> variables;
  if (!options.personVariables.empty())
    variables = std::make_unique<PersonVariablesFile>(folder, options);

  for (long id = 1; id <= options.records; ++id) {
    persons.next(record);
    if (record.kind == RecordKind::Blank) {
      out.write("\n");
      continue;
    }
    char* line = out.reserve(lineRoom);
    std::fill(line, line + lineRoom, ' ');
    putNumber(line, id, 8);
    putNumber(line + plan.bookletColumn - 1, record.booklet, plan.bookletWidth);
    putNumber(line + plan.groupColumn - 1, record.group, plan.groupWidth);
    char* const fields = line + plan.firstResponseColumn - 1;
    const std::vector<int>& bookletItems = design.bookletItems[record.bookletIndex];
    char* end = fields;
    for (size_t i = 0; i < record.responses.size(); ++i) {
      // Booklet order, or the item's own field when every item has one.
      const int field = options.layoutCode == 0 ? int(i) : bookletItems[i] - 1;
      char* at = fields + field * width;
      putNumber(at, record.responses[i], width);
      end = std::max(end, at + width);
    }
    *end++ = '\n';
    out.commit(end);
    if (variables) variables->add(id, record);
  }
  out.close();
  if (variables) variables->close();
}

}  // namespace simulate
