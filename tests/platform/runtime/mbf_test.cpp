#include "platform/runtime/mbf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace {

TEST(Mbf, KnownSingles) {
  struct Case {
    double value;
    MbfSingle bytes;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},
      {1, {0x00, 0x00, 0x00, 0x81}},
      {-1, {0x00, 0x00, 0x80, 0x81}},
      {10, {0x00, 0x00, 0x20, 0x84}},
      {0.5, {0x00, 0x00, 0x00, 0x80}},
      {0.25, {0x00, 0x00, 0x00, 0x7F}},
      {5400, {0x00, 0xC0, 0x28, 0x8D}},
      {-2.5, {0x00, 0x00, 0xA0, 0x82}},
      {std::ldexp(1.0, -128), {0x00, 0x00, 0x00, 0x01}},             // smallest
      {std::ldexp(16777215.0, 127 - 24), {0xFF, 0xFF, 0x7F, 0xFF}},  // largest
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeMbfSingle(c.value), c.bytes) << c.value;
    EXPECT_EQ(DecodeMbfSingle(c.bytes), c.value) << c.value;
  }
}

TEST(Mbf, KnownDoubles) {
  struct Case {
    double value;
    MbfDouble bytes;
  } cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {1, {0, 0, 0, 0, 0, 0, 0x00, 0x81}},
      {-1, {0, 0, 0, 0, 0, 0, 0x80, 0x81}},
      {10, {0, 0, 0, 0, 0, 0, 0x20, 0x84}},
      {1048576, {0, 0, 0, 0, 0, 0, 0x00, 0x95}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeMbfDouble(c.value), c.bytes) << c.value;
    EXPECT_EQ(DecodeMbfDouble(c.bytes), c.value) << c.value;
  }
}

TEST(Mbf, ZeroExponentIsZeroWhateverTheMantissa) {
  EXPECT_EQ(DecodeMbfSingle(MbfSingle{0xFF, 0xFF, 0xFF, 0x00}), 0.0);
  EXPECT_EQ(DecodeMbfDouble(MbfDouble{1, 2, 3, 4, 5, 6, 0x80, 0x00}), 0.0);
  EXPECT_EQ(EncodeMbfSingle(-0.0), MbfSingle{});
  EXPECT_EQ(EncodeMbfDouble(-0.0), MbfDouble{});
}

TEST(Mbf, EverySingleRoundTrips) {
  // A spread of the 2^24 mantissas-with-sign at a few exponents, and every
  // exponent with a few mantissas.
  for (int exponent : {0x01, 0x7F, 0x81, 0x98, 0xFF}) {
    for (uint32_t mantissa = 0; mantissa < (1u << 24); mantissa += 61) {
      MbfSingle bytes = {static_cast<uint8_t>(mantissa), static_cast<uint8_t>(mantissa >> 8),
                         static_cast<uint8_t>(mantissa >> 16), static_cast<uint8_t>(exponent)};
      ASSERT_EQ(EncodeMbfSingle(DecodeMbfSingle(bytes)), bytes) << exponent << " " << mantissa;
    }
  }
  for (int exponent = 1; exponent <= 255; ++exponent) {
    for (uint32_t mantissa : {0u, 1u, 0x7FFFFFu, 0x800000u, 0xFFFFFFu, 0x123456u}) {
      MbfSingle bytes = {static_cast<uint8_t>(mantissa), static_cast<uint8_t>(mantissa >> 8),
                         static_cast<uint8_t>(mantissa >> 16), static_cast<uint8_t>(exponent)};
      ASSERT_EQ(EncodeMbfSingle(DecodeMbfSingle(bytes)), bytes) << exponent << " " << mantissa;
    }
  }
}

TEST(Mbf, IeeeValuesInRangeRoundTrip) {
  // Every IEEE double from 2^-128 to below 2^127 fits a MBF double, whose
  // mantissa is longer; every float in that range fits a MBF single.
  const double doubles[] = {0.1,
                            -0.1,
                            1.0 / 3.0,
                            123456789.123456789,
                            86399.9,
                            1e-38,
                            -1e38,
                            1.7e38,
                            std::ldexp(1.0, -128),
                            std::ldexp(1.0, 126) * (2 - std::ldexp(1.0, -52))};
  for (double value : doubles)
    EXPECT_EQ(DecodeMbfDouble(EncodeMbfDouble(value)), value) << value;
  const float singles[] = {0.1f,
                           -0.1f,
                           1.0f / 3.0f,
                           86399.9f,
                           1e-38f,
                           -1e38f,
                           1.7e38f,
                           5400.0f,
                           std::ldexp(1.0f, -126),
                           std::ldexp(16777215.0f, 103)};
  for (float value : singles)
    EXPECT_EQ(DecodeMbfSingle(EncodeMbfSingle(value)), value) << value;
}

TEST(Mbf, EncodingRoundsToNearestEven) {
  // 1 + 2^-24 is halfway between two singles: it goes to the even one, 1.
  EXPECT_EQ(EncodeMbfSingle(1 + std::ldexp(1.0, -24)), EncodeMbfSingle(1));
  EXPECT_EQ(DecodeMbfSingle(EncodeMbfSingle(1 + 3 * std::ldexp(1.0, -24))),
            1 + std::ldexp(1.0, -22));
  // Rounding up can carry into the exponent.
  EXPECT_EQ(EncodeMbfSingle(2 - std::ldexp(1.0, -30)), EncodeMbfSingle(2));
  // A double's last three mantissa bits are rounded off when decoded.
  MbfDouble one_and_a_bit = {0x04, 0, 0, 0, 0, 0, 0x00, 0x81};  // 1 + 2^-53: half, even
  EXPECT_EQ(DecodeMbfDouble(one_and_a_bit), 1.0);
  MbfDouble above_half = {0x05, 0, 0, 0, 0, 0, 0x00, 0x81};
  EXPECT_EQ(DecodeMbfDouble(above_half), 1 + std::ldexp(1.0, -52));
  MbfDouble half_odd = {0x0C, 0, 0, 0, 0, 0, 0x00, 0x81};  // 1 + 3 x 2^-53: half, up to even
  EXPECT_EQ(DecodeMbfDouble(half_odd), 1 + std::ldexp(1.0, -51));
}

TEST(Mbf, OutOfRangeValuesClamp) {
  const double inf = std::numeric_limits<double>::infinity();
  const MbfSingle largest = {0xFF, 0xFF, 0x7F, 0xFF};
  const MbfSingle most_negative = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(EncodeMbfSingle(1e39), largest);
  EXPECT_EQ(EncodeMbfSingle(DBL_MAX), largest);
  EXPECT_EQ(EncodeMbfSingle(inf), largest);
  EXPECT_EQ(EncodeMbfSingle(-inf), most_negative);
  EXPECT_EQ(EncodeMbfSingle(std::ldexp(1.0, 127)), largest);  // just past the top
  EXPECT_EQ(EncodeMbfSingle(std::ldexp(1.0, -129)), MbfSingle{});
  EXPECT_EQ(EncodeMbfSingle(-1e-300), MbfSingle{});
  EXPECT_EQ(EncodeMbfSingle(5e-324), MbfSingle{});
  EXPECT_EQ(EncodeMbfSingle(std::numeric_limits<double>::quiet_NaN()), MbfSingle{});
  EXPECT_EQ(EncodeMbfDouble(std::numeric_limits<double>::quiet_NaN()), MbfDouble{});
  const MbfDouble largest_double = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF};
  EXPECT_EQ(EncodeMbfDouble(1e300), largest_double);
  EXPECT_EQ(EncodeMbfDouble(-inf)[6], 0xFF);
  // The largest MBF double rounds up to 2^127 as an IEEE double, which the
  // format cannot hold: it clamps back to the largest.
  EXPECT_EQ(DecodeMbfDouble(largest_double), std::ldexp(1.0, 127));
  EXPECT_EQ(EncodeMbfDouble(DecodeMbfDouble(largest_double)), largest_double);
}

}  // namespace
}  // namespace platform
