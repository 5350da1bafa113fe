// The outputs beside the report that the command line may ask for, one entry each: the option
// that asks for its file, what --help says of it and how messages name the file. The command
// line's options, the lines of --help, the usage line and the set of files a run opens
// (ExtraOutputs) are all made from this table, in its order, which is also the order in which
// the files are checked and take their names. A new output adds its entry here and its writer
// in driver/extra_outputs.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

enum class OptionalOutput { persons, html, groups };

struct OptionalOutputEntry {
  OptionalOutput output;
  std::string_view option;       // the option, followed by its file name
  std::string_view help;         // what --help says (a line break continues under it)
  std::string_view description;  // the file in messages: "the <description> NAME"
};

inline constexpr OptionalOutputEntry optionalOutputs[] = {
    {OptionalOutput::persons, "--persons",
     "write the per-person results (CSV) to FILE; FILE - is standard output",
     "per-person results file"},
    {OptionalOutput::html, "--html", "write the whole report as one web page to FILE",
     "HTML report file"},
    {OptionalOutput::groups, "--groups",
     "write the group-level tests of the profiles (CSV) to FILE", "group tests file"},
};
inline constexpr size_t optionalOutputCount = std::size(optionalOutputs);

// The file name of every optional output, in the table's order; empty for an output not asked
// for.
class OutputFileNames {
 public:
  std::string& operator[](OptionalOutput output) { return names_[static_cast<size_t>(output)]; }
  const std::string& operator[](OptionalOutput output) const {
    return names_[static_cast<size_t>(output)];
  }
  bool any() const {
    for (const std::string& name : names_) {
      if (!name.empty()) return true;
    }
    return false;
  }

 private:
  std::array<std::string, optionalOutputCount> names_;
};

// The table's entries stand at the places of their outputs.
constexpr bool entriesInPlace() {
  for (size_t at = 0; at < optionalOutputCount; ++at) {
    if (static_cast<size_t>(optionalOutputs[at].output) != at) return false;
  }
  return true;
}
static_assert(entriesInPlace());
