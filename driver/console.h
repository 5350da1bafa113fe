// The console of a run: the prompt for the job definition file name and its answer on standard
// input, the message lines on standard output (on standard error when standard output carries
// the per-person results) and the status line on standard error. Every console line ends with
// CR LF like every other line the program writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recordio/layout.h"

class Console {
 public:
  // Where the message lines go.
  enum class Messages { onStandardOutput, onStandardError };
  explicit Console(Messages messages = Messages::onStandardOutput) : messages_(messages) {}

  // The prompt for the job definition file name, with no line end; flushed so that it shows
  // before the answer is read.
  void prompt();

  // Lines on standard output, or standard error when so constructed (messages).
  void message(const std::vector<std::string>& lines);

  // The status line on standard error, after everything written to standard output.
  void status(std::string_view text);

 private:
  recordio::FileSink outSink_{stdout};
  recordio::FileSink errSink_{stderr};
  recordio::LineWriter out_{outSink_};
  recordio::LineWriter err_{errSink_};
  Messages messages_;
};

// One whole line from standard input, without its line end (and a CR before it). Only what a
// name can hold is kept: beyond it the line may go on with blanks, and anything else ends the
// run, so that an endless input (a device) is not read for ever. Throws JobError at the end of
// standard input and for a name longer than 255 characters.
std::string readJobFileNameAnswer();

// The job definition file name as given (an argument or an answer) without trailing blanks.
// Throws JobError for a name longer than 255 characters: cut, it could name another file.
std::string checkedJobFileName(std::string_view name);
