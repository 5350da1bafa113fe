// The optional outputs: their files (checked, written under a temporary name, renamed at the
// end) and the writers that fill them from what the data pass and the analysis tell.
#include "driver/extra_outputs.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/output_file.h"
#include "driver/weighted_run.h"
#include "outputs/group_tests_csv.h"
#include "outputs/html_report_writer.h"
#include "outputs/html_weighted.h"
#include "outputs/person_csv_writer.h"
#include "outputs/record_details_file.h"
#include "outputs/weighted_outputs.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

const std::string noFile;  // an output that is no file of its own

// The enum value serves as the index; entriesInPlace() checks at compile time that the table is in
// that order.
std::string_view descriptionOf(OptionalOutput output) {
  return optionalOutputs[static_cast<size_t>(output)].description;
}

// Throws when `output` is one of the files the job reads or the run writes besides it.
void requireNoClash(const std::string& output, std::string_view description,
                    const JobSettings& settings) {
  for (const auto& [role, name, read] : jobFiles(settings)) {
    if (sameFile(output, name)) {
      throw JobError(" ***Error: the " + std::string(description) + " " + output +
                     " would replace the " + role + " " + name);
    }
  }
}

// The page's lines end in CR LF, as every line the program writes.
void writeWithCrLf(std::ostream& out, const std::string& text) {
  // A line that already ends in CR LF must not get a second CR, so a CR before the line feed is
  // left out and written anew. For the text a, CR, LF, b the first round finds the line feed at 2
  // and writes a and CR LF; the second starts at 3 and writes b with no line end, as the text has
  // none there.
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    const bool crBefore = stop > start && text[stop - 1] == '\r';
    out.write(text.data() + start, static_cast<std::streamsize>(stop - start - (crBefore ? 1 : 0)));
    if (end == std::string::npos) break;
    out.write("\r\n", 2);
    start = end + 1;
  }
}

std::unique_ptr<OutputFile> renamedWhenComplete(OptionalOutput output, const std::string& name) {
  return std::make_unique<OutputFile>("the " + std::string(descriptionOf(output)), name,
                                      OutputFile::Placement::RenamedWhenComplete);
}

}  // namespace

// The declaration order matters because members are destroyed in reverse: files comes before csv,
// which is given the stream of its file, and details comes before csv, which is given that object
// too.
class ExtraOutputs::Writers {
 public:
  // The files by output, in the table's order; null for those not asked for.
  std::array<std::unique_ptr<OutputFile>, optionalOutputCount> files;
  std::unique_ptr<OutputFile>& file(OptionalOutput output) {
    return files[static_cast<size_t>(output)];
  }
  std::unique_ptr<RecordDetailsFile> details;
  std::unique_ptr<PersonCsvWriter> csv;
  std::unique_ptr<HtmlReportWriter> html;
  std::unique_ptr<GroupTestsCsvWriter> groups;
  std::unique_ptr<WeightedPersonColumns> weightColumns;
};

ExtraOutputs::ExtraOutputs(OutputFileNames names) : names_(std::move(names)) {}

// Defined here, where Writers is complete, since unique_ptr needs the whole class to delete it.
ExtraOutputs::~ExtraOutputs() = default;

void ExtraOutputs::open(const JobSettings& settings, const LabelTable& labels,
                        const GuardedFiles& guarded) {
  // writers_ then stays null, which the other methods take to mean that no file is open.
  if (!any()) return;
  labels_ = &labels;
  // The outputs asked for, in the table's order, in which their clashes are told. "-" for the
  // per-person results is standard output, which no file of the job can be.
  const std::string& personsFileName = names_[OptionalOutput::persons];
  const bool personsToStandardOutput = personsFileName == standardOutputName;
  std::array<const std::string*, optionalOutputCount> asked{};
  for (const OptionalOutputEntry& entry : optionalOutputs) {
    const bool standardOutput = entry.output == OptionalOutput::persons && personsToStandardOutput;
    // The empty name makes both checks below pass over standard output, while names_ keeps the "-"
    // for the creation of the file.
    asked[static_cast<size_t>(entry.output)] = standardOutput ? &noFile : &names_[entry.output];
  }
  for (const OptionalOutputEntry& entry : optionalOutputs) {
    const std::string& name = *asked[static_cast<size_t>(entry.output)];
    if (!name.empty()) requireNoClash(name, entry.description, settings);
  }
  for (size_t a = 0; a < optionalOutputCount; ++a) {
    // Starting b after a compares each pair once: (0,1), (0,2) and (1,2) for three outputs.
    for (size_t b = a + 1; b < optionalOutputCount; ++b) {
      const std::string& first = *asked[a];
      const std::string& second = *asked[b];
      if (!first.empty() && !second.empty() && sameFile(first, second)) {
        throw JobError(" ***Error: the " + std::string(optionalOutputs[a].description) + " " +
                       first + " and the " + std::string(optionalOutputs[b].description) + " " +
                       second + " are the same file");
      }
    }
  }

  // Each file created in the table's order, then its writer.
  auto writers = std::make_unique<Writers>();
  // The writers stay in a local until all files exist. If create throws for the second file, the
  // first goes with the local object, its temporary file is removed and writers_ stays null.
  for (const OptionalOutputEntry& entry : optionalOutputs) {
    const std::string& name = names_[entry.output];
    if (name.empty()) continue;
    std::unique_ptr<OutputFile>& file = writers->file(entry.output);
    file = entry.output == OptionalOutput::persons && personsToStandardOutput
               ? std::make_unique<OutputFile>("the " + std::string(entry.description), name,
                                              OutputFile::Placement::StandardOutput)
               : renamedWhenComplete(entry.output, name);
    file->create(guarded);
    switch (entry.output) {
      case OptionalOutput::persons:
        writers->details = std::make_unique<RecordDetailsFile>();
        writers->csv =
            std::make_unique<PersonCsvWriter>(file->stream(), name, settings, *writers->details);
        // The weighting line goes straight to the stream so that it stands above the header row,
        // and the extra columns are set before writeHeader is called. Only the weights are needed
        // here, not sums().
        if (weighted_ != nullptr) {
          file->stream() << weightingCsvLine(weighted_->variables()) << "\r\n";
          writers->weightColumns = std::make_unique<WeightedPersonColumns>(weighted_->weights());
          writers->csv->setExtraColumns(writers->weightColumns.get());
        }
        writers->csv->writeHeader();
        break;
      case OptionalOutput::html:
        // Unlike the per-person writer, this one and the group tests writer get no stream yet:
        // they are told of the categorizations and give their text in writeLast. Both are handed
        // adjustment_ here, which is why setAdjustment must come before open().
        writers->html = std::make_unique<HtmlReportWriter>(settings, labels, adjustment_);
        break;
      case OptionalOutput::groups:
        writers->groups = std::make_unique<GroupTestsCsvWriter>(labels.groupLabels, adjustment_);
        break;
    }
  }
  writers_ = std::move(writers);
}

RecordDetailsSink* ExtraOutputs::recordDetails() {
  return writers_ != nullptr ? writers_->details.get() : nullptr;
}

void ExtraOutputs::onPerson(const PersonOutcome& person) {
  // The weighted sums are fed whichever files are open, since the web page and the group tests
  // draw on them in writeLast. sums() is tested apart from weighted_ because it may be null by
  // itself.
  if (weighted_ != nullptr && weighted_->sums() != nullptr) weighted_->sums()->onPerson(person);
  if (writers_ != nullptr && writers_->csv != nullptr) writers_->csv->onPerson(person);
}

void ExtraOutputs::onCategorization(const CategorizationOutcome& categorization) {
  if (weighted_ != nullptr && weighted_->sums() != nullptr) {
    weighted_->sums()->onCategorization(categorization);
  }
  if (writers_ != nullptr && writers_->csv != nullptr)
    writers_->csv->onCategorization(categorization);
  if (writers_ != nullptr && writers_->html != nullptr) {
    writers_->html->onCategorization(categorization);
  }
  if (writers_ != nullptr && writers_->groups != nullptr) {
    writers_->groups->onCategorization(categorization);
  }
}

void ExtraOutputs::writeLast(const DataPassCounts& counts,
                             std::span<const JobWarning> analysisWarnings, float elapsedSeconds,
                             const CalendarTime& date) {
  if (writers_ == nullptr) return;
  if (writers_->html != nullptr) {
    // The page is made whole in memory first, because the weighted results are worked into its
    // text before any of it is written.
    std::string page = writers_->html->page(counts, elapsedSeconds, date, analysisWarnings);
    if (weighted_ != nullptr && weighted_->sums() != nullptr) {
      const RecordWeights& weights = weighted_->weights();
      // When byVariables() holds, the groups carry the labels of the weights, else those of the
      // label table given to open().
      page = withWeightedResults(
          std::move(page), weighted_->variables(), weighted_->sums()->categorizations(),
          weights.byVariables() ? weights.groupLabels : labels_->groupLabels, adjustment_);
    }
    writeWithCrLf(writers_->file(OptionalOutput::html)->stream(), page);
  }
  // With weighted sums the weighted tests take the place of the plain ones, so the file holds one
  // kind or the other; what the groups writer was told is then not written.
  if (writers_->groups != nullptr && weighted_ != nullptr && weighted_->sums() != nullptr) {
    const RecordWeights& weights = weighted_->weights();
    writeWeightedGroupTests(
        writers_->file(OptionalOutput::groups)->stream(), names_[OptionalOutput::groups],
        weighted_->variables(), weighted_->sums()->categorizations(),
        weights.byVariables() ? weights.groupLabels : labels_->groupLabels, adjustment_);
  } else if (writers_->groups != nullptr) {
    writers_->groups->write(writers_->file(OptionalOutput::groups)->stream(),
                            names_[OptionalOutput::groups]);
  }
}

std::vector<OutputFile*> ExtraOutputs::files() {
  if (writers_ == nullptr) return {};
  std::vector<OutputFile*> open;
  // The array index is the output's place in the table, which gives the promised order; null
  // places are outputs not asked for. The files stay owned by writers_, so the pointers must not
  // outlive this object.
  for (const std::unique_ptr<OutputFile>& file : writers_->files) {
    if (file != nullptr) open.push_back(file.get());
  }
  return open;
}
