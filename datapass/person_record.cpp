// Writing and reading the scratch person records, and the life of the scratch file.
//
// A record is assembled in (or taken apart from) one reused byte buffer, so that a write is one
// stdio call and neither direction allocates once the buffer has reached the largest record.
// Reading takes the file in blocks of its own, from which each record is copied.
#include "datapass/person_record.h"

#include <algorithm>
#include <cstring>

#include "recordio/job_error.h"

namespace {

constexpr size_t streamBufferSize = size_t{1} << 20;

const char* const createError = " ***Error: cannot create the scratch file of person records";
const char* const writeError = " ***Error while writing the scratch file of person records";
const char* const readError =
    " ***Error while reading the scratch file of person records: read failure";
const char* const endError =
    " ***Error while reading the scratch file of person records: unexpected end of file";
const char* const damageError =
    " ***Error while reading the scratch file of person records: damaged record";
const char* const closedError = " ***Error: the scratch file of person records is closed";

// Bytes of a record up to and including its excluded count.
size_t headerSize(int16 modelCode, size_t categoryCount) {
  return 2 * sizeof(int16) + (modelCode != 1 ? sizeof(double) : 0) + categoryCount * sizeof(int16) +
         sizeof(int16);
}

// A record is written without the stream's lock: only the thread that owns the scratch file
// writes it, a million times in a pass.
size_t writeBytes(const unsigned char* bytes, size_t count, std::FILE* file) {
#if defined(__GLIBC__)
  return fwrite_unlocked(bytes, 1, count, file);
#else
  return std::fwrite(bytes, 1, count, file);
#endif
}

template <class T>
unsigned char* put(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
  return at + sizeof value;
}

template <class T>
const unsigned char* take(const unsigned char* at, T& value) {
  std::memcpy(&value, at, sizeof value);
  return at + sizeof value;
}

}  // namespace

void PersonRecord::resize(int totalCategoryCount, int maxBookletLength) {
  categoryScores.assign(static_cast<size_t>(std::max(totalCategoryCount, 0)) + 1, 0);
  excludedItems.assign(static_cast<size_t>(std::max(maxBookletLength, 0)) + 1, 0);
  itemScores.assign(static_cast<size_t>(std::max(maxBookletLength, 0)) + 1, 0);
  excludedCount = 0;
  itemCount = 0;
}

void ScratchFile::keepItemScores(int16 largestItemScore) {
  if (bytePosition() != 0) throw JobError(writeError);  // records of both forms in one file
  itemScoreBytes_ = largestItemScore <= 255 ? 1 : 2;
}

// The stream buffer is zeroed, and so touched, at once: the memory of a run is then the same
// whether it writes a few records or millions.
ScratchFile::ScratchFile() : streamBuffer_(std::make_unique<char[]>(streamBufferSize)) {
  // tmpfile() gives a file without a name in the file system, so nothing is left behind even
  // when the process is killed.
  file_.reset(std::tmpfile());
  if (!file_) throw JobError(createError);
  std::setvbuf(file_.get(), streamBuffer_.get(), _IOFBF, streamBufferSize);
}

ScratchFile::~ScratchFile() = default;

std::FILE* ScratchFile::stream() const {
  if (!file_) throw JobError(closedError);
  return file_.get();
}

void ScratchFile::writePersonRecord(const PersonRecord& record, int16 modelCode) {
  std::FILE* file = stream();
  dropReadBlock();
  const size_t categoryCount = record.categoryScores.empty() ? 0 : record.categoryScores.size() - 1;
  const size_t excludedCount = static_cast<size_t>(std::max<int16>(record.excludedCount, 0));
  if (record.excludedCount < 0 ||
      (excludedCount > 0 && excludedCount >= record.excludedItems.size())) {
    throw JobError(writeError);  // the record does not hold what it claims
  }

  const size_t itemCount =
      itemScoreBytes_ > 0 ? static_cast<size_t>(std::max<int16>(record.itemCount, 0)) : 0;
  if (record.itemCount < 0 || (itemCount > 0 && itemCount >= record.itemScores.size())) {
    throw JobError(writeError);
  }
  const size_t byteCount = headerSize(modelCode, categoryCount) + excludedCount * sizeof(int16) +
                           (itemScoreBytes_ > 0 ? sizeof(int16) : 0) +
                           itemCount * static_cast<size_t>(itemScoreBytes_);
  bytes_.resize(byteCount);
  unsigned char* at = bytes_.data();
  at = put(at, record.booklet);
  at = put(at, record.group);
  if (modelCode != 1) at = put(at, record.warmEstimate);
  for (size_t k = 1; k <= categoryCount; ++k) at = put(at, record.categoryScores[k]);
  at = put(at, record.excludedCount);
  for (size_t i = 1; i <= excludedCount; ++i) at = put(at, record.excludedItems[i]);
  if (itemScoreBytes_ > 0) at = put(at, static_cast<int16>(itemCount));
  for (size_t i = 1; i <= itemCount; ++i) {
    const int16 score = record.itemScores[i];
    if (itemScoreBytes_ == 1) {
      if (score < 0 || score > 255) throw JobError(writeError);
      at = put(at, static_cast<unsigned char>(score));
    } else {
      at = put(at, score);
    }
  }

  if (writeBytes(bytes_.data(), byteCount, file) != byteCount) throw JobError(writeError);
}

void ScratchFile::refill() {
  std::FILE* file = stream();
  if (readBlock_.empty()) readBlock_.resize(streamBufferSize);
  readAt_ = 0;
  reading_ = true;
  readEnd_ = std::fread(readBlock_.data(), 1, readBlock_.size(), file);
  if (readEnd_ == 0) throw JobError(std::ferror(file) ? readError : endError);
}

void ScratchFile::dropReadBlock() {
  if (!reading_) return;
  // The stream stands after the block; a write goes where the reader stands. (A stream that
  // was read from also needs a seek before it is written to.)
  const long unread = static_cast<long>(readEnd_ - readAt_);
  readAt_ = readEnd_ = 0;
  reading_ = false;
  if (std::fseek(stream(), -unread, SEEK_CUR) != 0) throw JobError(readError);
}

void ScratchFile::readExactly(unsigned char* target, size_t byteCount) {
  while (byteCount > 0) {
    if (readAt_ == readEnd_) refill();
    const size_t taken = std::min(byteCount, readEnd_ - readAt_);
    std::memcpy(target, readBlock_.data() + readAt_, taken);
    readAt_ += taken;
    target += taken;
    byteCount -= taken;
  }
}

// Bytes that lie whole in the block held are read where they lie; those that the block ends
// inside are first put together.
const unsigned char* ScratchFile::nextBytes(size_t byteCount) {
  if (readEnd_ - readAt_ >= byteCount) {
    const unsigned char* at = readBlock_.data() + readAt_;
    readAt_ += byteCount;
    return at;
  }
  if (bytes_.size() < byteCount) bytes_.resize(byteCount);
  readExactly(bytes_.data(), byteCount);
  return bytes_.data();
}

void ScratchFile::readPersonRecord(PersonRecord& record, int16 modelCode,
                                   int16 totalCategoryCount) {
  const size_t categoryCount = static_cast<size_t>(std::max<int16>(totalCategoryCount, 0));
  if (record.categoryScores.size() != categoryCount + 1) {
    record.categoryScores.assign(categoryCount + 1, 0);
  }

  const unsigned char* at = nextBytes(headerSize(modelCode, categoryCount));
  at = take(at, record.booklet);
  at = take(at, record.group);
  if (modelCode != 1) at = take(at, record.warmEstimate);
  for (size_t k = 1; k <= categoryCount; ++k) at = take(at, record.categoryScores[k]);
  int16 excludedCount = 0;
  take(at, excludedCount);
  if (excludedCount < 0) throw JobError(damageError);
  record.excludedCount = excludedCount;

  const size_t count = static_cast<size_t>(excludedCount);
  if (record.excludedItems.size() < count + 1) record.excludedItems.resize(count + 1);
  at = nextBytes(count * sizeof(int16));
  record.excludedItems[0] = 0;
  for (size_t i = 1; i <= count; ++i) at = take(at, record.excludedItems[i]);
  std::fill(record.excludedItems.begin() + static_cast<std::ptrdiff_t>(count) + 1,
            record.excludedItems.end(), int16{0});

  record.itemCount = 0;
  if (itemScoreBytes_ == 0) return;
  int16 itemCount = 0;
  take(nextBytes(sizeof(int16)), itemCount);
  if (itemCount < 0) throw JobError(damageError);
  const size_t items = static_cast<size_t>(itemCount);
  if (record.itemScores.size() < items + 1) record.itemScores.resize(items + 1);
  at = nextBytes(items * static_cast<size_t>(itemScoreBytes_));
  record.itemScores[0] = 0;
  for (size_t i = 1; i <= items; ++i) {
    if (itemScoreBytes_ == 1) {
      unsigned char score = 0;
      at = take(at, score);
      record.itemScores[i] = score;
    } else {
      at = take(at, record.itemScores[i]);
    }
  }
  record.itemCount = itemCount;
}

void ScratchFile::rewind() {
  std::FILE* file = stream();
  // rewind() would drop a failure of the pending writes silently: flush them first.
  if (std::fflush(file) != 0) throw JobError(writeError);
  std::rewind(file);
  readAt_ = readEnd_ = 0;
  reading_ = false;
}

int64 ScratchFile::bytePosition() const {
  return static_cast<int64>(std::ftell(stream())) - static_cast<int64>(readEnd_ - readAt_);
}

void ScratchFile::close() {
  file_.reset();
  readAt_ = readEnd_ = 0;
  reading_ = false;
}
