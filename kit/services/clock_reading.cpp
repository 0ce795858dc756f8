/*
 * Reads the machine's wall clock and turns whole-second waits into deadlines on its running clock.
 */
#include "kit/services/clock_reading.h"

#include "platform/clock.h"
#include "platform/machine.h"

namespace kit {

int32_t SecondOfDay() {
  const platform::WallTime wall = platform::TheMachine().Wall();
  return static_cast<int32_t>(wall.micros_since_midnight / platform::kMicrosPerSecond);
}

std::string ClockText() {
  return platform::TimeText(platform::TheMachine().Wall());
}

// Deadlines fall where the wall clock's second changes: at 12:00:05.3, 2 seconds give a deadline
// 1.7 s ahead, at 12:00:07.
int64_t WholeSecondsFromNow(int64_t seconds) {
  platform::Machine& machine = platform::TheMachine();
  const int64_t into_second = machine.Wall().micros_since_midnight % platform::kMicrosPerSecond;
  return machine.Now() - into_second + seconds * platform::kMicrosPerSecond;
}

bool Reached(int64_t deadline) {
  return platform::TheMachine().Now() >= deadline;
}

}  // namespace kit
