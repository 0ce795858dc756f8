#include "platform/runtime/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "platform/runtime/numeric_value.h"

namespace platform {
namespace {

TEST(NumberText, IntegersCarryTheSignPosition) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {
      {45, " 45"}, {-3, "-3"}, {0, " 0"}, {32767, " 32767"}, {-2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text);
    EXPECT_EQ(PrintNumberText(c.value), std::string(c.text) + " ");
  }
  EXPECT_EQ(NumberText(int16_t{-7}), "-7");  // an int16 field is an integer, not a real
}

TEST(NumberText, Singles) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {45.0f, " 45"},
      {-3.0f, "-3"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {2.5f, " 2.5"},
      {0.1f, " .1"},  // no 0 before the point
      {-0.25f, "-.25"},
      {5400.0f, " 5400"},
      {123456.7f, " 123456.7"},
      {1234567.0f, " 1234567"},
      {10000000.0f, " 1E+07"},  // 8 positions: exponent form
      {12000000.0f, " 1.2E+07"},
      {16777216.0f, " 16777216"},  // every digit significant: no padding zeros
      {-1e20f, "-1E+20"},
      {1e-7f, " .0000001"},  // 7 positions after the point
      {1e-8f, " 1E-08"},
      {1.5e-7f, " 1.5E-07"},
      {0.001f, " .001"},
      {1.0f / 3.0f, " .33333334"},
      {1.0f / 30.0f, " 3.3333335E-02"},
      {FLT_MAX, " 3.4028235E+38"},
      {FLT_MIN, " 1.1754944E-38"},
      {std::numeric_limits<float>::infinity(), " 3.4028235E+38"},
      {-std::numeric_limits<float>::infinity(), "-3.4028235E+38"},
      {std::numeric_limits<float>::quiet_NaN(), " 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
    EXPECT_EQ(PrintNumberText(c.value), std::string(c.text) + " ");
  }
}

TEST(NumberText, Doubles) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {45, " 45"},
      {-45, "-45"},
      {2.5, " 2.5"},
      {0.1, " .1"},
      {0.1 + 0.2, " .30000000000000004"},
      {1.0 / 3.0, " .3333333333333333"},
      {1234567890123456.0, " 1234567890123456"},
      {1e15, " 1000000000000000"},
      {1e16, " 1D+16"},
      {9007199254740994.0, " 9007199254740994"},
      {1e-16, " .0000000000000001"},
      {1e-17, " 1D-17"},
      {-2.5e-20, "-2.5D-20"},
      {1e100, " 1D+100"},
      {1.7976931348623157e308, " 1.7976931348623157D+308"},
      {5e-324, " 5D-324"},
      {12345678.0, " 12345678"},  // a double keeps 16 positions
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

TEST(NumberText, TheDigitsGiveTheValueBack) {
  const double doubles[] = {0.1,
                            1.0 / 3.0,
                            2.0 / 3.0,
                            1e-300,
                            123.456,
                            -9.87654321e123,
                            4.9e-324,
                            1.7976931348623157e308,
                            0.30000000000000004};
  for (double value : doubles)
    EXPECT_EQ(NumericValue(NumberText(value)), value) << value;
  const float singles[] = {0.1f, 1.0f / 3.0f, 3.14159265f, 1e-38f, 16777215.0f, 1e-45f, 0.7f};
  for (float value : singles) {
    EXPECT_EQ(static_cast<float>(NumericValue(NumberText(value))), value) << value;
  }
}

}  // namespace
}  // namespace platform
