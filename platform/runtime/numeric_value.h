// The runtime's numeric value of a text (VAL) and its conversions to whole
// numbers and to the types the program's fields are held in.
//
// NumericValue reads the leading number of a text: blanks (32) skipped, an
// optional sign, digits with at most one decimal point, then an optional
// exponent (E or D in either case, an optional sign, digits). It stops at the
// first byte that cannot continue the number, so "20x" is 20, and a text
// that starts with no number is 0 ("x20", "", "-", "."). Where the runtime
// raised Overflow, magnitudes beyond the double range give +-DBL_MAX; values
// too small to hold give 0. The result is never infinite, NaN or -0.
//
// RoundToWhole rounds to the nearest whole number, halves to the even one,
// as CINT did (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). ToInt16, ToInt32 and
// ToSingle convert the same way and clamp to the target's range instead of
// raising Overflow; NaN gives 0. None of them has undefined behaviour.
#ifndef PORTICO_PLATFORM_RUNTIME_NUMERIC_VALUE_H_
#define PORTICO_PLATFORM_RUNTIME_NUMERIC_VALUE_H_

#include <cstdint>
#include <string_view>

namespace platform {

double NumericValue(std::string_view text);

double RoundToWhole(double value);
int16_t ToInt16(double value);
int32_t ToInt32(double value);
// The nearest single-precision value; beyond its range +-FLT_MAX.
float ToSingle(double value);

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_NUMERIC_VALUE_H_
