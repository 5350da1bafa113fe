// Number texts of the I, F and E items: padding, asterisks, rounding, signs, special values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "recordio/layout.h"

namespace {

using recordio::formatExponent;
using recordio::formatFixed;
using recordio::formatInteger;

// Holds tables of a value, a width, a digit count and the exact text expected, and runs each row
// through one of three formatters. The fixed and exponent forms share a row type. Rows do not
// depend on one another, and a failing row prints its inputs, so cases can be added anywhere.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct IntegerCase {
  std::int64_t value;
  // With 0 the text takes the length it needs: -15 gives three characters, without padding or
  // asterisks.
  int width;
  // The rows use -1 for no minimum. With 3, the 7 becomes 007; the sign counts in the width but
  // not in the digits, so -7 needs a width of 4.
  int minDigits;
  const char* expected;
};

TEST(FormatInteger, PadsSignsAndStars) {
  const IntegerCase cases[] = {
      {1234567, 6, -1, "******"},
      {123456, 6, -1, "123456"},
      {-15, 0, -1, "-15"},
      {0, 0, -1, "0"},
      {42, 5, -1, "   42"},
      {-42, 3, -1, "-42"},
      {-420, 3, -1, "***"},
      {7, 5, 3, "  007"},
      {-7, 5, 3, " -007"},
      {-7, 4, 3, "-007"},
      {-7, 3, 3, "***"},
      {0, 3, 0, "   "},  // Iw.0 writes zero as blanks only
      {5, 0, 3, "005"},
      {std::numeric_limits<std::int64_t>::min(), 0, -1, "-9223372036854775808"},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(formatInteger(c.value, c.width, c.minDigits), c.expected)
        << c.value << " width " << c.width << " digits " << c.minDigits;
  }
}

struct RealCase {
  double value;
  int width;
  int digits;
  const char* expected;
};

TEST(FormatFixed, RoundsOnceAndFitsTheWidth) {
  const RealCase cases[] = {
      {3.14159, 10, 2, "      3.14"},
      {-0.5, 8, 4, " -0.5000"},
      {1000, 8, 4, "********"},
      {0.125, 5, 2, " 0.12"},  // exact tie: to even
      {0.375, 5, 2, " 0.38"},
      {2.5, 3, 0, " 2."},
      {3.5, 3, 0, " 4."},
      {-0.001, 6, 2, " -0.00"},  // rounds to zero, keeps its sign
      {-0.0, 5, 2, " 0.00"},     // negative zero has none
      {0.0, 4, 2, "0.00"},
      {9.9999, 5, 2, "10.00"},  // the carry is in the digits before measuring
      {9.9999, 4, 2, "****"},
      {0.5, 3, 2, ".50"},  // no room for the leading zero
      {-0.5, 4, 2, "-.50"},
      {0.5, 2, 2, "**"},
      {1e300, 10, 2, "**********"},
      {123.456, 7, 3, "123.456"},
      {nan, 5, 2, "  NaN"},
      {inf, 5, 2, "  Inf"},
      {-inf, 5, 2, " -Inf"},
      {-inf, 3, 1, "***"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(formatFixed(c.value, c.width, c.digits), c.expected)
        << c.value << " F" << c.width << "." << c.digits;
  }
}

// The zero before the point is not given up here as it is in the fixed form: .150E+01 would fill a
// width of 8, yet that row expects asterisks.
TEST(FormatExponent, WritesTheFractionForm) {
  const RealCase cases[] = {
      {1.5, 12, 5, " 0.15000E+01"},  {-0.000123, 12, 5, "-0.12300E-03"},
      {0.0, 10, 3, " 0.000E+00"},    {-0.0, 10, 3, " 0.000E+00"},
      {9.9996, 10, 3, " 0.100E+02"},  // the carry moves the exponent
      {0.1, 9, 1, "  0.1E+00"},      {0.125, 10, 2, "  0.12E+00"},
      {1e-101, 10, 4, "0.1000-100"},  // three exponent digits: no E
      {1e-100, 10, 4, "0.1000E-99"}, {1e200, 11, 4, " 0.1000+201"},
      {1.5, 8, 3, "********"},       {-1.5, 9, 3, "*********"},
      {-1.5, 10, 3, "-0.150E+01"},   {nan, 8, 3, "     NaN"},
      {-inf, 8, 3, "    -Inf"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(formatExponent(c.value, c.width, c.digits), c.expected)
        << c.value << " E" << c.width << "." << c.digits;
  }
}

TEST(FormatFixed, HugeDecimalCountsStayInBounds) {
  // The zero, the point and 1000 digits fill 1002 characters exactly. The exponent form adds four,
  // which makes 1006, and is padded to 1010.
  EXPECT_EQ(formatFixed(1.0 / 3.0, 1002, 1000).size(), 1002u);
  EXPECT_EQ(formatExponent(1.0 / 3.0, 1010, 1000).size(), 1010u);
  // Asterisks fill the width asked for, not the 5002 characters the number would need.
  EXPECT_EQ(formatFixed(1.0, 2, 5000), "**");
}

}  // namespace
