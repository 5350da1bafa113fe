// Reader of the item parameters' covariance file (--item-covariance): the covariance matrix of
// the estimated step parameters of the item file, from the calibration that estimated them, so
// that the group statistics can add the error of the parameters to that of the persons.
//
// The file is a CSV (commas, any line end). Its header row names every step parameter of the
// item file once, as "item:step" (item 3's second step parameter is 3:2), in any order; then
// one row of values per parameter, in the order of the header, each row holding the
// covariances of its parameter with those of the header's columns. A row may begin with the
// name of its parameter when the header begins with an empty field (the form R's write.csv of
// a named matrix gives). Names may be quoted. The matrix must be symmetric (to within rounding
// of its printed digits) and positive semi-definite (to within 1e-9 of its largest variance).
#pragma once

#include <string>
#include <vector>

#include "setup/job_tables.h"

// The most parameters the file may hold: its matrix is held whole, 8 bytes to an entry.
inline constexpr int maxCovarianceParameters = 4096;

// The covariance matrix of the step parameters, by their positions in the item table: entry
// (a, b) belongs to stepParams[a] and stepParams[b].
struct ItemCovariance {
  int parameterCount = 0;      // P, the entries of stepParams
  std::vector<double> matrix;  // P * P, row after row, symmetric

  double at(int a, int b) const {
    return matrix[static_cast<size_t>(a) * static_cast<size_t>(parameterCount) +
                  static_cast<size_t>(b)];
  }
  // Whether every entry is 0: the parameters then count as known, as without the file.
  bool isZero() const;
};

// Returns the name of step parameter `step` (1..m) of item `item`, "item:step".
std::string covarianceParameterName(int item, int step);

// Reads the covariance file `fileName` for the step parameters of `items`. Throws JobError,
// naming the file and, where it has one, the line: for model code 2 (not yet available there),
// a file that cannot be opened or read, a header name not of the form item:step, one that is no
// step parameter of the item file or stands twice, a step parameter the header lacks, more than
// maxCovarianceParameters parameters, a row of another number of values, a row name that is not
// its parameter's, a value that is not a finite number, fewer or more rows than parameters, the
// first entry that differs from its mirror entry, and a matrix that is not positive
// semi-definite (naming the first parameter at which that shows).
ItemCovariance readItemCovariance(const std::string& fileName, const ItemTable& items,
                                  int modelCode);
