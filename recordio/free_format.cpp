// Free-format reading of numbers and whole-line reading of text from the job's input files.
//
// The number reader is a small lexer over the current line. Its items are a value, a null (a
// comma with nothing before it since the last comma or the start of the read, or the r* form),
// and a slash. A value token runs up to the next blank, tab, comma or slash; it is read whole
// before it is looked at, so that "12*3" is seen as a repeat count of 12 and not as 12 followed
// by garbage. Nothing in a token is converted before its form has been checked, and integers
// are range-checked digit by digit before each multiplication.
#include "recordio/free_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#include "recordio/job_error.h"

namespace recordio {

namespace {

constexpr long maxRepeatCount = std::numeric_limits<int16>::max();
constexpr size_t maxTokenShown = 40;  // longer bad tokens are cut in messages

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool endsToken(char c) { return isBlank(c) || c == ',' || c == '/'; }

// Reads a run of digits as a number no larger than `limit`. Returns false when the run is
// empty, holds anything but digits, or exceeds the limit (checked before each multiplication).
bool readDigits(std::string_view digits, long limit, long& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return false;
    const long digit = c - '0';
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// True when the token has the form of an integer: an optional sign, then digits only.
bool looksInteger(std::string_view token) {
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
  if (token.empty()) return false;
  for (char c : token)
    if (!isDigit(c)) return false;
  return true;
}

// True when the token has the form of a real: an optional sign, digits with at most one
// decimal point (at least one digit in all), and an optional exponent letter E or D (either
// case) followed by an optional sign and at least one digit.
bool looksReal(std::string_view token) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  size_t mantissaDigits = 0;
  bool point = false;
  for (; i < token.size(); ++i) {
    if (isDigit(token[i])) {
      ++mantissaDigits;
    } else if (token[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i == token.size()) return true;
  const char letter = token[i];
  if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return false;
  ++i;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  if (i == token.size()) return false;
  for (; i < token.size(); ++i)
    if (!isDigit(token[i])) return false;
  return true;
}

// Converts an integer token into a 16-bit value. Returns the reason for a refusal, or nullptr.
const char* toInteger(std::string_view token, int16& target) {
  if (!looksInteger(token)) return looksReal(token) ? "not an integer" : "not a number";
  const bool negative = token.front() == '-';
  if (token.front() == '+' || token.front() == '-') token.remove_prefix(1);
  // The negative limit is one larger in magnitude than the positive one.
  const long limit = negative ? -static_cast<long>(std::numeric_limits<int16>::min())
                              : static_cast<long>(std::numeric_limits<int16>::max());
  long magnitude = 0;
  if (!readDigits(token, limit, magnitude)) return "out of range";
  target = static_cast<int16>(negative ? -magnitude : magnitude);
  return nullptr;
}

// Converts an integer or real token into a double. Returns the reason for a refusal, or nullptr.
const char* toReal(std::string_view token, double& target) {
  if (!looksReal(token)) return "not a number";
  // The converter takes neither a leading '+' nor a D exponent: hand it a clean copy.
  std::string clean;
  clean.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (i == 0 && c == '+') continue;
    clean.push_back(c == 'D' || c == 'd' ? 'e' : c);
  }
  const char* begin = clean.data();
  const char* end = begin + clean.size();
  double value = 0.0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) {
    // Too small in magnitude is fine (it reads as the nearest representable value); too large
    // is not a number this program can use.
    value = std::strtod(clean.c_str(), nullptr);
    if (std::isinf(value)) return "out of range";
  } else if (error != std::errc() || stop != end) {
    return "not a number";
  }
  target = value;
  return nullptr;
}

std::string shownToken(const std::string& token) {
  if (token.size() <= maxTokenShown) return token;
  return token.substr(0, maxTokenShown) + "...";
}

FreeFormatResult failure(FreeFormatResult::Status status, long line) {
  FreeFormatResult result;
  result.status = status;
  result.lineNumber = line;
  return result;
}

// The failure of a whole-line or free-format read as it is reported: end of file, read error or
// a line too long to take.
FreeFormatResult lineFailure(const LineReader& reader) {
  const FreeFormatResult::Status status = reader.tooLong()  ? FreeFormatResult::Status::LineTooLong
                                          : reader.failed() ? FreeFormatResult::Status::ReadError
                                                            : FreeFormatResult::Status::EndOfFile;
  return failure(status, reader.lineNumber());
}

}  // namespace

FreeFormatRead::Item FreeFormatRead::nextItem(std::string& token, FreeFormatResult& result) {
  if (repeatLeft_ > 0) {
    --repeatLeft_;
    token = repeatValue_;
    return repeatValue_.empty() ? Item::Null : Item::Value;
  }
  for (;;) {
    while (position_ < line_.size() && isBlank(line_[position_])) ++position_;
    if (position_ == line_.size()) {
      // The end of a line separates values like a blank; the read goes on with the next line.
      if (!reader_->next(line_)) {
        result = lineFailure(*reader_);
        return Item::Failed;
      }
      position_ = 0;
      continue;
    }
    const char c = line_[position_];
    if (c == ',') {
      ++position_;
      if (afterComma_) return Item::Null;
      afterComma_ = true;
      continue;
    }
    if (c == '/') {
      ++position_;
      return Item::Slash;
    }
    const size_t start = position_;
    while (position_ < line_.size() && !endsToken(line_[position_])) ++position_;
    token.assign(line_, start, position_ - start);
    afterComma_ = false;

    const size_t star = token.find('*');
    if (star == std::string::npos) return Item::Value;
    long repeat = 0;
    const std::string_view count(token.data(), star);
    const std::string_view value = std::string_view(token).substr(star + 1);
    if (!readDigits(count, maxRepeatCount, repeat) || repeat == 0 ||
        value.find('*') != std::string_view::npos) {
      result.status = FreeFormatResult::Status::BadValue;
      result.lineNumber = reader_->lineNumber();
      result.badToken = shownToken(token);
      result.reason = "not a valid repeat count";
      return Item::Failed;
    }
    repeatValue_.assign(value);
    repeatLeft_ = repeat - 1;
    token = repeatValue_;
    return repeatValue_.empty() ? Item::Null : Item::Value;
  }
}

FreeFormatResult FreeFormatRead::fill(std::span<const NumericTarget> targets) {
  FreeFormatResult result;
  if (!started_) {
    started_ = true;
    position_ = 0;
    if (!reader_->next(line_)) {
      ended_ = true;
      return lineFailure(*reader_);
    }
  }
  std::string token;
  for (const NumericTarget& target : targets) {
    for (size_t i = 0; i < target.count; ++i) {
      if (ended_) {
        result.lineNumber = reader_->lineNumber();
        return result;
      }
      const Item item = nextItem(token, result);
      if (item == Item::Failed) {
        ended_ = true;
        return result;
      }
      if (item == Item::Slash) {
        ended_ = true;
        continue;
      }
      if (item == Item::Null) continue;
      const char* reason = target.kind == NumericTarget::Kind::Integer
                               ? toInteger(token, static_cast<int16*>(target.first)[i])
                               : toReal(token, static_cast<double*>(target.first)[i]);
      if (reason != nullptr) {
        ended_ = true;
        result.status = FreeFormatResult::Status::BadValue;
        result.lineNumber = reader_->lineNumber();
        result.badToken = shownToken(token);
        result.reason = reason;
        return result;
      }
    }
  }
  result.lineNumber = reader_->lineNumber();
  return result;
}

std::vector<std::string> FreeFormatRead::valuesLeftOnLine() const {
  std::vector<std::string> values;
  if (ended_ || !started_) return values;
  size_t at = position_;
  for (;;) {
    while (at < line_.size() && (isBlank(line_[at]) || line_[at] == ',')) ++at;
    if (at == line_.size() || line_[at] == '/') return values;
    const size_t start = at;
    while (at < line_.size() && !endsToken(line_[at])) ++at;
    const std::string_view token(line_.data() + start, at - start);
    if (!looksReal(token)) return values;
    values.push_back(shownToken(std::string(token)));
  }
}

void FreeFormatRead::fillOrThrow(std::span<const NumericTarget> targets,
                                 const std::string& expected) {
  const FreeFormatResult result = fill(targets);
  if (!result.ok()) throw JobError(freeFormatErrorLine(reader_->path(), result, expected));
}

FreeFormatResult readFreeFormat(LineReader& reader, std::span<const NumericTarget> targets) {
  FreeFormatRead read(reader);
  return read.fill(targets);
}

void readFreeFormatOrThrow(LineReader& reader, std::span<const NumericTarget> targets,
                           const std::string& expected) {
  FreeFormatRead read(reader);
  read.fillOrThrow(targets, expected);
}

std::string readTextLine(LineReader& reader, size_t length, const std::string& expected) {
  std::string line = readWholeLine(reader, expected);
  line.resize(length, ' ');
  return line;
}

std::string readWholeLine(LineReader& reader, const std::string& expected) {
  std::string line;
  if (!reader.next(line)) {
    throw JobError(freeFormatErrorLine(reader.path(), lineFailure(reader), expected));
  }
  return line;
}

std::string freeFormatErrorLine(const std::string& path, const FreeFormatResult& result,
                                const std::string& expected) {
  const std::string file = fileErrorPrefix(path);
  const std::string wanted = "; expected " + expected;
  switch (result.status) {
    case FreeFormatResult::Status::BadValue:
      return fileLineErrorPrefix(path, result.lineNumber) + ": cannot read \"" + result.badToken +
             "\" (" + result.reason + ")" + wanted;
    case FreeFormatResult::Status::EndOfFile:
      if (result.lineNumber == 0) return file + ": the file is empty" + wanted;
      return file + ": end of file after line " + std::to_string(result.lineNumber) + wanted;
    case FreeFormatResult::Status::ReadError:
      return fileLineErrorPrefix(path, result.lineNumber + 1) + ": read error" + wanted;
    case FreeFormatResult::Status::LineTooLong:
      return fileLineErrorPrefix(path, result.lineNumber + 1) + ": the line is longer than " +
             std::to_string(maxInputLineLength) + " characters" + wanted;
    case FreeFormatResult::Status::Ok: break;
  }
  return file + ": no error" + wanted;
}

}  // namespace recordio
