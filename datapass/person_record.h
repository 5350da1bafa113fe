// The scratch person records: what the data pass keeps of every usable data record, and the
// anonymous temporary file that carries them to the analysis.
//
// A record is stored in the machine's native binary form with nothing between fields or
// records: booklet, group (16-bit), the Warm estimate (a double, only when the model code is not
// 1), the category scores (16-bit each), the excluded count and that many excluded item numbers
// (16-bit each). When the run keeps the items' scores (ScratchFile::keepItemScores: the outputs
// that show the items' deviations ask for them) the record goes on with the count of its
// booklet's items (16-bit) and every item's response category in booklet order, one byte each
// when no item has more than 255 response categories above zero, else 16 bits each. The same
// run writes and reads the file with the same settings.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "recordio/fixed_width.h"

struct PersonRecord {
  int16 booklet = 0;
  int16 group = 0;
  double warmEstimate = 0;            // stored only when the model code is not 1
  std::vector<int16> categoryScores;  // [1..T]: category k of categorization j at
                                      // categoryOffset[j] + k; size T + 1
  int16 excludedCount = 0;            // items whose response was an exclusion code
  std::vector<int16> excludedItems;   // [1..excludedCount] in booklet order; capacity [1..L]
  // Only where the run keeps them: the response category x of every item of the booklet, in
  // booklet order, 0 for an excluded or out-of-range response. itemCount 0 otherwise.
  int16 itemCount = 0;
  std::vector<int16> itemScores;  // [1..itemCount]; capacity [1..L]

  // Sizes the lists for `totalCategoryCount` categories and up to `maxBookletLength` excluded
  // items and item scores, all entries 0. After this, writing and reading allocate nothing.
  void resize(int totalCategoryCount, int maxBookletLength);
};

// An anonymous temporary binary file of person records. The operating system removes it when it
// is closed or when the process ends, however it ends. Every failure throws JobError with one
// console line beginning " ***Error" that names the scratch file.
class ScratchFile {
 public:
  // Creates the empty file.
  ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // Makes every record written and read from now on carry its items' scores, of at most
  // `largestItemScore` each (one byte each up to 255, else 16 bits). Called before the first
  // record, for writing and reading alike; throws JobError after it.
  void keepItemScores(int16 largestItemScore);
  // Bytes of each item score kept: 0 when the records carry none.
  int itemScoreBytes() const { return itemScoreBytes_; }

  // Appends `record` as one write. Its categoryScores must hold entries 1..T (size T + 1) and
  // its excludedItems at least excludedCount entries after entry 0 (when the items' scores are
  // kept, its itemScores itemCount entries after entry 0); a record that claims more than it
  // holds, or an item score beyond the width kept, is refused before anything is written.
  void writePersonRecord(const PersonRecord& record, int16 modelCode);

  // Reads the next record into `record`, which should have been sized (see PersonRecord::resize)
  // so that no allocation happens. Entries of excludedItems beyond excludedCount are set to 0;
  // under model 1 warmEstimate is left as it was.
  // Throws when the file ends before the record is complete or the record is damaged.
  void readPersonRecord(PersonRecord& record, int16 modelCode, int16 totalCategoryCount);

  // Positions the file at its first record; pending writes are flushed first.
  void rewind();

  // Byte position of the next read or write (after the writes: the file's size).
  int64 bytePosition() const;

  // Closes and thereby deletes the file. Any later use throws JobError.
  void close();

 private:
  std::FILE* stream() const;  // the open file; throws once it is closed
  void readExactly(unsigned char* target, size_t byteCount);
  // The next byteCount bytes of the file, valid until the next read; they are taken.
  const unsigned char* nextBytes(size_t byteCount);

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Reading goes through a block of the file held here, so that a record costs a copy and not
  // a stdio call per field group; the bytes from readAt_ to readEnd_ are read from the file but
  // not yet taken.
  void refill();
  void dropReadBlock();  // positions the file where the reader stands and empties the block

  std::unique_ptr<char[]> streamBuffer_;  // declared first: it must outlive the stream
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<unsigned char> bytes_;  // one record, assembled or taken apart
  std::vector<unsigned char> readBlock_;
  size_t readAt_ = 0;
  size_t readEnd_ = 0;
  bool reading_ = false;  // the stream was read from since the last seek
  int itemScoreBytes_ = 0;
};
