// The person-variables file of a simulated sample (--person-variables): one CSV row per data
// record, with its weight, its place in the sampling design and its replicate weights.
//
// The design: the lines of the data file fall into sampling units of unitLines consecutive
// lines, and two neighbouring units form a stratum. A record's weight is one over its selection
// probability, rounded to two decimals (the replicates' to three). Paired jackknife (jk2): stratum
// z belongs to replicate z mod R + 1, which doubles the weights of its first unit and drops its
// second. Fay (k = 0.5): every replicate takes 1.5 times the weights of one unit of every stratum
// and 0.5 times the other's, the units chosen by the signs of a Sylvester-Hadamard matrix of the
// power of two H above R (row z mod (H - 1) + 1 for stratum z, column r for replicate r). The R
// columns of the H - 1 rows are not quite orthogonal unless R = H - 1, so that the replicates
// are nearly balanced: their variance carries about R degrees of freedom (79.4 for R = 80).
#pragma once

#include <string>

#include "tools/simulate/options.h"
#include "tools/simulate/output_file.h"
#include "tools/simulate/persons.h"
#include "tools/simulate/random.h"

namespace simulate {

inline constexpr long unitLines = 20;

class PersonVariablesFile {
 public:
  // Creates the file in `folder` and writes its header.
  PersonVariablesFile(const std::string& folder, const Options& options);

  // Writes the row of the record on `line`.
  void add(long line, const SimulatedRecord& record);
  void close() { out_.close(); }

 private:
  const Options& options_;
  OutputFile out_;
  Random sex_;
  long hadamardSize_ = 2;  // the power of two above the number of replicates
  std::string row_;
};

}  // namespace simulate
