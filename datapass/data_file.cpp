// Reading the data file through one large buffer: each line is found with one search for its
// line end in the bytes already read, and handed out as a view into the buffer (without a
// byte-order mark at the start of the file).
#include "datapass/data_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "setup/job_tables.h"

DataFile::DataFile(size_t keep, size_t bufferSize)
    : keep_(keep),
      // A buffer longer than the kept head means that a line which fills the whole buffer has
      // its line end (and so any CR before it) beyond the head.
      capacity_(std::max(bufferSize, keep + 2)),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {
  head_.reserve(keep_);
}

DataFile::~DataFile() { close(); }

void DataFile::open(const std::string& name) {
  close();
  name_ = name;
  begin_ = end_ = 0;
  atEnd_ = false;
  longLine_ = false;
  dropped_ = 0;
  lineNumber_ = 0;
  std::FILE* file = std::fopen(name_.c_str(), "rb");
  struct stat info {};
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) throw JobError(" ***Error: cannot open file " + name_);
  plain_ = S_ISREG(info.st_mode);
  lineEnd_ = recordio::endsLinesInCrAlone(fileno(file)) ? '\r' : '\n';
  opened_ = info;
  bytesRead_ = 0;
  // The reader has its own buffer; a second one inside the stream would only add a copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  file_ = file;
}

void DataFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool DataFile::refill() {
  const size_t count = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
  if (count == 0) {
    if (std::ferror(file_) != 0) {
      throw JobError(" ***Error while reading the data file " + name_ + " after line " +
                     std::to_string(lineNumber_));
    }
    // A plain file that ends short of the size it had when opened was cut while being read.
    if (plain_ && bytesRead_ < static_cast<std::uint64_t>(opened_.st_size)) throwChanged();
    atEnd_ = true;
    return false;
  }
  // The first read holds the whole mark whenever the file starts with one: the buffer takes
  // more than its three bytes, and only the end of the file stops a read short.
  if (bytesRead_ == 0 && recordio::startsWithByteOrderMark({buffer_.get(), count})) {
    begin_ = recordio::byteOrderMark.size();
  }
  end_ += count;
  bytesRead_ += count;
  return true;
}

void DataFile::throwChanged() const {
  throw JobError(" ***Error: the data file " + name_ + " changed while it was read");
}

void DataFile::requireUnchanged() const {
  if (!plain_) return;
  struct stat now {};
  if (file_ == nullptr || ::fstat(::fileno(file_), &now) != 0) throwChanged();
  // The change time as well: a rewrite that keeps the size and puts the modification time back
  // cannot put it back.
  const bool same = now.st_size == opened_.st_size &&
                    now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
                    now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec &&
                    now.st_ctim.tv_sec == opened_.st_ctim.tv_sec &&
                    now.st_ctim.tv_nsec == opened_.st_ctim.tv_nsec;
  // The name must still lead to the file that was read: not replaced by another file.
  struct stat named {};
  const bool stillNamed = ::stat(name_.c_str(), &named) == 0 && named.st_dev == opened_.st_dev &&
                          named.st_ino == opened_.st_ino;
  if (!same || !stillNamed || bytesRead_ != static_cast<std::uint64_t>(now.st_size)) {
    throwChanged();
  }
}

// `bytes` counts the line with the CR of a CR LF line end, which is why one byte more passes.
void DataFile::refuseLongLine(size_t bytes) const {
  if (bytes <= recordio::maxInputLineLength + 1) return;
  throw JobError(fileLineErrorPrefix(name_, lineNumber_ + 1) + ": the line is longer than " +
                 std::to_string(recordio::maxInputLineLength) + " characters");
}

std::string_view DataFile::deliver(const char* start, size_t length) {
  if (longLine_) refuseLongLine(dropped_ + length);
  ++lineNumber_;
  if (longLine_) {
    longLine_ = false;
    dropped_ = 0;
    return head_;
  }
  if (length > 0 && start[length - 1] == '\r') --length;
  return {start, std::min(length, keep_)};
}

bool DataFile::next(std::string_view& line) {
  if (file_ == nullptr) return false;
  size_t searched = 0;  // bytes of the current line already searched for its end
  while (true) {
    const char* start = buffer_.get() + begin_;
    const size_t available = end_ - begin_;
    const void* found = std::memchr(start + searched, lineEnd_, available - searched);
    if (found != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
      begin_ += length + 1;
      line = deliver(start, length);
      return true;
    }
    searched = available;
    if (atEnd_) {
      if (available == 0 && !longLine_) return false;
      begin_ = end_;  // the last line has no line end
      line = deliver(start, available);
      return true;
    }
    if (longLine_ || available == capacity_) {
      // The line fills the whole buffer: keep its head and drop the rest as it is read.
      if (!longLine_) head_.assign(start, keep_);
      longLine_ = true;
      dropped_ += available;
      refuseLongLine(dropped_);
      begin_ = end_ = 0;
      searched = 0;
    } else if (begin_ > 0) {
      // Move the unfinished line to the front, so that the next read lands right after it.
      std::memmove(buffer_.get(), start, available);
      begin_ = 0;
      end_ = available;
    }
    refill();
  }
}
