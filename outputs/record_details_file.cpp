// The record details file: fixed-size binary entries, one per valid record, in data-file order.
#include "outputs/record_details_file.h"

#include <cstring>

#include "recordio/job_error.h"

namespace {

// This is 256 KiB, so that the many small entries reach the file in large blocks.
constexpr size_t streamBufferSize = size_t{1} << 18;

// One entry: line number, the leading columns, status, whether estimated, standard error.
constexpr size_t entrySize =
    sizeof(int32) + leadingColumnCount + sizeof(int16) + 1 + sizeof(double);

const char* const createError = " ***Error: cannot create the scratch file of record details";
const char* const writeError = " ***Error while writing the scratch file of record details";
const char* const readError =
    " ***Error while reading the scratch file of record details: it ends too early";

}  // namespace

RecordDetailsFile::RecordDetailsFile()
    : streamBuffer_(std::make_unique_for_overwrite<char[]>(streamBufferSize)) {
  file_.reset(std::tmpfile());
  if (!file_) throw JobError(createError);
  // The buffer must be set before the first read or write on the stream, which goes on using it
  // until it is closed.
  std::setvbuf(file_.get(), streamBuffer_.get(), _IOFBF, streamBufferSize);
}

RecordDetailsFile::~RecordDetailsFile() = default;

// The fields are packed one by one, without the padding of the struct, in the order that read()
// expects. Both must change together, along with entrySize.
void RecordDetailsFile::add(const RecordDetails& details) {
  unsigned char bytes[entrySize];
  unsigned char* at = bytes;
  std::memcpy(at, &details.lineNumber, sizeof details.lineNumber);
  at += sizeof details.lineNumber;
  std::memcpy(at, details.leadingColumns.data(), leadingColumnCount);
  at += leadingColumnCount;
  std::memcpy(at, &details.status, sizeof details.status);
  at += sizeof details.status;
  *at++ = details.estimated ? 1 : 0;
  std::memcpy(at, &details.standardError, sizeof details.standardError);
  // The count rises only after a complete write. Because the stream is buffered, a full disk may
  // show up only at a later write or at the flush in rewind().
  if (std::fwrite(bytes, 1, entrySize, file_.get()) != entrySize) throw JobError(writeError);
  ++count_;
}

void RecordDetailsFile::rewind() {
  // The flush is checked here because std::rewind returns no result.
  if (std::fflush(file_.get()) != 0) throw JobError(writeError);
  std::rewind(file_.get());
}

// Running out of entries is an error, not an end signal, so the caller must know how many to read.
// On failure `details` is left unchanged.
void RecordDetailsFile::read(RecordDetails& details) {
  unsigned char bytes[entrySize];
  if (std::fread(bytes, 1, entrySize, file_.get()) != entrySize) throw JobError(readError);
  const unsigned char* at = bytes;
  std::memcpy(&details.lineNumber, at, sizeof details.lineNumber);
  at += sizeof details.lineNumber;
  std::memcpy(details.leadingColumns.data(), at, leadingColumnCount);
  at += leadingColumnCount;
  std::memcpy(&details.status, at, sizeof details.status);
  at += sizeof details.status;
  details.estimated = *at++ != 0;
  std::memcpy(&details.standardError, at, sizeof details.standardError);
}
