// Writing the rows of the person-variables file.
#include "tools/simulate/person_variables_file.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "tools/simulate/catalogue_files.h"

namespace simulate {

namespace {

// A weight with at most `decimals` decimals, without trailing zeros.
void appendWeight(std::string& row, double value, int decimals) {
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
  // The loop stops at the decimal point, so zeros of the whole part survive: 10.00 ends as 10,
  // 2.50 as 2.5. This needs at least one decimal.
  int end = n;
  while (end > 0 && digits[end - 1] == '0') --end;
  if (end > 0 && digits[end - 1] == '.') --end;
  row.append(digits, static_cast<size_t>(end));
}

}  // namespace

// The size H doubles from 2 until it exceeds R, so 80 replicates give 128 and columns 1 to R
// exist. The options are held by reference and must outlive this object.
PersonVariablesFile::PersonVariablesFile(const std::string& folder, const Options& options)
    : options_(options),
      out_(folder + "/" + JobFiles::personVariables),
      sex_(options.seed, sexStream) {
  while (hadamardSize_ <= options.replicates) hadamardSize_ *= 2;
  std::string header = "line,weight,stratum,unit,region,sex";
  for (int r = 1; r <= options.replicates; ++r) header += ",rep_" + std::to_string(r);
  out_.line(header);
}

void PersonVariablesFile::add(long line, const SimulatedRecord& record) {
  const long unit = (line - 1) / unitLines;
  const long stratum = unit / 2;
  const bool first = unit % 2 == 0;
  // Weights of two decimals, and replicates exact multiples of them (0, 0.5, 1, 1.5 or 2
  // times).
  const double weight = std::round(100.0 / record.selection) / 100.0;
  row_ = std::to_string(line) + ',';
  appendWeight(row_, weight, 2);
  row_ += ',' + std::to_string(stratum + 1) + ',' + std::to_string(first ? 1 : 2) + ',' +
          std::to_string(stratum % 4 + 1) + ',' + (sex_.chance(0.5) ? "f" : "m");
  const bool jk2 = options_.personVariables == "jk2";
  // Row 0 is skipped: all its signs are plus, which would favour the first unit in every
  // replicate.
  const auto hadamardRow = static_cast<unsigned long>(stratum % (hadamardSize_ - 1) + 1);
  for (int r = 0; r < options_.replicates; ++r) {
    double factor = 1.0;
    if (jk2) {
      if (stratum % options_.replicates == r) factor = first ? 2.0 : 0.0;
    } else {
      // The sign is plus when row and column share an even number of one bits. Row 3 and column 1
      // share one, so the first unit gets 0.5 and the second 1.5.
      const bool plus = std::popcount(hadamardRow & static_cast<unsigned long>(r + 1)) % 2 == 0;
      factor = plus == first ? 1.5 : 0.5;
    }
    row_ += ',';
    appendWeight(row_, factor * weight, 3);  // half of two decimals is exact in three
  }
  out_.line(row_);
}

}  // namespace simulate
