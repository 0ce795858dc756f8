// The real numbers of the BBS's files in Microsoft Binary Format (MBF).
//
// A single is 4 bytes, a double 8, little-endian: mantissa bytes from the
// lowest up, then the exponent byte last. The top bit of the byte before the
// exponent is the sign; the mantissa's leading 1 is implied. The value is
// 0.1mmm... (binary) x 2^(exponent - 128), and exponent byte 0 means 0
// whatever the other bytes hold. So 1.0 is 00 00 00 81, -1.0 00 00 80 81
// and 10.0 00 00 20 84. Magnitudes run from 2^-128 to just below 2^127.
//
// Decoding gives the exact value for a single; a double's 56-bit mantissa is
// rounded to the 53 bits of an IEEE double, halves to even. Encoding rounds
// to the format's mantissa the same way, so every value the target format
// holds comes back exactly. Beyond the range an encoding clamps to the
// largest magnitude of the sign; below the smallest, and -0, it gives 0 (all
// zero bytes); NaN gives 0 as well. Nothing here has undefined behaviour.
#ifndef PORTICO_PLATFORM_RUNTIME_MBF_H_
#define PORTICO_PLATFORM_RUNTIME_MBF_H_

#include <array>
#include <cstdint>
#include <span>

namespace platform {

using MbfSingle = std::array<uint8_t, 4>;
using MbfDouble = std::array<uint8_t, 8>;

double DecodeMbfSingle(std::span<const uint8_t, 4> bytes);
MbfSingle EncodeMbfSingle(double value);

double DecodeMbfDouble(std::span<const uint8_t, 8> bytes);
MbfDouble EncodeMbfDouble(double value);

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_MBF_H_
