// Reader of the item and category file: per item its use, its scoring, its parameters under
// the job's model and its category in every categorization, with the exponential terms that
// the ability estimate and the expected scores work with.
#pragma once

#include "setup/job_tables.h"

// Returns the items of the file named by settings.itemFileName, which holds one record per
// item, itemCount records in any order of item numbers, each on one line:
//   model 1: item, in-use value, m, discrimination index, [m step parameters], indicators
//   model 2: item, in-use value, m, discrimination, guessing, [m step parameters], indicators
// The step parameters stand only in records whose in-use value is 1. The file is read twice:
// the first pass fixes each item's maximum score and the storage of all step parameters, the
// second reads the parameters. Requires settings from the job definition file.
// Throws JobError on every error: an item number outside 1 to itemCount, an item defined twice,
// a negative number of step parameters or a negative discrimination index of an item in use,
// more step parameters than the 16-bit offsets hold, a guessing parameter out of range (model
// 2), parameters whose exponential terms (or scaled discrimination) pass the range of doubles,
// a record that runs on to a further line, a model code other than 1 and 2, a
// file that cannot be opened, ends early or holds an unreadable value. The category indicators
// are checked later, with the booklet tables.
ItemTable readItemFile(const JobSettings& settings);

// Fills expTerms for item `item` from its step parameters: with s the running sum of the first
// k steps, the k-th term is exp(-x * s). x is the discrimination index under model 1 and the
// scaled discrimination under model 2. Requires maxScore, paramOffset and stepParams of the item.
void computeExpTerms(ItemTable& items, int item, double x);
