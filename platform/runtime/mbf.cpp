#include "platform/runtime/mbf.h"

#include <cmath>
#include <cstddef>

namespace platform {
namespace {

constexpr int kIeeeDoubleBits = 53;  // mantissa bits, the leading 1 included

// Bytes B hold B - 1 mantissa bytes: kBits bits of which the top one, the
// implied leading 1, is stored as the sign.
template <size_t B>
double Decode(std::span<const uint8_t, B> bytes) {
  constexpr int kBits = 8 * (B - 1);
  constexpr uint64_t kTop = uint64_t{1} << (kBits - 1);
  int exponent = bytes[B - 1];
  if (exponent == 0) return 0.0;
  uint64_t mantissa = 0;
  for (size_t i = B - 1; i-- > 0;)
    mantissa = mantissa << 8 | bytes[i];
  bool negative = (mantissa & kTop) != 0;
  mantissa |= kTop;
  int scale = exponent - 128 - kBits;  // value = mantissa x 2^scale
  if constexpr (kBits > kIeeeDoubleBits) {
    constexpr int kDrop = kBits - kIeeeDoubleBits;
    constexpr uint64_t kHalf = uint64_t{1} << (kDrop - 1);
    uint64_t rest = mantissa & ((uint64_t{1} << kDrop) - 1);
    mantissa >>= kDrop;
    scale += kDrop;
    if (rest > kHalf || (rest == kHalf && (mantissa & 1) != 0)) ++mantissa;  // at most 2^53
  }
  double value = std::ldexp(static_cast<double>(mantissa), scale);
  return negative ? -value : value;
}

template <size_t B>
std::array<uint8_t, B> Encode(double value) {
  constexpr int kBits = 8 * (B - 1);
  constexpr uint64_t kTop = uint64_t{1} << (kBits - 1);
  constexpr uint64_t kLargest = 2 * kTop - 1;
  std::array<uint8_t, B> out{};
  if (std::isnan(value) || value == 0.0) return out;
  uint64_t mantissa = kLargest;
  int exponent = 255;
  if (std::isfinite(value)) {
    int e = 0;
    double fraction = std::frexp(std::fabs(value), &e);  // in [0.5, 1)
    double scaled = std::ldexp(fraction, kBits);         // in [2^(kBits-1), 2^kBits)
    double whole = std::floor(scaled);
    double rest = scaled - whole;
    uint64_t rounded = static_cast<uint64_t>(whole);
    if (rest > 0.5 || (rest == 0.5 && (rounded & 1) != 0)) ++rounded;
    if (rounded > kLargest) {  // rounded up to the next power of two
      rounded = kTop;
      ++e;
    }
    if (e + 128 < 1) return out;  // below 2^-128: 0
    if (e + 128 <= 255) {
      mantissa = rounded;
      exponent = e + 128;
    }
  }
  mantissa &= kTop - 1;
  if (std::signbit(value)) mantissa |= kTop;
  for (size_t i = 0; i + 1 < B; ++i) {
    out[i] = static_cast<uint8_t>(mantissa & 0xFF);
    mantissa >>= 8;
  }
  out[B - 1] = static_cast<uint8_t>(exponent);
  return out;
}

}  // namespace

double DecodeMbfSingle(std::span<const uint8_t, 4> bytes) {
  return Decode<4>(bytes);
}
MbfSingle EncodeMbfSingle(double value) {
  return Encode<4>(value);
}
double DecodeMbfDouble(std::span<const uint8_t, 8> bytes) {
  return Decode<8>(bytes);
}
MbfDouble EncodeMbfDouble(double value) {
  return Encode<8>(value);
}

}  // namespace platform
