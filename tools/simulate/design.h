// The test design of a simulated job: a rotated block design of items and booklets, and the
// categories of every item in every categorization.
#pragma once

#include <vector>

#include "tools/simulate/options.h"

namespace simulate {

// Items are numbered 1..itemCount and come in blocks of consecutive numbers; booklet b
// (0-based here) holds the blocks b, b+1, ..., b+k-1, counted cyclically, so consecutive
// booklets share k-1 blocks and every block appears in k booklets.
struct Design {
  int itemCount = 0;
  std::vector<int> blockFirst;                  // [block] first item number of the block
  std::vector<int> blockSize;                   // [block] number of items of the block
  std::vector<std::vector<int>> bookletBlocks;  // [booklet] its blocks, in booklet order
  std::vector<std::vector<int>> bookletItems;   // [booklet] its item numbers, in order
  int maxBookletLength = 0;

  std::vector<int> categoryCounts;           // [categorization] its number of categories
  std::vector<std::vector<int>> categoryOf;  // [item - 1][categorization] 0 = outside
};

// The numbers of categories of the categorizations, in order (2, 3, 4 and again 2).
std::vector<int> categoryCountsFor(int categorizations);

// Returns the design for the options. Every block holds at least one item of every category
// of every categorization, so every booklet does too. Items of the later categorizations are
// left outside them (category 0) now and then; the first categorization holds every item.
// Throws OptionError when the blocks would be too small to hold every category or the item
// count leaves the 16-bit range.
Design buildDesign(const Options& options);

}  // namespace simulate
