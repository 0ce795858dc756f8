#include "platform/runtime/fixed_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

TEST(FixedText, HoldsZeroBytesUntilFirstAssigned) {
  FixedText<5> text;
  EXPECT_EQ(text.View(), std::string(5, '\0'));
  EXPECT_EQ(text.size(), 5u);
}

TEST(FixedText, AssigningPadsWithBlanksOrCuts) {
  struct Case {
    std::string assigned;
    std::string held;
  } cases[] = {
      {"", "     "},
      {"AB", "AB   "},
      {"ABCDE", "ABCDE"},
      {"ABCDEFGH", "ABCDE"},
      {std::string("A\0B", 3), std::string("A\0B  ", 5)},  // bytes are copied, zeros too
  };
  for (const Case& c : cases) {
    FixedText<5> text;
    text = c.assigned;
    EXPECT_EQ(text.Text(), c.held) << c.assigned;
    EXPECT_EQ(FixedText<5>(c.assigned).Text(), c.held);
  }
  FixedText<3> reused("XYZ");
  reused = "Q";
  EXPECT_EQ(reused.Text(), "Q  ");  // a shorter text leaves nothing of the old one
}

TEST(FixedText, ComparesAllBytesUnsigned) {
  FixedText<6> name("AB");
  EXPECT_TRUE(name == "AB    ");
  EXPECT_FALSE(name == "AB");  // the padding takes part
  EXPECT_TRUE("AB    " == name);
  EXPECT_EQ(name, FixedText<6>("AB "));
  EXPECT_LT(FixedText<2>("A"), FixedText<2>("B"));
  EXPECT_LT(FixedText<1>("z"), FixedText<1>("\x80"));  // CP437 bytes above 127 sort high
  EXPECT_LT(FixedText<2>(), FixedText<2>(" "));        // unassigned zeros sort first
  EXPECT_GT(name, "AB");
}

TEST(FixedText, RawBytesCopyInAndOutUnchanged) {
  const unsigned char record[4] = {0x00, 0xFF, 'A', 0x20};
  FixedText<4> flags;
  std::memcpy(flags.data(), record, 4);
  EXPECT_EQ(static_cast<unsigned char>(flags[1]), 0xFF);
  EXPECT_EQ(flags[2], 'A');
  unsigned char back[4];
  std::memcpy(back, flags.data(), flags.size());
  EXPECT_EQ(std::memcmp(back, record, 4), 0);
}

}  // namespace
}  // namespace platform
