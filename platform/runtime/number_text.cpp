#include "platform/runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace platform {
namespace {

// How each precision was written: the digits shown positionally at most,
// and the exponent letter.
struct Precision {
  int digits;
  char exponent_letter;
};
constexpr Precision kSingle{7, 'E'};
constexpr Precision kDouble{16, 'D'};

// `value` is finite and not zero. Shortest round-trip digits come from
// to_chars in scientific form, "d.ddde+XX".
template <typename Real>
std::string Format(Real value, Precision precision) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, result.ptr - buffer);
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  int n = static_cast<int>(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  int positional = point >= n ? point : (point > 0 ? n : n - point);
  std::string out(negative ? "-" : " ");
  if (positional <= precision.digits || positional <= n) {
    if (point <= 0) {
      out += '.';
      out.append(-point, '0');
      out += digits;
    } else if (point < n) {
      out.append(digits, 0, point);
      out += '.';
      out.append(digits, point);
    } else {
      out += digits;
      out.append(point - n, '0');
    }
    return out;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += precision.exponent_letter;
  out += exponent < 0 ? '-' : '+';
  std::string magnitude = std::to_string(std::abs(exponent));
  if (magnitude.size() < 2) out += '0';
  out += magnitude;
  return out;
}

template <typename Real>
std::string RealText(Real value, Precision precision) {
  if (std::isnan(value) || value == 0) return " 0";
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<Real>::max(), value);
  return Format(value, precision);
}

}  // namespace

std::string NumberText(int32_t value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

std::string NumberText(float value) {
  return RealText(value, kSingle);
}
std::string NumberText(double value) {
  return RealText(value, kDouble);
}

std::string PrintNumberText(int32_t value) {
  return NumberText(value) + ' ';
}
std::string PrintNumberText(float value) {
  return NumberText(value) + ' ';
}
std::string PrintNumberText(double value) {
  return NumberText(value) + ' ';
}

}  // namespace platform
