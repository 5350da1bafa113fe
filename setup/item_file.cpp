// Reads the item and category file into ItemTable in two passes.
//
// Pass one reads only the first three values of each record (item number, in-use value, number
// of step parameters), so that every item's maximum score, and with it the position of its step
// parameters, is known before any parameter is stored. Pass two reads every record whole. The
// number of step parameters a record holds depends on its own item number; since a free-format
// read fills its targets in one go, pass two takes the item number that pass one found for the
// same record. A record that runs on to a further line would make the two passes part the
// file differently, so pass two checks that every record ends on the line where pass one's
// read of it ended.
#include "setup/item_file.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "recordio/free_format.h"
#include "recordio/job_error.h"
#include "recordio/line_reader.h"
#include "setup/model_code.h"

namespace {

using recordio::NumericTarget;

// The first three values of one record, as pass one reads them.
struct RecordHead {
  int16 item = 0;
  int16 inUse = 0;
  int16 stepCount = 0;
  long lastLine = 0;  // the line on which pass one's read of the record ended
};

[[noreturn]] void failInFile(const std::string& fileName, const std::string& detail) {
  throw JobError(std::vector<std::string>{fileErrorPrefix(fileName), "    " + detail});
}

// The line naming the items without a record, when the file ends before every item has one:
// "    Items 4, 7, 8, 9, 10 and 3 more have no record." ("Item 4 has no record." for one).
std::string missingItems(const ItemTable& items) {
  std::vector<int> missing;
  for (size_t n = 1; n < items.defined.size(); ++n) {
    if (!items.defined[n]) missing.push_back(static_cast<int>(n));
  }
  constexpr size_t named = 5;
  std::string list;
  for (size_t m = 0; m < std::min(missing.size(), named); ++m) {
    list += (m > 0 ? ", " : "") + std::to_string(missing[m]);
  }
  if (missing.size() > named) list += " and " + std::to_string(missing.size() - named) + " more";
  return missing.size() == 1 ? "    Item " + list + " has no record."
                             : "    Items " + list + " have no record.";
}

// Pass one. Returns the head of every record in file order ([1..itemCount]) and fills defined
// and maxScore. Requires the per-item vectors sized for itemCount.
std::vector<RecordHead> readScoring(recordio::LineReader& reader, const std::string& fileName,
                                    int itemCount, ItemTable& items) {
  std::vector<RecordHead> heads(itemCount + 1);
  int parameterTotal = 0;
  for (int r = 1; r <= itemCount; ++r) {
    RecordHead head;
    const NumericTarget targets[] = {NumericTarget::of(head.item), NumericTarget::of(head.inUse),
                                     NumericTarget::of(head.stepCount)};
    const char* const expected = "an item number, an in-use value and a number of step parameters";
    const recordio::FreeFormatResult read = recordio::readFreeFormat(reader, targets);
    if (!read.ok()) {
      std::vector<std::string> lines = {
          recordio::freeFormatErrorLine(reader.path(), read, expected)};
      // The file ends early: the items it has not defined yet have no record.
      if (read.status == recordio::FreeFormatResult::Status::EndOfFile) {
        lines.push_back(missingItems(items));
      }
      throw JobError(lines);
    }
    head.lastLine = reader.lineNumber();
    const int n = head.item;
    if (n < 1 || n > itemCount) {
      failInFile(fileName, "Item number in record " + std::to_string(r) + " is out of range.");
    }
    if (items.defined[n]) {
      failInFile(fileName, "Item " + std::to_string(n) + " defined more than once.");
    }
    items.defined[n] = true;
    if (head.inUse == 1) {
      if (head.stepCount < 0) {
        failInFile(fileName,
                   "Item " + std::to_string(n) + " has a negative number of step " + "parameters.");
      }
      // The parameter offsets are 16-bit values: the total must stay within their range.
      if (parameterTotal + head.stepCount > 32767) {
        failInFile(fileName, "Item " + std::to_string(n) + " brings the number of step " +
                                 "parameters above 32767.");
      }
      items.maxScore[n] = head.stepCount;
      parameterTotal += head.stepCount;
    } else {
      items.maxScore[n] = 0;
    }
    heads[r] = head;
  }
  return heads;
}

// Checks the guessing parameter of item n under model 2. Written so that NaN fails as well.
void checkGuessing(const ItemTable& items, int n) {
  const double guessing = items.guessing[n];
  if (items.maxScore[n] == 1 && !(guessing >= 0.0 && guessing < 1.0)) {
    throw JobError(" ***Error: item " + std::to_string(n) +
                   " has a guessing parameter out of range");
  }
  if (items.maxScore[n] >= 2 && !(guessing == 0.0)) {
    throw JobError(" ***Error: item " + std::to_string(n) +
                   " is a partial credit item and has a nonzero guessing parameter");
  }
}

// Refuses an item in use whose scaled discrimination or exponential terms lie beyond the
// range of doubles (parameters of several hundred logits): an infinite term would turn every
// expected score of its booklets, and the Warm estimates, into NaN. A term that underflows
// to 0 is kept; it stands for a score the item practically never gives.
void checkRange(const ItemTable& items, int n, bool model2) {
  const int steps = items.maxScore[n];
  if (steps <= 0) return;
  bool finite = !model2 || std::isfinite(items.discrimination[n]);
  const int first = items.paramOffset[n];
  for (int k = 0; k < steps; ++k) finite = finite && std::isfinite(items.expTerms[first + k]);
  if (!finite) {
    throw JobError(" ***Error: item " + std::to_string(n) +
                   " has parameters too large in magnitude to compute with");
  }
}

// Pass two: reads every record whole, in file order. Requires pass one's heads and the sized
// parameter storage.
void readParameters(recordio::LineReader& reader, const std::string& fileName,
                    const JobSettings& settings, const std::vector<RecordHead>& heads,
                    ItemTable& items) {
  const int itemCount = static_cast<int>(heads.size()) - 1;
  const int categorizations = std::max<int>(settings.categorizationCount, 0);
  const bool model2 = settings.modelCode == 2;
  for (int r = 1; r <= itemCount; ++r) {
    const int n = heads[r].item;
    const int steps = items.maxScore[n];
    RecordHead again;
    int16 weight = 0;
    double discrimination = 0.0;
    double guessing = 0.0;
    std::span<double> stepParams(items.stepParams.data() + items.paramOffset[n], steps);
    std::span<int16> indicators(
        items.categoryOf.data() + static_cast<size_t>(n) * (categorizations + 1) + 1,
        categorizations);

    std::vector<NumericTarget> targets = {NumericTarget::of(again.item),
                                          NumericTarget::of(again.inUse),
                                          NumericTarget::of(again.stepCount)};
    if (model2) {
      targets.push_back(NumericTarget::of(discrimination));
      targets.push_back(NumericTarget::of(guessing));
    } else {
      targets.push_back(NumericTarget::of(weight));
    }
    if (steps > 0) targets.push_back(NumericTarget::of(stepParams));
    if (categorizations > 0) targets.push_back(NumericTarget::of(indicators));
    recordio::readFreeFormatOrThrow(reader, targets,
                                    "the item record of item " + std::to_string(n));

    // While every record ends where pass one's read ended, each record starts where it did in
    // pass one and so reads the same item number, in-use value and count again.
    if (reader.lineNumber() != heads[r].lastLine) {
      failInFile(fileName, "Record " + std::to_string(r) + " (item " + std::to_string(n) +
                               ") runs on to line " + std::to_string(reader.lineNumber()) +
                               "; each item record must stand on one line.");
    }
    items.inUse[n] = again.inUse;
    if (model2) {
      items.guessing[n] = guessing;
      checkGuessing(items, n);
      items.discriminationIndex[n] = 1;
      items.discrimination[n] = discrimination * settings.discriminationScale;
      if (steps > 0) computeExpTerms(items, n, items.discrimination[n]);
    } else {
      // A negative weight would make the score sums of the expected profiles run backwards.
      if (steps > 0 && weight < 0) {
        failInFile(fileName, "Item " + std::to_string(n) + " has a negative discrimination index.");
      }
      items.discriminationIndex[n] = weight;
      if (steps > 0) computeExpTerms(items, n, static_cast<double>(weight));
    }
    checkRange(items, n, model2);
  }
}

}  // namespace

void computeExpTerms(ItemTable& items, int item, double x) {
  const int first = items.paramOffset[item];
  double sum = 0.0;
  for (int k = 0; k < items.maxScore[item]; ++k) {
    sum += items.stepParams[first + k];
    items.expTerms[first + k] = std::exp(-x * sum);
  }
}

ItemTable readItemFile(const JobSettings& settings) {
  const std::string& name = settings.itemFileName;
  requireKnownModelCode(settings.modelCode);
  recordio::LineReader reader;
  if (!reader.open(name)) throw JobError(" ***Error: cannot open file " + name);

  const int itemCount = std::max<int>(settings.itemCount, 0);
  const int categorizations = std::max<int>(settings.categorizationCount, 0);
  ItemTable items;
  items.categorizationCount = static_cast<int16>(categorizations);
  items.defined.assign(itemCount + 1, false);
  items.inUse.assign(itemCount + 1, 0);
  items.maxScore.assign(itemCount + 1, 0);
  items.discriminationIndex.assign(itemCount + 1, 0);
  // Under model 1 these two stay 0; they are sized anyway so that no reader of the table can
  // step outside them.
  items.discrimination.assign(itemCount + 1, 0.0);
  items.guessing.assign(itemCount + 1, 0.0);
  items.categoryOf.assign(static_cast<size_t>(itemCount + 1) * (categorizations + 1), 0);

  const std::vector<RecordHead> heads = readScoring(reader, name, itemCount, items);

  items.paramOffset.assign(itemCount + 2, 0);
  for (int i = 1; i <= itemCount; ++i) {
    items.paramOffset[i + 1] = static_cast<int16>(items.paramOffset[i] + items.maxScore[i]);
  }
  const int parameterTotal = items.paramOffset[itemCount + 1];
  items.stepParams.assign(parameterTotal, 0.0);
  items.expTerms.assign(parameterTotal, 0.0);

  reader.rewind();
  readParameters(reader, name, settings, heads, items);
  reader.close();
  return items;
}
