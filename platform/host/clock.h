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
  // The coarse clock, which the kernel updates at its tick.
  int64_t Stamp() const override;
  WallTime Wall() const override;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CLOCK_H_
