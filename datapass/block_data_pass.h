// The data pass on several threads: the data file is read in blocks of lines on one thread,
// the lines of a block are scored on any thread (datapass/record_scorer.h), and the blocks are
// handed to the ledger (datapass/record_ledger.h) in file order on one thread (from three
// threads on, another than the reading one). The scratch
// file, the listing, the details, the counts and every message are those of a serial pass.
#pragma once

#include "datapass/data_file.h"
#include "datapass/record_ledger.h"
#include "datapass/record_scorer.h"

// Reads `data` from where it stands to its end with up to `threads` threads and `blockLines`
// lines to a block, and gives the outcome of every line to `ledger` in file order.
// Throws what a serial pass over the same lines would throw, at the same line: the failures of
// reading the data file and of decoding a line, and whatever the ledger throws; the ledger has
// then taken the lines before that one and no other.
void passInBlocks(const ScoringTables& tables, DataFile& data, RecordLedger& ledger, int threads,
                  int blockLines);
