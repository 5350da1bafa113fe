// The files a run writes: the report file, the listing file and the optional outputs. Each is
// owned by one OutputFile, which creates it, hands out its writers and completes it; a failure
// anywhere is a JobError naming the file. All files of a run take their names together at its
// very end (commitOutputs).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/guarded_files.h"
#include "recordio/layout.h"

class OutputFile {
 public:
  // How the file reaches its name.
  enum class Placement {
    // Written beside it and renamed over it at the end, so that a run that fails or is killed
    // leaves an earlier file of that name as it was and concurrent runs each leave a complete
    // file. The name is resolved once, when the file is created: links are followed then and
    // its folder is held open, so that the file is written and renamed in that folder under
    // that name whatever is done to the links afterwards. A name that is not a plain file (a
    // device, a pipe) is written in place; a name of a descriptor of the process
    // (/dev/stdout, /dev/fd/N) is written as StandardOutput is, to that descriptor.
    RenamedWhenComplete,
    // Held in a temporary file without a name and copied to standard output at the end, so that
    // standard output receives the whole file of a run that succeeded and nothing of one that
    // failed.
    StandardOutput,
  };

  // `role` names the file in messages ("the report file", "file" for the listing file), `name`
  // is the file's name as given.
  OutputFile(std::string role, std::string name, Placement placement);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes a file that was not completed and removes its temporary file.
  ~OutputFile();

  // Creates the file. Throws JobError " ***Error: cannot create <role> <name>" (with the reason
  // where one is known: a folder, a write-protected file, a loop of links), and
  // " ***Error: <role> <name> would replace the <role> <name>" when the name now leads to one
  // of the `guarded` files.
  void create(const GuardedFiles& guarded);

  bool isOpen() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

  // Where lines of the program's layouts go, and the same file as a stream for text that is
  // formed otherwise (the CSV, the web page). Require create().
  recordio::LineSink& sink() { return *sink_; }
  recordio::LineWriter& writer() { return *writer_; }
  std::ostream& stream() { return *stream_; }

  // Flushes what is written and checks that every write succeeded; the file stays open. Throws
  // JobError " ***Error while writing <role> <name>" when a write or the flush failed (a full
  // disk, a file-size limit).
  void finishWriting();

 private:
  friend void commitOutputs(const std::vector<OutputFile*>& files, GuardedFiles& guarded);
  class StreamBuffer;
  enum class Mode { Renamed, InPlace, Held };

  [[noreturn]] void refuse(const std::string& reason) const;
  [[noreturn]] void failWriting();
  [[noreturn]] void refuseReplacing(const GuardedFiles::Entry& file) const;
  int openFolder(const std::string& target);
  int openReplacement(mode_t mode);
  int openInPlace();
  void nameTemporary();
  void removeTemporary();
  void requireHarmlessTarget(const GuardedFiles& guarded) const;

  // The steps of commitOutputs: complete() flushes the file and checks its writes,
  // prepareRename() names it in its folder and closes it (both may fail); takeName() then
  // renames it over its target, and copyHeld() copies a held file to its descriptor.
  void complete();
  void prepareRename();
  void takeName(GuardedFiles& guarded);
  void copyHeld(const GuardedFiles& guarded);

  std::string role_;
  std::string name_;
  Placement placement_;
  Mode mode_ = Mode::Renamed;
  int folder_ = -1;         // the target's folder, held open from create() on
  std::string leaf_;        // the target's name in that folder
  int descriptor_ = -1;     // a held file's descriptor to copy to
  std::string temporary_;   // the temporary file's name in the folder, once it has one
  bool unnamed_ = false;    // written as an unnamed file in the target's folder
  int pendingSlot_ = -1;    // the temporary file's slot for removal on a signal
  struct stat written_ {};  // the complete file, once prepared
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the C stream's buffer, alive as long as the stream
  std::unique_ptr<recordio::FileSink> sink_;
  std::unique_ptr<recordio::LineWriter> writer_;
  std::unique_ptr<StreamBuffer> streamBuffer_;
  std::unique_ptr<std::ostream> stream_;
};

// Gives every open file of `files` its name, together: first each is completed in its
// temporary place, so that a failure of any (a full disk, a file-size limit, a closed
// descriptor) leaves every earlier file of those names as it was; then the renames follow one
// after the other, each after the check that its target is none of the `guarded` files (nor an
// output renamed before it); last the held files are copied to their descriptors. Files not
// open are passed over. Throws JobError naming the file that failed.
void commitOutputs(const std::vector<OutputFile*>& files, GuardedFiles& guarded);
