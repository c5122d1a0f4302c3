/*
 * Checks the number texts used in JSON and text forms. Doubles are written in their shortest form
 * that reads back to the same value. Plain decimals always carry a fraction, and an E exponent is
 * used outside a fixed range. Lists of numbers are joined into one text. Rounding to two decimals
 * and half-to-even rounding must give the same results whatever floating-point rounding mode is
 * set.
 */
#include "sdk/records/number_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace com::quorvex::qvxsdk {
namespace {

struct DoubleCase {
  double value;
  const char* text;
};

TEST(NumberTextTest, DoublesTakeTheShortestRoundTripForm) {
  const DoubleCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9999999.0, "9999999.0"},  // just below the exponent threshold
      {9999999.999999998, "9999999.999999998"},
      {1e7, "1.0E7"},  // the threshold itself
      {12345678.0, "1.2345678E7"},
      {-1e7, "-1.0E7"},
      {1e21, "1.0E21"},
      {0.001, "0.001"},  // smallest plain magnitude
      {0.00123, "0.00123"},
      {0.000999, "9.99E-4"},
      {1e-4, "1.0E-4"},
      {-1.5e-5, "-1.5E-5"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
      // "5.0E-324" and "4.9E-324" are equally short; the closer one wins.
      {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const DoubleCase& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

// Integers get no fraction or exponent, and both 32-bit bounds are written in full.
TEST(NumberTextTest, IntegersArePlainDecimal) {
  EXPECT_EQ(numberText(0), "0");
  EXPECT_EQ(numberText(-1), "-1");
  EXPECT_EQ(numberText(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(numberText(std::numeric_limits<int32_t>::max()), "2147483647");
}

// Each element is written as numberText writes it, so 1e7 appears as 1.0E7. The elements are
// separated by ", " inside brackets, and an empty list gives [].
TEST(NumberTextTest, ListsJoinElementTextsWithCommaAndSpace) {
  EXPECT_EQ(listText(std::vector<int32_t>{}), "[]");
  EXPECT_EQ(listText(std::vector<int32_t>{12, -1, 7}), "[12, -1, 7]");
  EXPECT_EQ(listText(std::vector<double>{}), "[]");
  EXPECT_EQ(listText(std::vector<double>{1.0, 2.5, 1e7}), "[1.0, 2.5, 1.0E7]");
}

// The value is scaled by 100, rounded half to even, then scaled back. For example 0.125 scales to
// 12.5, rounds to 12 and gives 0.12. -0.001 scales to -0.1, rounds to -0 and keeps its sign as
// -0.0. NaN stays NaN.
TEST(NumberTextTest, RoundTwoDecimalsRoundsTheScaledValueHalfToEven) {
  const struct {
    double value;
    double rounded;
  } cases[] = {
      {1.234, 1.23}, {1.236, 1.24},         {0.125, 0.12},   // 12.5 -> 12 (even)
      {0.375, 0.38},                                         // 37.5 -> 38 (even)
      {2.5, 2.5},    {-0.125, -0.12},       {-0.001, -0.0},  // keeps the sign of the scaled value
      {0.0, 0.0},    {12345.678, 12345.68},
  };
  for (const auto& c : cases) {
    const double rounded = roundTwoDecimals(c.value);
    EXPECT_EQ(rounded, c.rounded) << c.value;
    EXPECT_EQ(std::signbit(rounded), std::signbit(c.rounded)) << c.value;
  }
  EXPECT_TRUE(std::isnan(roundTwoDecimals(std::nan(""))));
}

// Every case must give the same result under all four rounding modes. For example 2.5 ties to 2.0,
// while 2.6 goes to the nearest, 3.0.
TEST(NumberTextTest, RoundHalfEvenIsTheSameInEveryRoundingMode) {
  const struct {
    double value;
    double rounded;
  } cases[] = {
      {2.5, 2.0}, {3.5, 4.0},     {-2.5, -2.0}, {-3.5, -4.0},  // ties go to the even one
      {2.4, 2.0}, {2.6, 3.0},     {-2.6, -3.0},                // others to the nearest
      {0.5, 0.0}, {1e300, 1e300},
  };
  // The mode is saved before the loop and restored after it so later tests run in the mode they
  // started with.
  const int saved = std::fegetround();
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
  }
  std::fesetround(saved);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
