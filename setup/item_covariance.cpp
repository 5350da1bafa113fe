// Reading and checking the covariance matrix of the step parameters.
#include "setup/item_covariance.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "recordio/job_error.h"
#include "recordio/line_reader.h"

namespace {

// Relative tolerances: a mirror entry may differ by the rounding of a printed value of nine
// significant digits, and the matrix may fall short of semi-definite by as much.
constexpr double symmetryTolerance = 1e-9;
constexpr double definitenessTolerance = 1e-9;

// The blanks outside the quotes go first, then one pair of quotes, so blanks inside the quotes
// stay part of the field. A lone quote is kept as it is. The result is a view into the caller's
// line and is valid only while that line is unchanged.
std::string_view trimmedField(std::string_view field) {
  const size_t begin = field.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  field = field.substr(begin, field.find_last_not_of(" \t") - begin + 1);
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    field = field.substr(1, field.size() - 2);
  }
  return field;
}

// Each comma splits, and an empty line still gives one empty field, so the result is never empty
// and callers may use front() unchecked. "1:1,1:2," gives three fields, the last one empty.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    // For the last field `comma` is npos, and substr cuts the oversized length at the end of the
    // line.
    fields.push_back(trimmedField(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool blankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The parameters of the item table as the header names them, and where each stands there.
class CovarianceFile {
 public:
  // The name and the item table are kept as references, so both must outlive the object.
  CovarianceFile(const std::string& fileName, const ItemTable& items)
      : fileName_(fileName), items_(items), count_(static_cast<int>(items.stepParams.size())) {}

  // Meant for one call per object, since the header's positions are appended to columns_. The
  // header comes first because it fixes which parameter each row and column stands for.
  ItemCovariance read() {
    if (!reader_.open(fileName_)) {
      throw JobError(" ***Error: cannot open the item covariance file " + fileName_);
    }
    std::string line;
    if (!nextLine(line)) fail(0, "the file holds no header row");
    readHeader(line);
    ItemCovariance covariance;
    covariance.parameterCount = count_;
    covariance.matrix.assign(static_cast<size_t>(count_) * static_cast<size_t>(count_), 0.0);
    rowLines_.assign(static_cast<size_t>(count_), 0);
    int row = 0;
    while (nextLine(line)) {
      // Tested before readRow, which would otherwise index columns_ past its end.
      if (row == count_)
        fail(reader_.lineNumber(), "more rows than the " + parameters() + " of the header");
      readRow(line, row, covariance);
      ++row;
    }
    // The loop ends alike at the end of the file and on a read error. Asking here, before the rows
    // are counted, keeps a broken read from being reported as missing rows.
    if (reader_.failed()) fail(reader_.lineNumber() + 1, "the file cannot be read");
    if (row < count_) {
      fail(0, "the header names " + parameters() + " and the file holds " + std::to_string(row) +
                  " rows of values");
    }
    // Symmetry comes first: it makes the two triangles equal, and the factorization after it reads
    // only one of them.
    checkSymmetric(covariance);
    checkSemiDefinite(covariance);
    return covariance;
  }

 private:
  // A line of 0 leaves the line number out, for errors that belong to the file as a whole.
  [[noreturn]] void fail(long line, const std::string& what) const {
    std::string where = " ***Error in file " + fileName_;
    if (line > 0) where += ", line " + std::to_string(line);
    throw JobError(where + ": " + what);
  }

  std::string parameters() const { return std::to_string(count_) + " parameters"; }

  // The next line that is not blank; false at the end of the file or on a read error.
  bool nextLine(std::string& line) {
    while (reader_.next(line)) {
      if (!blankLine(line)) return true;
    }
    return false;
  }

  // The parameter of a header name: its position in the item table.
  std::optional<int> positionOf(std::string_view name) const {
    // There are three results: no value when the text is not item:step, -1 when it is but the item
    // table has no such step, and otherwise the position. With a paramOffset of 4 for item 3,
    // "3:2" gives 4 + 2 - 1 = 5.
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    int item = 0;
    int step = 0;
    // The number must fill the whole text, so "2x" fails, as does a value too large for int. A
    // minus sign is parsed, and the range test below then turns it down.
    const auto number = [](std::string_view digits, int& value) {
      if (digits.empty()) return false;
      const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
    };
    if (!number(name.substr(0, colon), item) || !number(name.substr(colon + 1), step)) {
      return std::nullopt;
    }
    // The item is checked before it indexes maxScore. An item whose maximum score is 0 admits no
    // step at all.
    if (item < 1 || item >= static_cast<int>(items_.maxScore.size()) || step < 1 ||
        step > items_.maxScore[static_cast<size_t>(item)]) {
      return -1;
    }
    return items_.paramOffset[static_cast<size_t>(item)] + step - 1;
  }

  // The name of the parameter at position `position` of the item table.
  std::string nameAt(int position) const {
    // The inverse of positionOf: it looks for the item whose run of maxScore positions, starting
    // at its offset, holds `position`.
    for (size_t item = 1; item < items_.maxScore.size(); ++item) {
      const int first = items_.paramOffset[item];
      if (position >= first && position < first + items_.maxScore[item]) {
        return covarianceParameterName(static_cast<int>(item), position - first + 1);
      }
    }
    return "?";
  }

  // When this returns, columns_ holds each position from 0 to count_ - 1 exactly once, in the
  // order of the header. The rows and both matrix checks rely on that.
  void readHeader(const std::string& line) {
    headerLine_ = reader_.lineNumber();
    std::vector<std::string_view> names = splitFields(line);
    // A first field left empty heads the column of the rows' names.
    rowNames_ = !names.empty() && names.front().empty() && names.size() > 1;
    if (rowNames_) names.erase(names.begin());
    // Since each parameter needs its own column, this also bounds count_ before read() allocates
    // the square matrix.
    if (static_cast<int>(names.size()) > maxCovarianceParameters) {
      fail(headerLine_, "more than " + std::to_string(maxCovarianceParameters) + " parameters");
    }
    std::vector<bool> named(static_cast<size_t>(count_), false);
    for (const std::string_view name : names) {
      const std::optional<int> position = positionOf(name);
      if (!position) {
        fail(headerLine_, "the column name \"" + std::string(name) +
                              "\" does not name a parameter as item:step");
      }
      if (*position < 0) {
        fail(headerLine_, "the column " + std::string(name) +
                              " is no step parameter of an item in use in the item file");
      }
      if (named[static_cast<size_t>(*position)]) {
        fail(headerLine_, "the parameter " + std::string(name) + " is named twice");
      }
      named[static_cast<size_t>(*position)] = true;
      columns_.push_back(*position);
    }
    for (int position = 0; position < count_; ++position) {
      if (!named[static_cast<size_t>(position)]) {
        fail(headerLine_,
             "the step parameter " + nameAt(position) + " of the item file has no column");
      }
    }
  }

  // Rows follow the order of the header, while values are stored in the order of the item table.
  // If the header names positions 1 and 0, the first row "a,b" fills entries (1,1) and (1,0).
  void readRow(const std::string& line, int row, ItemCovariance& covariance) {
    const long at = reader_.lineNumber();
    std::vector<std::string_view> fields = splitFields(line);
    const int position = columns_[static_cast<size_t>(row)];
    if (rowNames_) {
      // Names are compared as text with the spelling of nameAt, so "01:1", which the header
      // accepts, does not match here.
      if (fields.front() != nameAt(position)) {
        fail(at, "the row of " + nameAt(position) + " is named \"" + std::string(fields.front()) +
                     "\"");
      }
      fields.erase(fields.begin());
    }
    if (static_cast<int>(fields.size()) != count_) {
      fail(at, "the row of " + nameAt(position) + " holds " + std::to_string(fields.size()) +
                   " values instead of " + std::to_string(count_));
    }
    for (int c = 0; c < count_; ++c) {
      const std::string_view field = fields[static_cast<size_t>(c)];
      double value = 0.0;
      const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
      // from_chars also reads "inf" and "nan", hence the test for a finite value. The end pointer
      // must reach the end of the field, so "0.5x" is refused.
      if (field.empty() || result.ec != std::errc() || result.ptr != field.data() + field.size() ||
          !std::isfinite(value)) {
        fail(at, "the value \"" + std::string(field) + "\" of " + nameAt(position) + " and " +
                     nameAt(columns_[static_cast<size_t>(c)]) + " is not a finite number");
      }
      covariance.matrix[index(position, columns_[static_cast<size_t>(c)])] = value;
    }
    rowLines_[static_cast<size_t>(row)] = at;
  }

  size_t index(int a, int b) const {
    return static_cast<size_t>(a) * static_cast<size_t>(count_) + static_cast<size_t>(b);
  }

  // Absolute values are taken so that a negative diagonal entry still counts towards the scale.
  double largestVariance(const ItemCovariance& covariance) const {
    double largest = 0.0;
    for (int a = 0; a < count_; ++a) largest = std::max(largest, std::fabs(covariance.at(a, a)));
    return largest;
  }

  // The first entry, in the order of the file, that differs from its mirror entry above the
  // diagonal; the two are then made one, their mean.
  void checkSymmetric(ItemCovariance& covariance) const {
    const double scale = largestVariance(covariance);
    for (int r = 0; r < count_; ++r) {
      for (int c = 0; c < r; ++c) {
        const int a = columns_[static_cast<size_t>(r)];
        const int b = columns_[static_cast<size_t>(c)];
        double& lower = covariance.matrix[index(a, b)];
        double& upper = covariance.matrix[index(b, a)];
        // The term with `scale` gives entries near zero some room. With a largest variance of 1,
        // the entries 0 and 5e-13 pass, as about 1e-12 is allowed; their own size alone would
        // allow only 5e-22.
        if (std::fabs(lower - upper) >
            symmetryTolerance * (std::fabs(lower) + std::fabs(upper) + 1e-3 * scale)) {
          fail(rowLines_[static_cast<size_t>(r)],
               "the covariance of " + nameAt(a) + " and " + nameAt(b) + " differs from that of " +
                   nameAt(b) + " and " + nameAt(a) + " (line " +
                   std::to_string(rowLines_[static_cast<size_t>(c)]) +
                   "): the matrix is not symmetric");
        }
        const double mean = 0.5 * (lower + upper);
        lower = mean;
        upper = mean;
      }
    }
  }

  // Cholesky factors of the matrix, in the order of the file, with its diagonal raised by the
  // tolerance: a pivot that is not positive shows a direction of negative variance within the
  // parameters up to that one.
  void checkSemiDefinite(const ItemCovariance& covariance) const {
    // A matrix of zeros is semi-definite, so there is nothing to factor.
    if (covariance.isZero()) return;
    // The lower bound keeps the ridge positive when the whole diagonal is zero, so the first pivot
    // can be divided by. A nonzero covariance beside it then drives a later pivot far below zero
    // and is reported.
    const double ridge = std::max(definitenessTolerance * largestVariance(covariance),
                                  std::numeric_limits<double>::min());
    std::vector<double> factor(static_cast<size_t>(count_) * static_cast<size_t>(count_), 0.0);
    const auto l = [&](int r, int c) -> double& { return factor[index(r, c)]; };
    for (int r = 0; r < count_; ++r) {
      for (int c = 0; c <= r; ++c) {
        double sum =
            covariance.at(columns_[static_cast<size_t>(r)], columns_[static_cast<size_t>(c)]);
        if (r == c) sum += ridge;
        // Takes off what the earlier columns explain. For rows "1,2" and "2,1" the factors are
        // about 1 and 2, and the second pivot is 1 - 4 = -3, which fails.
        for (int k = 0; k < c; ++k) sum -= l(r, k) * l(c, k);
        if (r == c) {
          // Written as a negation so that a NaN pivot fails too.
          if (!(sum > 0.0)) {
            fail(rowLines_[static_cast<size_t>(r)],
                 "the matrix is not positive semi-definite: with the parameters up to " +
                     nameAt(columns_[static_cast<size_t>(r)]) +
                     " it has a direction of negative variance");
          }
          l(r, r) = std::sqrt(sum);
        } else {
          l(r, c) = sum / l(c, c);
        }
      }
    }
  }

  const std::string& fileName_;
  const ItemTable& items_;
  int count_;
  recordio::LineReader reader_;
  long headerLine_ = 0;
  bool rowNames_ = false;
  std::vector<int> columns_;    // the item-table position of each column of the header
  std::vector<long> rowLines_;  // the line of each row
};

}  // namespace

bool ItemCovariance::isZero() const {
  // True for an empty matrix as well, and negative zero counts as zero.
  return std::all_of(matrix.begin(), matrix.end(), [](double v) { return v == 0.0; });
}

// The one spelling of a parameter, shared by the messages and the check of row names.
std::string covarianceParameterName(int item, int step) {
  return std::to_string(item) + ":" + std::to_string(step);
}

ItemCovariance readItemCovariance(const std::string& fileName, const ItemTable& items,
                                  int modelCode) {
  // Refused before the file is opened, so under another model code even a missing file gives this
  // message.
  if (modelCode != 1) {
    throw JobError(
        " ***Error: --item-covariance is not yet available under model code 2: the item "
        "parameters count as known there");
  }
  return CovarianceFile(fileName, items).read();
}
