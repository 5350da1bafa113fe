// An anonymous temporary file of record details (line number, first columns, how the Warm
// estimate ended), written once by the data pass and read back, in step with the person
// records, once per categorization by the per-person results.
#pragma once

#include <cstdio>
#include <memory>

#include "datapass/record_details.h"
#include "recordio/fixed_width.h"

class RecordDetailsFile : public RecordDetailsSink {
 public:
  // Creates the empty file. Throws JobError when it cannot.
  RecordDetailsFile();
  RecordDetailsFile(const RecordDetailsFile&) = delete;
  RecordDetailsFile& operator=(const RecordDetailsFile&) = delete;
  ~RecordDetailsFile() override;

  // Appends one record's details. Throws JobError when the write fails.
  void add(const RecordDetails& details) override;

  // Number of details added.
  int32 count() const { return count_; }

  // Positions the file at the first details, for reading; pending writes are flushed first.
  void rewind();

  // Reads the next details. Throws JobError when the file holds no more or cannot be read.
  void read(RecordDetails& details);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<char[]> streamBuffer_;  // declared first: it must outlive the stream
  std::unique_ptr<std::FILE, FileCloser> file_;
  int32 count_ = 0;
};
