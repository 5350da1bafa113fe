// Reader of the booklet definition file: the declared number of items of every booklet, then
// one line per booklet with its item list, in which ranges (a - b) and a closing semicolon
// may be used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/job_tables.h"

// Outcome of parsing one item list.
enum class ItemListStatus : std::uint8_t {
  WellFormed,
  Malformed,       // a token of more than 10 characters or not a number, a range without a
                   // start, two hyphens in one range, a range that goes downwards
  ItemOutOfRange,  // an item number outside 1 to itemCount
  TooManyItems,    // more items than itemCount
};

struct BookletItemList {
  std::vector<int16> items;  // 0-based, in the order of the line; complete up to the failure
  ItemListStatus status = ItemListStatus::WellFormed;
  std::string badToken;  // the number as written that fell outside 1 to itemCount
};

// Parses one booklet line. Numbers are separated by blanks or commas; "a - b" appends the
// items after the last one listed up to b (so a range may follow another range); a semicolon
// ends the list. Each number is a token of at most 10 characters read as a real and truncated
// towards zero (12.7 is item 12). A range start left open at the end of the line is dropped.
// Room is for itemCount items, each between 1 and itemCount. Never fails on any text.
BookletItemList parseItemList(std::string_view line, int itemCount);

// Returns the booklets of the file named by settings.bookletFileName, with the derived tables
// (booklet maximum scores, items per category). Requires settings from the job definition file and
// items from the item file. Throws JobError on every error: a declared item count outside 0 to
// itemCount, an item list that goes on beyond 255 characters, a malformed line, an item number out
// of range, too many items, a number of items other than declared, a maximum score the score tables
// cannot hold, a category indicator out of range, and a file that cannot be opened, ends early or
// has an unreadable first record.
BookletTable readBookletFile(const JobSettings& settings, const ItemTable& items);
