#include "platform/runtime/numeric_value.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

size_t SkipDigits(std::string_view text, size_t i) {
  while (i < text.size() && IsDigit(text[i]))
    ++i;
  return i;
}

// The decimal exponent of a mantissa's leading digit: digits before the
// point, or minus the zeros after it. Tells overflow from underflow when the
// parse is out of range.
long long LeadingPosition(std::string_view mantissa) {
  size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) return static_cast<long long>(whole.size() - first);
  if (point == std::string_view::npos) return 0;
  std::string_view fraction = mantissa.substr(point + 1);
  size_t nonzero = fraction.find_first_not_of('0');
  return nonzero == std::string_view::npos ? 0 : -static_cast<long long>(nonzero);
}

// The exponent's digits as a number, saturated far beyond any double's.
long long ExponentValue(std::string_view digits, bool negative) {
  long long value = 0;
  for (char c : digits) {
    if (value < 1'000'000'000) value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

template <typename Int>
Int ToInteger(double value) {
  if (std::isnan(value)) return 0;
  double rounded = RoundToWhole(value);
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(rounded);
}

}  // namespace

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t start = i;
  i = SkipDigits(text, i);
  bool digits = i > start;
  if (i < text.size() && text[i] == '.') {
    size_t fraction = i + 1;
    i = SkipDigits(text, fraction);
    digits = digits || i > fraction;
  }
  if (!digits) return 0.0;
  std::string number(text.substr(start, i - start));
  std::string_view mantissa(text.substr(start, i - start));
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    bool exponent_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      exponent_negative = text[j] == '-';
      ++j;
    }
    size_t end = SkipDigits(text, j);
    if (end > j) {  // "1E" and "1E+" are just 1
      number += exponent_negative ? "e-" : "e";
      number.append(text.substr(j, end - j));
      exponent = ExponentValue(text.substr(j, end - j), exponent_negative);
    }
  }
  double value = 0.0;
  std::errc error = std::from_chars(number.data(), number.data() + number.size(), value).ec;
  if (error == std::errc::result_out_of_range) {
    value = exponent + LeadingPosition(mantissa) > 0 ? std::numeric_limits<double>::max() : 0.0;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  if (value == 0.0) return 0.0;
  return negative ? -value : value;
}

double RoundToWhole(double value) {
  if (!std::isfinite(value)) return value;
  double rounded = std::round(value);  // halves away from zero
  if (std::fabs(value - std::trunc(value)) == 0.5 && std::fmod(rounded, 2.0) != 0.0) {
    rounded -= std::copysign(1.0, value);
  }
  return rounded;
}

int16_t ToInt16(double value) {
  return ToInteger<int16_t>(value);
}
int32_t ToInt32(double value) {
  return ToInteger<int32_t>(value);
}

float ToSingle(double value) {
  if (std::isnan(value)) return 0.0f;
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value >= kMax) return std::numeric_limits<float>::max();
  if (value <= -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

}  // namespace platform
