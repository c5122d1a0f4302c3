// Text form and rounding of numbers. The text form serves the debug text forms, the JSON
// writer and the list texts of the measurement record: integers in plain decimal; a
// double in the shortest decimal that reads back to the same value, with at least one
// digit after the point, switching to exponent form ("1.0E7", "1.0E-4") at magnitudes
// of 1e7 or more and below 1e-3; zero as "0.0" or "-0.0".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace com::quorvex::qvxsdk {

/// The text form of a double; NaN and infinities read "NaN", "Infinity", "-Infinity".
std::string numberText(double value);

/// Plain decimal, "-" before a negative value.
std::string numberText(int32_t value);

/// "[", the elements' text forms joined by ", ", "]".
std::string listText(const std::vector<int32_t>& values);
std::string listText(const std::vector<double>& values);

/// `x` rounded to the nearest whole number, a tie going to the even one (2.5 -> 2,
/// 3.5 -> 4, -2.5 -> -2). Independent of the floating-point rounding mode.
double roundHalfEven(double x);

/// `value` times 100, rounded half to even, divided by 100.
double roundTwoDecimals(double value);

}  // namespace com::quorvex::qvxsdk
