#include "sdk/records/number_text.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "sdk/records/text_form.h"

namespace com::quorvex::qvxsdk {
namespace {

// The shortest round-trip digits of a finite, nonzero magnitude and its decimal
// exponent: value = d.ddd × 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal parseScientific(std::string_view text) {
  const std::size_t e = text.find('e');
  Decimal decimal;
  for (const char c : text.substr(0, e)) {
    if (c != '.') decimal.digits += c;
  }
  const std::string_view exponent = text.substr(e + 1);
  std::from_chars(exponent.data() + 1, exponent.data() + exponent.size(), decimal.exponent);
  if (exponent.front() == '-') decimal.exponent = -decimal.exponent;
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  return decimal;
}

// `precision` digits after the point, or the shortest round trip when absent.
std::string scientificText(double magnitude, std::optional<int> precision) {
  char buffer[64];
  const auto result = precision ? std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                std::chars_format::scientific, *precision)
                                : std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                std::chars_format::scientific);
  return std::string(buffer, result.ptr);
}

// The shortest round-trip digits. A single digit is always written with a second one
// ("5.0"), so a two-digit decimal that also reads back is as short; the closer of the
// two wins ("4.9E-324" rather than "5.0E-324").
Decimal shortestDecimal(double magnitude) {
  const std::string shortest = scientificText(magnitude, std::nullopt);
  if (shortest.find('.') == std::string::npos) {
    const std::string twoDigits = scientificText(magnitude, 1);
    double readBack = 0;
    std::from_chars(twoDigits.data(), twoDigits.data() + twoDigits.size(), readBack);
    if (readBack == magnitude) return parseScientific(twoDigits);
  }
  return parseScientific(shortest);
}

std::string exponentForm(const Decimal& d) {
  const std::string fraction = d.digits.size() > 1 ? d.digits.substr(1) : "0";
  return d.digits.substr(0, 1) + "." + fraction + "E" + std::to_string(d.exponent);
}

std::string plainForm(const Decimal& d) {
  if (d.exponent < 0) return "0." + std::string(std::size_t(-d.exponent - 1), '0') + d.digits;
  const auto integerDigits = std::size_t(d.exponent) + 1;
  if (d.digits.size() <= integerDigits) {
    return d.digits + std::string(integerDigits - d.digits.size(), '0') + ".0";
  }
  return d.digits.substr(0, integerDigits) + "." + d.digits.substr(integerDigits);
}

}  // namespace

std::string numberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0.0) return sign + "0.0";
  const double magnitude = std::fabs(value);
  const Decimal decimal = shortestDecimal(magnitude);
  const bool useExponent = magnitude >= 1e7 || magnitude < 1e-3;
  return sign + (useExponent ? exponentForm(decimal) : plainForm(decimal));
}

std::string numberText(int32_t value) {
  return std::to_string(value);
}

std::string listText(const std::vector<int32_t>& values) {
  return toText(values);
}

std::string listText(const std::vector<double>& values) {
  return toText(values);
}

double roundHalfEven(double x) {
  // std::round sends ties away from zero; a tie instead goes to the even neighbour,
  // which is twice the rounded half.
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return std::round(x);
}

double roundTwoDecimals(double value) {
  return roundHalfEven(value * 100.0) / 100.0;
}

}  // namespace com::quorvex::qvxsdk
