// The optional outputs: their files (checked, written under a temporary name, renamed at the
// end) and the writers that fill them from what the data pass and the analysis tell.
#include "driver/extra_outputs.h"

#include <utility>
#include <vector>

#include "driver/output_file.h"
#include "outputs/html_report_writer.h"
#include "outputs/person_csv_writer.h"
#include "outputs/record_details_file.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

constexpr const char* personsDescription = "per-person results file";
constexpr const char* htmlDescription = "HTML report file";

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

std::unique_ptr<OutputFile> renamedWhenComplete(const char* description, const std::string& name) {
  return std::make_unique<OutputFile>(std::string("the ") + description, name,
                                      OutputFile::Placement::RenamedWhenComplete);
}

}  // namespace

class ExtraOutputs::Writers {
 public:
  std::unique_ptr<OutputFile> personsFile;
  std::unique_ptr<OutputFile> htmlFile;
  std::unique_ptr<RecordDetailsFile> details;
  std::unique_ptr<PersonCsvWriter> csv;
  std::unique_ptr<HtmlReportWriter> html;
};

ExtraOutputs::ExtraOutputs(std::string personsFileName, std::string htmlFileName)
    : personsFileName_(std::move(personsFileName)), htmlFileName_(std::move(htmlFileName)) {}

ExtraOutputs::~ExtraOutputs() = default;

void ExtraOutputs::open(const JobSettings& settings, const LabelTable& labels,
                        const BookletTable& booklets) {
  if (!any()) return;
  // "-" is standard output, which no file of the job can be.
  const bool personsToStandardOutput = personsFileName_ == standardOutputName;
  if (!personsFileName_.empty() && !personsToStandardOutput) {
    requireNoClash(personsFileName_, personsDescription, settings);
  }
  if (!htmlFileName_.empty()) requireNoClash(htmlFileName_, htmlDescription, settings);
  if (!personsFileName_.empty() && !personsToStandardOutput && !htmlFileName_.empty() &&
      sameFile(personsFileName_, htmlFileName_)) {
    throw JobError(std::string(" ***Error: the ") + personsDescription + " " + personsFileName_ +
                   " and the " + htmlDescription + " " + htmlFileName_ + " are the same file");
  }

  auto writers = std::make_unique<Writers>();
  if (!personsFileName_.empty()) {
    writers->personsFile =
        personsToStandardOutput
            ? std::make_unique<OutputFile>(std::string("the ") + personsDescription,
                                           personsFileName_, OutputFile::Placement::StandardOutput)
            : renamedWhenComplete(personsDescription, personsFileName_);
    writers->personsFile->create();
    writers->details = std::make_unique<RecordDetailsFile>();
    writers->csv = std::make_unique<PersonCsvWriter>(writers->personsFile->stream(),
                                                     personsFileName_, settings, *writers->details);
    writers->csv->writeHeader();
  }
  if (!htmlFileName_.empty()) {
    writers->htmlFile = renamedWhenComplete(htmlDescription, htmlFileName_);
    writers->htmlFile->create();
    writers->html = std::make_unique<HtmlReportWriter>(settings, labels, booklets);
  }
  writers_ = std::move(writers);
}

RecordDetailsSink* ExtraOutputs::recordDetails() {
  return writers_ != nullptr ? writers_->details.get() : nullptr;
}

void ExtraOutputs::onPerson(const PersonOutcome& person) {
  if (writers_ != nullptr && writers_->csv != nullptr) writers_->csv->onPerson(person);
}

void ExtraOutputs::onCategorization(const CategorizationOutcome& categorization) {
  if (writers_ != nullptr && writers_->html != nullptr) {
    writers_->html->onCategorization(categorization);
  }
}

void ExtraOutputs::finish(const DataPassCounts& counts, float elapsedSeconds,
                          const CalendarTime& date) {
  if (writers_ == nullptr) return;
  if (writers_->html != nullptr) {
    const std::string page = writers_->html->page(counts, elapsedSeconds, date);
    std::ostream& out = writers_->htmlFile->stream();
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    writers_->htmlFile->close();
  }
  if (writers_->personsFile != nullptr) writers_->personsFile->close();
}
