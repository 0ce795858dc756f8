// Warnings at 5, 3 and 1 minutes left; the end of the door when time is up.
//
// The caller's time runs out at the log-off moment (door_state.h), whatever
// the door is doing: a prompt's waits and every coloured print check it,
// and so does every wait for output to drain, so a caller who stops reading
// (or a slow line) cannot carry the run past it. None of it runs while the
// caller's clock is stopped for a sysop chat; it all resumes after.
#ifndef PORTICO_KIT_SERVICES_TIME_WARNING_H_
#define PORTICO_KIT_SERVICES_TIME_WARNING_H_

#include <cstdint>

namespace kit {

// Each warning once, when `minutes_left` is exactly its minute; at 0 or
// less "Sorry, but your time is up!" and CloseDoor (once: a check inside
// the notice's own output does not start it again).
void TimeWarning(double minutes_left);
// MinutesLeft refreshed from the log-off moment, then TimeWarning.
void CheckTime();
// The check of a wait for output to drain: the time-up alone (a warning's
// own output would wait again), and never once the door is closing.
void CheckTimeUp();
// After the time is up, a wait for output to drain ends this long past the
// log-off moment however much is still queued: a caller who does not read
// cannot hold the door open.
inline constexpr int64_t kDrainAfterTimeUp = 60 * 1000000LL;
bool DrainGivenUp();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_TIME_WARNING_H_
