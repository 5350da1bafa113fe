// The held rows: each as its length (4 bytes, the top bit saying whether it has a q-value), the
// place of its q-value (4 bytes, only with one) and its text, written over the last
// categorization's rows, which are written out by then.
#include "outputs/held_rows_file.h"

#include <cstdint>
#include <new>
#include <utility>

#include "outputs/person_csv_writer.h"
#include "recordio/job_error.h"

namespace {

constexpr size_t streamBufferSize = size_t{1} << 18;
// The top bit of the stored length is the q-value mark, which leaves 31 bits for the length
// itself.
constexpr std::uint32_t withQBit = std::uint32_t{1} << 31;

}  // namespace

HeldRowsFile::HeldRowsFile(std::string fileName) : fileName_(std::move(fileName)) {}

HeldRowsFile::~HeldRowsFile() = default;

void HeldRowsFile::hold(std::string_view text) { put(text, false, 0); }

// p_ grows in the order of the rows that have a q-value. writeTo hands out q in that same order,
// so q must hold one value per p held, unsorted.
void HeldRowsFile::hold(std::string_view text, size_t qAt, double p) {
  try {
    p_.push_back(p);
  } catch (const std::bad_alloc&) {
    throw JobError(" ***Error: not enough memory to hold the p-values of a categorization for " +
                   fileName_);
  }
  put(text, true, qAt);
}

// The scratch file is opened with the first row, so a run that holds none creates no file.
void HeldRowsFile::put(std::string_view text, bool withQ, size_t qAt) {
  const std::string writeError =
      " ***Error while writing the scratch file of the per-person results " + fileName_;
  if (!file_) {
    streamBuffer_ = std::make_unique_for_overwrite<char[]>(streamBufferSize);
    file_.reset(std::tmpfile());
    if (!file_) {
      throw JobError(" ***Error: cannot create the scratch file of the per-person results " +
                     fileName_);
    }
    // setvbuf has to come before any other operation on the stream, and the buffer must live until
    // the stream is closed.
    std::setvbuf(file_.get(), streamBuffer_.get(), _IOFBF, streamBufferSize);
  }
  // qAt may equal the text's length, which puts the q-value at the end.
  if (text.size() >= withQBit || qAt > text.size()) throw JobError(writeError);
  // A text of 100 bytes with a q-value is stored as 0x80000064, without one as 0x00000064.
  const std::uint32_t length = static_cast<std::uint32_t>(text.size()) | (withQ ? withQBit : 0);
  const std::uint32_t place = static_cast<std::uint32_t>(qAt);
  if (std::fwrite(&length, sizeof length, 1, file_.get()) != 1 ||
      (withQ && std::fwrite(&place, sizeof place, 1, file_.get()) != 1) ||
      std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) {
    throw JobError(writeError);
  }
  ++rows_;
}

void HeldRowsFile::writeTo(std::ostream& out, std::span<const double> q) {
  if (rows_ == 0) return;
  const std::string readError =
      " ***Error while reading the scratch file of the per-person results " + fileName_;
  // C requires a flush or repositioning between writing and reading a stream. Flushing explicitly
  // also reports a failed write of rows still in the buffer.
  if (std::fflush(file_.get()) != 0) {
    throw JobError(" ***Error while writing the scratch file of the per-person results " +
                   fileName_);
  }
  std::rewind(file_.get());
  size_t nextQ = 0;
  // The count ends the loop, not the end of the file: a longer earlier categorization can leave
  // old rows behind the current ones.
  for (long long r = 0; r < rows_; ++r) {
    std::uint32_t length = 0;
    if (std::fread(&length, sizeof length, 1, file_.get()) != 1) throw JobError(readError);
    const bool withQ = (length & withQBit) != 0;
    std::uint32_t place = 0;
    if (withQ && std::fread(&place, sizeof place, 1, file_.get()) != 1) throw JobError(readError);
    row_.resize(length & ~withQBit);
    if (std::fread(row_.data(), 1, row_.size(), file_.get()) != row_.size() ||
        place > row_.size()) {
      throw JobError(readError);
    }
    if (withQ) {
      // Running out of q-values is an error, while surplus ones are ignored.
      if (nextQ >= q.size()) throw JobError(readError);
      value_.clear();
      appendCsvNumber(value_, q[nextQ++]);
      // With the text "a,,b", place 2 and q 0.05 the row becomes "a,0.05,b".
      row_.insert(place, value_);
    }
    row_.append("\r\n");
    out.write(row_.data(), static_cast<std::streamsize>(row_.size()));
  }
  // The next categorization writes over these rows from the start.
  std::rewind(file_.get());
  // The file stays open for reuse; count and p-values restart together, so the next q-values match
  // the next rows.
  rows_ = 0;
  p_.clear();
}
