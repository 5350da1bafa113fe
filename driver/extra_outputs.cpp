// The optional outputs: their files (checked, written under a temporary name, renamed at the
// end) and the writers that fill them from what the data pass and the analysis tell.
#include "driver/extra_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "outputs/html_report_writer.h"
#include "outputs/person_csv_writer.h"
#include "outputs/record_details_file.h"
#include "recordio/job_error.h"
#include "setup/file_checks.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* personsDescription = "per-person results file";
constexpr const char* htmlDescription = "HTML report file";
constexpr size_t streamBufferSize = size_t{1} << 20;

// A file written under a temporary name beside its final name and renamed when complete; a
// name that exists and is not a plain file (a device, a pipe) is written directly.
class PendingFile {
 public:
  PendingFile(std::string name, std::string description)
      : name_(std::move(name)), description_(std::move(description)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (done_) return;
    stream_.close();
    if (!temporary_.empty()) std::remove(temporary_.c_str());
  }

  // Creates the file under its temporary name. Throws JobError when it cannot.
  void create() {
    std::error_code error;
    std::string target = name_;
    // Through a link: the file the link names is replaced, the link stays.
    if (fs::is_symlink(fs::symlink_status(target, error))) {
      const fs::path resolved = fs::weakly_canonical(target, error);
      if (!error) target = resolved.string();
    }
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) refuse(": it is a folder");
    buffer_ = std::make_unique_for_overwrite<char[]>(streamBufferSize);
    stream_.rdbuf()->pubsetbuf(buffer_.get(), streamBufferSize);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      stream_.open(target, std::ios::binary | std::ios::out);
      if (!stream_) refuse("");
      done_ = true;  // nothing to rename or remove
      return;
    }
    mode_t mode = 0;
    struct stat existing {};
    if (fs::exists(status)) {
      if (::access(target.c_str(), W_OK) != 0) refuse(": it is write-protected");
      if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    std::string pattern = target + ".XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) refuse("");
    temporary_ = pattern;
    final_ = target;
    ::fchmod(descriptor, mode);
    ::close(descriptor);
    stream_.open(temporary_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!stream_) refuse("");
  }

  std::ostream& stream() { return stream_; }

  // Completes the file and gives it its name. Throws JobError when a write failed or the name
  // cannot be given; the written file is then kept under its temporary name.
  void commit() {
    stream_.flush();
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (!written || stream_.fail()) {
      throw JobError(" ***Error while writing the " + description_ + " " + name_);
    }
    if (temporary_.empty()) return;
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
      done_ = true;  // keep what was written
      throw JobError(" ***Error: cannot give the " + description_ + " its name " + name_ +
                     "; it is left as " + temporary_);
    }
    done_ = true;
  }

 private:
  [[noreturn]] void refuse(const std::string& reason) const {
    throw JobError(" ***Error: cannot create the " + description_ + " " + name_ + reason);
  }

  std::string name_;
  std::string description_;
  std::string final_;
  std::string temporary_;  // empty when written directly
  std::unique_ptr<char[]> buffer_;
  std::ofstream stream_;
  bool done_ = false;
};

// Throws when `output` is one of the files the job reads or the run writes besides it.
void requireNoClash(const std::string& output, const char* description,
                    const JobSettings& settings) {
  std::vector<std::pair<const char*, std::string>> files = {
      {"job definition file", trimmed(settings.jobFileName)},
      {"label file", trimmed(settings.labelFileName)},
      {"item and category file", trimmed(settings.itemFileName)},
      {"booklet definition file", trimmed(settings.bookletFileName)},
      {"data file", trimmed(settings.dataFileName)},
      {"report file", trimmed(settings.reportFileName)},
  };
  if (settings.recordLayoutCode == -1) files.push_back({"listing file", listingFileName});
  for (const auto& [role, name] : files) {
    if (sameFile(output, name)) {
      throw JobError(std::string(" ***Error: the ") + description + " " + output +
                     " would replace the " + role + " " + name);
    }
  }
}

}  // namespace

class ExtraOutputs::Writers {
 public:
  std::unique_ptr<PendingFile> personsFile;
  std::unique_ptr<PendingFile> htmlFile;
  std::unique_ptr<RecordDetailsFile> details;
  std::unique_ptr<PersonCsvWriter> csv;
  std::unique_ptr<HtmlReportWriter> html;
};

ExtraOutputs::ExtraOutputs(std::string personsFileName, std::string htmlFileName)
    : personsFileName_(std::move(personsFileName)), htmlFileName_(std::move(htmlFileName)) {}

ExtraOutputs::~ExtraOutputs() = default;

void ExtraOutputs::open(const JobSettings& settings, const LabelTable& labels) {
  if (!any()) return;
  if (!personsFileName_.empty()) requireNoClash(personsFileName_, personsDescription, settings);
  if (!htmlFileName_.empty()) requireNoClash(htmlFileName_, htmlDescription, settings);
  if (!personsFileName_.empty() && !htmlFileName_.empty() &&
      sameFile(personsFileName_, htmlFileName_)) {
    throw JobError(std::string(" ***Error: the ") + personsDescription + " " + personsFileName_ +
                   " and the " + htmlDescription + " " + htmlFileName_ + " are the same file");
  }

  auto writers = std::make_unique<Writers>();
  if (!personsFileName_.empty()) {
    writers->personsFile = std::make_unique<PendingFile>(personsFileName_, personsDescription);
    writers->personsFile->create();
    writers->details = std::make_unique<RecordDetailsFile>();
    writers->csv = std::make_unique<PersonCsvWriter>(writers->personsFile->stream(),
                                                     personsFileName_, settings, *writers->details);
    writers->csv->writeHeader();
  }
  if (!htmlFileName_.empty()) {
    writers->htmlFile = std::make_unique<PendingFile>(htmlFileName_, htmlDescription);
    writers->htmlFile->create();
    writers->html = std::make_unique<HtmlReportWriter>(settings, labels);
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
    writers_->htmlFile->commit();
  }
  if (writers_->personsFile != nullptr) writers_->personsFile->commit();
}
