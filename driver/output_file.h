// The files a run writes: the report file, the listing file and the optional outputs. Each is
// owned by one OutputFile, which creates it, hands out its writers and completes it; a failure
// anywhere is a JobError naming the file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "recordio/layout.h"

class OutputFile {
 public:
  // How the file reaches its name.
  enum class Placement {
    InPlace,              // created (or emptied) under its name at once
    RenamedWhenComplete,  // written beside it and renamed over it by close(), so that a run
                          // that fails or is killed leaves an earlier file of that name as it
                          // was and concurrent runs each leave a complete file; a name that
                          // exists and is not a plain file (a device, a pipe) is written in
                          // place
    StandardOutput,       // held in a temporary file without a name and copied to standard
                          // output by close(), so that standard output receives the whole file
                          // of a run that succeeded and nothing of one that failed
  };

  // `role` names the file in messages ("the report file", "file" for the listing file), `name`
  // is the file's name as given.
  OutputFile(std::string role, std::string name, Placement placement);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes a file that was not completed and removes its temporary file.
  ~OutputFile();

  // Creates the file. Throws JobError " ***Error: cannot create <role> <name>" (with the reason
  // where one is known: a folder, a write-protected file).
  void create();

  bool isOpen() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

  // Where lines of the program's layouts go, and the same file as a stream for text that is
  // formed otherwise (the CSV, the web page). Require create().
  recordio::LineSink& sink() { return *sink_; }
  recordio::LineWriter& writer() { return *writer_; }
  std::ostream& stream() { return *stream_; }

  // Flushes what is written and checks that every write succeeded; the file stays open, and
  // a file to be renamed keeps its temporary place. Throws JobError
  // " ***Error while writing <role> <name>" when a write or the flush failed (a full disk).
  void finishWriting();

  // Finishes writing, closes the file and, when so placed, gives it its name or copies it to
  // standard output. Throws as finishWriting does, and names the temporary file that is kept when
  // the rename fails. Does nothing when not open.
  void close();

 private:
  class StreamBuffer;
  [[noreturn]] void refuse(const std::string& reason) const;
  int openReplacement(const std::string& target, mode_t mode);
  bool nameUnnamedFile();
  [[noreturn]] void failWriting();

  std::string role_;
  std::string name_;
  Placement placement_;
  std::string final_;      // the file the rename replaces
  std::string temporary_;  // a named temporary file; empty when in place or unnamed
  bool unnamed_ = false;   // written as an unnamed file in the target's folder
  int pendingSlot_ = -1;   // the named temporary file's slot for removal on a signal
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the C stream's buffer, alive as long as the stream
  std::unique_ptr<recordio::FileSink> sink_;
  std::unique_ptr<recordio::LineWriter> writer_;
  std::unique_ptr<StreamBuffer> streamBuffer_;
  std::unique_ptr<std::ostream> stream_;
};
