// Output to the caller and the console: colours, the order of a print's
// parts on both sides, centring, erasing and clearing.
#include "kit/services/output.h"

#include <gtest/gtest.h>

#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;

class OutputTest : public KitTest {
 protected:
  void SetUp() override { StartRemoteCaller(); }
};

TEST_F(OutputTest, Smoke) {
  PrintColour("Hello", No, Yes, LightRed);
  EXPECT_EQ(Received(), "\x1b[0;1;31mHello\r\n");
  EXPECT_EQ(ScreenLine(1), "Hello");
  EXPECT_EQ(Attr(1, 1), 0x0C);
}

}  // namespace
}  // namespace kit
