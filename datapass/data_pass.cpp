// The data pass over the data file: every line scored (datapass/record_scorer.h) and then
// counted and written in file order (datapass/record_ledger.h), either line by line on the
// calling thread or in blocks of lines on a pool of threads (datapass/block_data_pass.h).
#include "datapass/data_pass.h"

#include <string>
#include <string_view>

#include "datapass/block_data_pass.h"
#include "datapass/record_ledger.h"
#include "datapass/record_scorer.h"
#include "recordio/job_error.h"
#include "setup/model_code.h"

namespace {

void passLineByLine(const ScoringTables& tables, DataFile& data, RecordLedger& ledger) {
  RecordScorer scorer(tables);
  RecordOutcome outcome;
  scorer.prepare(outcome);
  std::string_view line;
  while (data.next(line)) {
    scorer.score(line, data.lineNumber(), outcome);
    ledger.take(outcome);
  }
}

}  // namespace

DataPassCounts runDataPass(const JobSettings& settings, const ItemTable& items,
                           const BookletTable& booklets, const RecordLayout& recordLayout,
                           DataFile& data, ScratchFile& scratch, recordio::LineSink* listing,
                           RecordDetailsSink* details, const DataPassOptions& options) {
  requireKnownModelCode(settings.modelCode);
  const ScoringTables tables(settings, items, booklets, recordLayout, data.name(),
                             scratch.itemScoreBytes() > 0);
  RecordLedger ledger(settings, booklets, scratch, listing, details, options.progress);
  if (options.threads <= 1) {
    passLineByLine(tables, data, ledger);
  } else {
    passInBlocks(tables, data, ledger, options.threads, options.blockLines);
  }
  // Counts of a file that changed under the pass would describe no file at all.
  data.requireUnchanged();
  return ledger.counts();
}
