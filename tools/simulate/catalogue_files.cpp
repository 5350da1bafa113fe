// Writing the job definition file and the label, item and booklet files.
#include "tools/simulate/catalogue_files.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "tools/simulate/output_file.h"
#include "tools/simulate/persons.h"

namespace simulate {

namespace {

// Turns the options, design, item parameters and record plan into the complete text of four small
// files. The text functions build strings in memory, so a name or line over 255 characters throws
// before its file is opened. The caller builds all four texts first and then hands each to
// writeTextFile. Numbers in the files count from 1, while most vectors behind them are indexed
// from 0, hence the shifts by one.
std::string pathIn(const std::string& folder, const char* name) { return folder + "/" + name; }

// A real with four decimals, as every parameter of the item file is written.
std::string fourDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value == 0.0 ? 0.0 : value);  // no "-0.0000"
  return text;
}

// A real in its shortest form, always with a decimal point.
std::string shortReal(double value) {
  char text[32];
  // to_chars writes no terminating null, so the string is built from the range up to `end`.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  std::string result(text, end);
  // The shortest form of 10 is "10", which becomes "10.0"; 0.1 has its point already. A form with
  // an exponent is left alone, as ".0" after the exponent would spoil the number.
  if (result.find_first_of(".e") == std::string::npos) result += ".0";
  return result;
}

// Appends `word` to `text`, after a blank unless `text` is empty.
void append(std::string& text, const std::string& word) {
  if (!text.empty()) text += ' ';
  text += word;
}

// Appends `text` and a line end to the file text `out`.
void addLine(std::string& out, const std::string& text) {
  out += text;
  out += '\n';
}

std::string joined(const std::vector<int>& values) {
  std::string text;
  for (int v : values) append(text, std::to_string(v));
  return text;
}

}  // namespace

std::string jobDefinitionText(const std::string& folder, const Options& options,
                              const Design& design, const RecordPlan& plan) {
  auto name = [&](const char* file) {
    std::string text = options.absolutePaths ? pathIn(folder, file) : std::string(file);
    // The full path counts towards the limit, and exactly 255 characters still pass.
    if (text.size() > 255)
      throw OptionError("the file name " + text + " is longer than 255 characters");
    return text;
  };
  std::string out;
  // The order of the lines and of the numbers in them is the file format. The default options give
  // "14 233 3 1 0 1.0" here: 50 items times 14 booklets over 3 blocks per booklet rounds to 233
  // items.
  addLine(out, std::to_string(options.booklets) + " " + std::to_string(design.itemCount) + " " +
                   std::to_string(design.categoryCounts.size()) + " " +
                   std::to_string(options.model) + " " + std::to_string(options.layoutCode) + " " +
                   shortReal(options.scale));
  addLine(out, joined(design.categoryCounts));
  addLine(out, std::to_string(plan.exclusionCodes.size()) + " " + joined(plan.exclusionCodes));
  addLine(out, std::to_string(plan.maxExcl) + " " + std::to_string(plan.minSc));
  addLine(out, std::to_string(options.groups));
  addLine(out, name(JobFiles::labels));
  addLine(out, name(JobFiles::items));
  addLine(out, name(JobFiles::booklets));
  addLine(out, name(JobFiles::data));
  addLine(out, plan.layoutLine);
  addLine(out, name(JobFiles::report));
  return out;
}

std::string labelText(const Options& options, const Design& design) {
  std::string out;
  char text[64];
  for (int g = 1; g <= options.groups; ++g) {
    // Labels may have 16 characters. At the option limits, 99 groups spaced 3 apart and centred on
    // 0, the last mean is 98 * 3 / 2 = 147, and "G99 mean +147.00" just fits; wider limits need a
    // shorter label.
    std::snprintf(text, sizeof text, "G%d mean %+.2f", g, groupMean(options, g));
    addLine(out, text);
  }
  for (size_t j = 0; j < design.categoryCounts.size(); ++j) {
    std::snprintf(text, sizeof text, "Split %zu (%d)", j + 1, design.categoryCounts[j]);
    addLine(out, text);
    // Starts at 1 because category 0 means outside the categorization and has no label.
    for (int k = 1; k <= design.categoryCounts[j]; ++k) {
      std::snprintf(text, sizeof text, "S%zu part %d", j + 1, k);
      addLine(out, text);
    }
  }
  return out;
}

std::string itemText(const Options& options, const Design& design,
                     const std::vector<ItemParameters>& items) {
  std::string out;
  for (int i = 1; i <= design.itemCount; ++i) {
    const ItemParameters& item = items[i - 1];
    std::string line = std::to_string(i) + " 1 " + std::to_string(item.maxScore) + " ";
    // The model decides the columns between the maximum score and the steps: one integer weight,
    // or a discrimination and a guessing parameter.
    if (options.model == 1) {
      line += std::to_string(item.weight);
    } else {
      line += fourDecimals(item.writtenDiscrimination) + " ";
      line += item.guessing == 0.0 ? "0.0" : fourDecimals(item.guessing);
    }
    // One number per step, then one per categorization. In model 1, item 1 with maximum 1, weight
    // 2, step -0.5 and categories 1, 3 and 0 becomes "1 1 1 2 -0.5000 1 3 0".
    for (double step : item.steps) append(line, fourDecimals(step));
    for (int category : design.categoryOf[i - 1]) append(line, std::to_string(category));
    addLine(out, line);
  }
  return out;
}

std::string bookletText(const Design& design) {
  std::string out;
  std::vector<int> counts;
  for (const auto& items : design.bookletItems) counts.push_back(int(items.size()));
  addLine(out, joined(counts));
  for (size_t b = 0; b < design.bookletBlocks.size(); ++b) {
    // With the default options blocks 1 to 9 have 17 items and the others 16, so the last booklet,
    // which wraps round to the first blocks, gets "218-233 1-17 18-34 ; blocks 14 1 2".
    std::string list, blocks;
    for (int block : design.bookletBlocks[b]) {
      const int first = design.blockFirst[block];
      const int last = first + design.blockSize[block] - 1;
      append(list, std::to_string(first));
      if (last > first) {
        list += '-';
        list += std::to_string(last);
      }
      append(blocks, std::to_string(block + 1));
    }
    // Only the ranges can make a booklet fail, since the comment can be dropped.
    if (list.size() > 255)
      throw OptionError("booklet " + std::to_string(b + 1) +
                        " needs a line longer than 255 characters: fewer blocks per booklet");
    // The comment after the semicolon is for the reader; it is left out when it would not fit.
    const std::string comment = " ; blocks " + blocks;
    addLine(out, list.size() + comment.size() <= 255 ? list + comment : list);
  }
  return out;
}

}  // namespace simulate

namespace simulate {

void writeTextFile(const std::string& folder, const char* name, const std::string& text) {
  OutputFile out(pathIn(folder, name));
  out.write(text);
  // Closed explicitly so that a failed write throws; the destructor would neither write the
  // buffered text nor report an error.
  out.close();
}

}  // namespace simulate
