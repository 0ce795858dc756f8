#include "platform/runtime/numeric_value.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace platform {
namespace {

TEST(NumericValue, ReadsTheLeadingNumber) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"20x", 20},      {"x20", 0},          {" -1", -1},   {" 0", 0},          {"", 0},
      {"   ", 0},       {"1e3", 1000},       {"1E3", 1000}, {"1d3", 1000},      {"1D+3", 1000},
      {"25E-1", 2.5},   {"-1.5e-1x", -0.15}, {"+7", 7},     {"-", 0},           {"+", 0},
      {".", 0},         {"-.", 0},           {".5", 0.5},   {"-.25", -0.25},    {"5.", 5},
      {"1.2.3", 1.2},   {"1e", 1},           {"1e+", 1},    {"1e-x", 1},        {"2E 3", 2},
      {"1,000", 1},     {"- 5", 0},          {"--5", 0},    {"  19200", 19200}, {"-1", -1},
      {"0 ", 0},        {"3 4", 3},          {"\t5", 0},    {"&H10", 0},        {"12:30:00", 12},
      {"0x1A", 0},      {"inf", 0},          {"nan", 0},    {"00012", 12},      {"007.50", 7.5},
      {"1e0003", 1000}, {"COM1", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumericValue, ManyDigitsAndHugeExponentsStayFinite) {
  const double max = std::numeric_limits<double>::max();
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"1234567890123456789012345678901234567890", 1234567890123456789012345678901234567890.0},
      {"0.0000000000000000000000000000000000000001", 1e-40},
      {"1e308", 1e308},
      {"1e309", max},
      {"-1e309", -max},
      {"1e99999999999999999999", max},
      {"-9e99999999999999999999", -max},
      {"1e-400", 0},
      {"-1e-99999999999999999999", 0},
      {"0e99999999999999999999", 0},
      {std::string(400, '9'), max},
      {"0." + std::string(400, '0') + "1", 0},
      {"0." + std::string(400, '0') + "1e420", 1e19},
      {std::string(400, '1') + "e-400", 0.11111111111111111},
  };
  for (const Case& c : cases) {
    double value = NumericValue(c.text);
    EXPECT_TRUE(std::isfinite(value)) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  EXPECT_FALSE(std::signbit(NumericValue("-0")));
  EXPECT_FALSE(std::signbit(NumericValue("-1e-400")));
}

TEST(RoundToWhole, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    double whole;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4, 2},
      {2.6, 3},
      {-2.6, -3},
      {0.49999999999999994, 0},
      {101.5, 102},
      {34.5, 34},
      {4503599627370497.0, 4503599627370497.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundToWhole(c.value), c.whole) << c.value;
}

TEST(IntegerConversion, RoundsThenClampsWithoutWrapping) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int16_t int16;
    int32_t int32;
  } cases[] = {
      {2.5, 2, 2},
      {-3.5, -4, -4},
      {32767.4, 32767, 32767},
      {32767.5, 32767, 32768},
      {32768, 32767, 32768},
      {-32768.5, -32768, -32768},
      {-40000, -32768, -40000},
      {2147483647.5, 32767, 2147483647},
      {-2147483648.0, -32768, -2147483647 - 1},
      {1e300, 32767, 2147483647},
      {-1e300, -32768, -2147483647 - 1},
      {inf, 32767, 2147483647},
      {-inf, -32768, -2147483647 - 1},
      {nan, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToInt16(c.value), c.int16) << c.value;
    EXPECT_EQ(ToInt32(c.value), c.int32) << c.value;
  }
}

TEST(ToSingle, ClampsToTheSingleRange) {
  EXPECT_EQ(ToSingle(1e39), FLT_MAX);
  EXPECT_EQ(ToSingle(-1e300), -FLT_MAX);
  EXPECT_EQ(ToSingle(std::numeric_limits<double>::infinity()), FLT_MAX);
  EXPECT_EQ(ToSingle(std::numeric_limits<double>::quiet_NaN()), 0.0f);
  EXPECT_EQ(ToSingle(0.1), 0.1f);
  EXPECT_EQ(ToSingle(5400), 5400.0f);
}

}  // namespace
}  // namespace platform
