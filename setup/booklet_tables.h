// Tables derived from the booklets once the booklet lines have been read: each booklet's
// maximum score, the largest of them, and the number of each booklet's items in each category
// of every categorization, with the check of the items' category indicators on the way.
#pragma once

#include "setup/job_tables.h"

// Sets bookletMaxScore (the sum of maxScore over each booklet's listed items whose in-use value
// is nonzero) and largestBookletScore (the largest of them, at least 0). Requires the booklet
// lists (declaredItemCount, bookletItems) and items from the item file. Throws JobError naming
// the booklet when its score, weighted by the discrimination indices, exceeds
// maxScoreTableScore, or when the unweighted sum exceeds the 16-bit range.
void computeBookletMaxScores(const ItemTable& items, BookletTable& booklets);

// Counts, over all items 1 to itemCount, the items whose indicator in `categorization` is k,
// for k = 0 to categoryCount of it, into row 0 of itemsPerCategory. Throws JobError
// " ***Error: category indicator(s) out of range in categorization j" when the counts add up
// to less than itemCount, with a second line that names the first such item, its indicator and
// how many more there are. Requires itemsPerCategoryTable sized (see countItemsPerCategory).
void checkCategoryIndicators(const JobSettings& settings, const ItemTable& items,
                             int categorization, BookletTable& booklets);

// Sizes itemsPerCategory for booklets 0 to bookletCount, categories 0 to maxCategoryCount and
// every categorization, and fills it: for each categorization in order, row 0 with the check
// above, then one count per listed item of every booklet. Throws on the first categorization
// whose indicators fail the check.
void countItemsPerCategory(const JobSettings& settings, const ItemTable& items,
                           BookletTable& booklets);

// Both of the above, in that order.
void deriveBookletTables(const JobSettings& settings, const ItemTable& items,
                         BookletTable& booklets);
