// The layout of a data record: the layout text built from the six numbers of the job
// definition file, and the trial write that proves a layout usable and fixes how many
// characters of each data line are read.
#pragma once

#include <array>
#include <string>

#include "recordio/layout.h"
#include "setup/job_tables.h"

// Returns the layout text for the six numbers (booklet column and width, group column and
// width, first response column and width of each response), blank padded to fileNameLength:
// "(T" c1 ",I" w1 ",T" c2 ",I" w2 ",T" c3 "," n "I" w3 ")", every number in its shortest form,
// with n = responseFieldCount response fields. For example 1 3 4 2 6 1 with 40 fields gives
// (T1,I3,T4,I2,T6,40I1). Nothing is checked here: the trial rejects unusable numbers.
std::string buildRecordFormat(const std::array<int16, 6>& numbers, int responseFieldCount);

// The number of response fields of a data record: every item of the job when records hold all
// items (record layout code other than 0), else the longest booklet's declared item count.
int16 responseFieldCount(const JobSettings& settings, const BookletTable& booklets);

// The layout text of a data record: line 10 of the job definition file when it gives a format,
// else the text built from its six numbers for `responseFieldCount` fields.
std::string recordLayoutText(const JobSettings& settings, int responseFieldCount);

// A layout that has passed its trial: what the data pass needs to read every data record.
struct RecordLayout {
  std::string text;              // the layout text, trailing blanks removed
  int16 responseFieldCount = 0;  // response fields after the booklet and group numbers
  recordio::Layout layout;       // the parsed layout, for decoding every data record
  int16 recordLength = 0;        // position of the last character the trial wrote
};

// Tries the layout text once: writes the value 1 for the booklet number, the group number and
// each of the responseFieldCount response fields into a single line of at most maxRecordLength
// characters. Returns the parsed layout and the record length. Throws JobError
// " ***Error in format specification", with a second line that says what is wrong, when the
// text is not a layout, a value does not suit its item, the output needs a second line, it is
// longer than maxRecordLength, or the line written cannot be decoded with the layout (an I0
// field, for one).
RecordLayout tryRecordLayout(const std::string& recordFormat, int responseFieldCount);

// Requires the six layout numbers of line 10 to be 1 or more: columns and widths, of which
// any below 1 fails the trial of the layout they build. Throws the trial's JobError, whose
// second line names the number, so that the message speaks of the numbers the user wrote
// rather than of the format built from them.
void requireUsableLayoutNumbers(const std::array<int16, 6>& numbers);
