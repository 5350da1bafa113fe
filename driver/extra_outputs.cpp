// The optional outputs: their files (checked, written under a temporary name, renamed at the
// end) and the writers that fill them from what the data pass and the analysis tell.
#include "driver/extra_outputs.h"

#include <iterator>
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

constexpr const char* personsDescription = "per-person results file";
constexpr const char* htmlDescription = "HTML report file";
const std::string noFile;  // an output that is no file of its own
constexpr const char* groupsDescription = "group tests file";

// Throws when `output` is one of the files the job reads or the run writes besides it.
void requireNoClash(const std::string& output, const char* description,
                    const JobSettings& settings) {
  for (const auto& [role, name, read] : jobFiles(settings)) {
    if (sameFile(output, name)) {
      throw JobError(std::string(" ***Error: the ") + description + " " + output +
                     " would replace the " + role + " " + name);
    }
  }
}

// The page's lines end in CR LF, as every line the program writes.
void writeWithCrLf(std::ostream& out, const std::string& text) {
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

std::unique_ptr<OutputFile> renamedWhenComplete(const char* description, const std::string& name) {
  return std::make_unique<OutputFile>(std::string("the ") + description, name,
                                      OutputFile::Placement::RenamedWhenComplete);
}

}  // namespace

class ExtraOutputs::Writers {
 public:
  std::unique_ptr<OutputFile> personsFile;
  std::unique_ptr<OutputFile> htmlFile;
  std::unique_ptr<OutputFile> groupsFile;
  std::unique_ptr<RecordDetailsFile> details;
  std::unique_ptr<PersonCsvWriter> csv;
  std::unique_ptr<HtmlReportWriter> html;
  std::unique_ptr<GroupTestsCsvWriter> groups;
  std::unique_ptr<WeightedPersonColumns> weightColumns;
};

ExtraOutputs::ExtraOutputs(std::string personsFileName, std::string htmlFileName,
                           std::string groupsFileName)
    : personsFileName_(std::move(personsFileName)),
      htmlFileName_(std::move(htmlFileName)),
      groupsFileName_(std::move(groupsFileName)) {}

ExtraOutputs::~ExtraOutputs() = default;

void ExtraOutputs::open(const JobSettings& settings, const LabelTable& labels,
                        const GuardedFiles& guarded) {
  if (!any()) return;
  labels_ = &labels;
  // The outputs asked for, in the order in which their clashes are told. "-" for the per-person
  // results is standard output, which no file of the job can be.
  const bool personsToStandardOutput = personsFileName_ == standardOutputName;
  const std::pair<const std::string*, const char*> asked[] = {
      {personsToStandardOutput ? &noFile : &personsFileName_, personsDescription},
      {&htmlFileName_, htmlDescription},
      {&groupsFileName_, groupsDescription},
  };
  for (const auto& [name, description] : asked) {
    if (!name->empty()) requireNoClash(*name, description, settings);
  }
  for (size_t a = 0; a < std::size(asked); ++a) {
    for (size_t b = a + 1; b < std::size(asked); ++b) {
      const auto& [first, firstDescription] = asked[a];
      const auto& [second, secondDescription] = asked[b];
      if (!first->empty() && !second->empty() && sameFile(*first, *second)) {
        throw JobError(std::string(" ***Error: the ") + firstDescription + " " + *first +
                       " and the " + secondDescription + " " + *second + " are the same file");
      }
    }
  }

  auto writers = std::make_unique<Writers>();
  if (!personsFileName_.empty()) {
    writers->personsFile =
        personsToStandardOutput
            ? std::make_unique<OutputFile>(std::string("the ") + personsDescription,
                                           personsFileName_, OutputFile::Placement::StandardOutput)
            : renamedWhenComplete(personsDescription, personsFileName_);
    writers->personsFile->create(guarded);
    writers->details = std::make_unique<RecordDetailsFile>();
    writers->csv = std::make_unique<PersonCsvWriter>(writers->personsFile->stream(),
                                                     personsFileName_, settings, *writers->details);
    if (weighted_ != nullptr) {
      writers->personsFile->stream() << weightingCsvLine(weighted_->variables()) << "\r\n";
      writers->weightColumns = std::make_unique<WeightedPersonColumns>(weighted_->weights());
      writers->csv->setExtraColumns(writers->weightColumns.get());
    }
    writers->csv->writeHeader();
  }
  if (!htmlFileName_.empty()) {
    writers->htmlFile = renamedWhenComplete(htmlDescription, htmlFileName_);
    writers->htmlFile->create(guarded);
    writers->html = std::make_unique<HtmlReportWriter>(settings, labels);
  }
  if (!groupsFileName_.empty()) {
    writers->groupsFile = renamedWhenComplete(groupsDescription, groupsFileName_);
    writers->groupsFile->create(guarded);
    writers->groups = std::make_unique<GroupTestsCsvWriter>(labels.groupLabels);
  }
  writers_ = std::move(writers);
}

RecordDetailsSink* ExtraOutputs::recordDetails() {
  return writers_ != nullptr ? writers_->details.get() : nullptr;
}

void ExtraOutputs::onPerson(const PersonOutcome& person) {
  if (weighted_ != nullptr && weighted_->sums() != nullptr) weighted_->sums()->onPerson(person);
  if (writers_ != nullptr && writers_->csv != nullptr) writers_->csv->onPerson(person);
}

void ExtraOutputs::onCategorization(const CategorizationOutcome& categorization) {
  if (weighted_ != nullptr && weighted_->sums() != nullptr) {
    weighted_->sums()->onCategorization(categorization);
  }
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
    std::string page = writers_->html->page(counts, elapsedSeconds, date, analysisWarnings);
    if (weighted_ != nullptr && weighted_->sums() != nullptr) {
      const RecordWeights& weights = weighted_->weights();
      page = withWeightedResults(
          std::move(page), weighted_->variables(), weighted_->sums()->categorizations(),
          weights.byVariables() ? weights.groupLabels : labels_->groupLabels);
    }
    writeWithCrLf(writers_->htmlFile->stream(), page);
  }
  if (writers_->groups != nullptr && weighted_ != nullptr && weighted_->sums() != nullptr) {
    const RecordWeights& weights = weighted_->weights();
    writeWeightedGroupTests(writers_->groupsFile->stream(), groupsFileName_, weighted_->variables(),
                            weighted_->sums()->categorizations(),
                            weights.byVariables() ? weights.groupLabels : labels_->groupLabels);
  } else if (writers_->groups != nullptr) {
    writers_->groups->write(writers_->groupsFile->stream(), groupsFileName_);
  }
}

std::vector<OutputFile*> ExtraOutputs::files() {
  if (writers_ == nullptr) return {};
  std::vector<OutputFile*> open;
  for (OutputFile* file :
       {writers_->personsFile.get(), writers_->htmlFile.get(), writers_->groupsFile.get()}) {
    if (file != nullptr) open.push_back(file);
  }
  return open;
}
