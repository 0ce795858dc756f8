// The host's clock: the system's monotonic clock for Now() and its local
// time for Wall(). Everything above the host sees it as a platform::Clock.
#ifndef PORTICO_PLATFORM_HOST_CLOCK_H_
#define PORTICO_PLATFORM_HOST_CLOCK_H_

#include <cstdint>

#include "platform/clock.h"

namespace platform {

class RealClock : public Clock {
 public:
  int64_t Now() const override;
  // The coarse clock, looked at once in kStampReads calls: the machine asks
  // at every port access, thousands of times a millisecond while output
  // flows, and its idle call reads Now() itself.
  int64_t Stamp() const override {
    if (++stamp_calls_ % kStampReads == 0) stamp_ = CoarseNanos();
    return stamp_;
  }
  WallTime Wall() const override;

 private:
  static constexpr uint32_t kStampReads = 32;
  static int64_t CoarseNanos();
  mutable uint32_t stamp_calls_ = 0;
  mutable int64_t stamp_ = 0;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CLOCK_H_
