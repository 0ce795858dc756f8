#include "platform/host/clock.h"

#include <time.h>

namespace platform {

int64_t RealClock::Now() const {
  // Not the coarse clock, though every port access reads this: after a
  // wait that timed out at a deadline, the coarse clock can still read
  // before it, and the idle call would wake again at once.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

int64_t RealClock::Stamp() const {
  // The coarse clock is read from memory the kernel updates at its tick,
  // without the counter read and arithmetic of the precise one.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

WallTime RealClock::Wall() const {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  WallTime w;
  w.year = local.tm_year + 1900;
  w.month = local.tm_mon + 1;
  w.day = local.tm_mday;
  w.weekday = local.tm_wday;
  w.micros_since_midnight =
      (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) *
          kMicrosPerSecond +
      ts.tv_nsec / 1000;
  return w;
}

}  // namespace platform
