// The person-variables file (--person-variables): one CSV row per data record, joined to the
// records by a key column, with the record's sampling weight, its replicate weights and the
// variables that group the records.
//
// Its header row names the columns; all but the key are optional, and columns it does not know
// are kept out of the way (a user's file carries more than the run needs):
//   line      the record's line number in the data file (as the per-person results give it), or
//   id        the record's identifier, matched to the record's columns --id-columns FROM-TO,
//             both trimmed of blanks;
//   weight    the final sampling weight, positive and finite;
//   rep_1 ... rep_R   replicate weights, non-negative and finite, numbered without a gap; they
//             need the weight and --replicates, which names the variance formula;
//   the columns --by names: the groups are their observed combinations.
// Every fault is one " ***Error" line naming the file and, for a row, its line. A large file is
// read on several threads, each taking the rows of a stretch of it a window at a time; the
// rows, their checks and the first fault told are those of one thread reading it whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recordio/fixed_width.h"
#include "setup/replicate_weights.h"

// How the variance of a statistic θ follows from its replicates θ_1 ... θ_R.
enum class ReplicateMethod {
  none,  // no replicate weights: the model's variance, weighted
  jk2,   // paired jackknife: Σ (θ_r − θ)²
  brr,   // balanced repeated replication: Σ (θ_r − θ)² / R
  fay,   // Fay's variant with factor k: Σ (θ_r − θ)² / (R (1 − k)²)
};

struct ReplicateFormula {
  ReplicateMethod method = ReplicateMethod::none;
  double fayFactor = 0.0;  // k of Fay's method, 0 < k < 1

  // The factor of Σ (θ_r − θ)² for R replicates.
  double scale(int replicateCount) const;
  // The formula as the outputs name it: "JK2", "BRR", "Fay (k = 0.5)"; "" for none.
  std::string name() const;
};

// Reads the value of --replicates: "jk2", "brr" or "fay=K" with 0 < K < 1 (K as a decimal
// number). Returns nothing for anything else.
std::optional<ReplicateFormula> parseReplicateFormula(std::string_view value);

// The record columns of --id-columns FROM-TO, 1-based and inclusive.
struct ColumnRange {
  int from = 0;
  int to = 0;
};

// Reads FROM-TO, whole numbers with 1 <= FROM <= TO <= maxColumn. Returns nothing otherwise.
std::optional<ColumnRange> parseColumnRange(std::string_view value, int maxColumn);

// Splits the value of --by at its commas into names trimmed of blanks. Returns an empty list
// when a name is empty or given twice.
std::vector<std::string> parseByNames(std::string_view value);

// What the command line asks of the person variables.
struct PersonVariablesRequest {
  std::string fileName;                  // empty: no person variables
  std::optional<ColumnRange> idColumns;  // --id-columns
  ReplicateFormula replicates;           // --replicates
  std::vector<std::string> by;           // --by
};

enum class PersonKey { line, id };

// The rows of the file, in file order.
struct PersonVariables {
  std::string fileName;
  PersonKey key = PersonKey::line;
  bool hasWeight = false;  // without the column every weight is 1
  int replicateCount = 0;  // R
  ReplicateFormula replicates;
  std::vector<std::string> byNames;

  std::vector<int32> csvLine;         // [row] the line the row starts on
  std::vector<double> weight;         // [row]
  ReplicateWeights replicateWeights;  // [row] its R replicate weights
  // With --by, the combinations of the values of the --by columns (trimmed) that the rows have:
  // [row] the row's combination c, [c * V + v] its values, v = 0..V-1 in the order of byNames,
  // and [c] its label, the values joined by " × ". Without --by all are empty.
  std::vector<int32> combinationOfRow;
  std::vector<std::string> combinationValues;
  std::vector<std::string> combinationLabels;
  // Under the line key: [row] the row's line, and the rows in the order of their lines, which
  // is left empty when the lines rise from row to row, as a file written in the records' order
  // has them.
  std::vector<int32> lineOfRow;
  std::vector<int32> rowsByLine;
  std::unordered_map<std::string, int32> rowOfId;  // under the id key: the trimmed id → its row

  int32 rowCount() const { return static_cast<int32>(csvLine.size()); }
  const std::string& byLabel(int32 row) const {
    return combinationLabels[static_cast<size_t>(combinationOfRow[static_cast<size_t>(row)])];
  }
  // The row of a key as text (trimmed; under the line key a whole number), or -1.
  int32 rowOf(std::string_view text) const;
  // Under the line key, the row of a line, or -1. Lines looked up in rising order cost about
  // nothing: `cursor` (0 for the first look-up) keeps where the last one was found.
  int32 rowOfLine(int64 line, size_t& cursor) const;
};

// The separator of the values of several grouping variables in a group's label.
inline constexpr const char* byLabelSeparator = " \xC3\x97 ";

// Reads the file the request names. Throws JobError with one line for a file that cannot be
// opened or read, a header without exactly one of the key columns, a header column named
// twice, a replicate column with a gap before it, replicate columns without the weight or
// without --replicates (or --replicates without them), --id-columns without the id key (or the
// id key without it), a --by name the header lacks, and for a row: a malformed CSV row, a
// number of fields other than the header's, an empty or duplicated key, a line key that is not
// a whole number from 1, a weight that is not a positive finite number, a replicate weight that
// is not a non-negative finite number, an empty grouping value.
//
// `reading` says how the file is read: a file of at least partBytes in parts on every core,
// each blockBytes at a time (so that a large file never lies in memory whole).
struct PersonVariablesReading {
  size_t partBytes = size_t{1} << 20;
  size_t blockBytes = size_t{1} << 20;
};
PersonVariables readPersonVariables(const PersonVariablesRequest& request,
                                    const PersonVariablesReading& reading = {});
