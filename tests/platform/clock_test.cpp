#include "platform/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(VirtualClock, WallTimeFollowsTheMonotonicCount) {
  VirtualClock clock(2024, 2, 28, 23, 59, 30);
  EXPECT_EQ(TimeText(clock.Wall()), "23:59:30");
  EXPECT_EQ(DateText(clock.Wall()), "02-28-2024");
  EXPECT_EQ(clock.Wall().weekday, 3);  // a Wednesday
  clock.Advance(31 * kMicrosPerSecond);
  EXPECT_EQ(TimeText(clock.Wall()), "00:00:01");
  EXPECT_EQ(DateText(clock.Wall()), "02-29-2024");
  EXPECT_EQ(clock.Wall().weekday, 4);
  EXPECT_EQ(clock.Now(), 31 * kMicrosPerSecond);
}

TEST(VirtualClock, NeverMovesBackwards) {
  VirtualClock clock(2024, 1, 1, 0, 0, 0);
  clock.AdvanceTo(500);
  clock.AdvanceTo(100);
  EXPECT_EQ(clock.Now(), 500);
}

TEST(VirtualClock, AdvanceToTimeOfDayWrapsToTheNextDay) {
  VirtualClock clock(2024, 1, 1, 23, 0, 0);
  clock.AdvanceToTimeOfDay(1, 0, 0);
  EXPECT_EQ(clock.Now(), 2 * 3600 * kMicrosPerSecond);
  EXPECT_EQ(DateText(clock.Wall()), "01-02-2024");
}

TEST(SecondsSinceMidnight, WholeSecondsExactFractionInTicks) {
  VirtualClock clock(2024, 1, 1, 23, 50, 0);
  EXPECT_EQ(SecondsSinceMidnight(clock.Wall()), 85800.0);
  clock.Advance(kMicrosPerSecond / 2);  // 9.1 ticks into the second
  EXPECT_DOUBLE_EQ(SecondsSinceMidnight(clock.Wall()), 85800.0 + 9 / kTicksPerSecond);
}

}  // namespace
}  // namespace platform
