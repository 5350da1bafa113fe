// What is wrong with a data record layout that fails: the second line of
// " ***Error in format specification", so that the user learns which part of line 10 to
// correct. Each function returns that line (starting with four blanks).
#pragma once

#include <array>
#include <string>

#include "recordio/layout.h"
#include "setup/job_tables.h"

// A layout text that is no format: where and why.
std::string layoutTextFault(const recordio::LayoutError& error);

// A layout whose trial failed, for the booklet number, the group number and
// `responseFieldCount` responses: a field that is not an integer, too few fields, a second
// line, a run-time repeat count, a record too long, a field without width (I0) or fields that
// overlap. `wrote`: the trial line was written, and then could not be read back.
std::string layoutTrialFault(const recordio::Layout& layout, int responseFieldCount, bool wrote);

// The first of six layout numbers below 1 (each is a column or a width), or an empty text when
// every one is 1 or more.
std::string layoutNumbersFault(const std::array<int16, 6>& numbers);

// A line 10 that holds no "(" and so must be six numbers, but holds the letter I or i (an
// empty text for any other line).
std::string layoutLineFault(const std::string& line);
