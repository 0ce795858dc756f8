// The machine clock: the only source of time for everything above the host.
//
// Now() is a monotonic count of microseconds that never restarts, for
// deadlines and the timer tick. Wall() is the local date and time of day.
// The host's clock (platform/host/clock.h) reads the system; VirtualClock
// moves only when told to, which the machine's idle call does by jumping to
// the next thing that can happen.
#ifndef PORTICO_PLATFORM_CLOCK_H_
#define PORTICO_PLATFORM_CLOCK_H_

#include <cstdint>
#include <limits>
#include <string>

namespace platform {

inline constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMicrosPerSecond = 1000000;

struct WallTime {
  int year = 1980;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 2;  // 0 Sunday .. 6 Saturday, as DOS function 2Ah
  int64_t micros_since_midnight = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now() const = 0;
  // A cheap reading that changes whenever Now() has moved by the clock's
  // coarse resolution (a few milliseconds at most): while it stays the
  // same, a time read before may stand for now. Only compared for equality.
  virtual int64_t Stamp() const { return Now(); }
  virtual WallTime Wall() const = 0;
  // Virtual clocks move to `t` (never backwards); real clocks ignore it.
  virtual bool IsVirtual() const { return false; }
  virtual void AdvanceTo(int64_t /*t*/) {}
};

// Starts at the given local date and time and at Now() == 0.
class VirtualClock : public Clock {
 public:
  VirtualClock(int year, int month, int day, int hour, int minute, int second);
  int64_t Now() const override { return now_; }
  WallTime Wall() const override;
  bool IsVirtual() const override { return true; }
  void AdvanceTo(int64_t t) override;
  void Advance(int64_t micros) { AdvanceTo(now_ + micros); }
  // Moves the wall clock to a time of day on the same date or, if it is
  // earlier than now, on the next day: Now() advances by the difference.
  void AdvanceToTimeOfDay(int hour, int minute, int second);

 private:
  int64_t start_days_ = 0;    // days since 1970-01-01 at Now() == 0
  int64_t start_micros_ = 0;  // micros since midnight at Now() == 0
  int64_t now_ = 0;
};

// The PC timer ticks 1193180 / 65536 times a second (about 18.2).
inline constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

// Seconds since midnight as the runtime's TIMER gave it: the fraction of a
// second moves in timer ticks (1/18.2 s).
double SecondsSinceMidnight(const WallTime& wall);
// "hh:mm:ss" and "mm-dd-yyyy", the runtime's TIME$ and DATE$.
std::string TimeText(const WallTime& wall);
std::string DateText(const WallTime& wall);

}  // namespace platform

#endif  // PORTICO_PLATFORM_CLOCK_H_
