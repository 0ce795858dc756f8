// Clock readings for the kit's waits and notices, all from the machine
// clock. The second of the day restarts at midnight, so a wait does not
// compare against it: it takes the whole second it started in and counts on
// the machine's monotonic time from there. A 300-second wait begun at 23:58
// thus ends at 00:03, and a one-second pause started in the day's last
// second still lasts until midnight.
#ifndef PORTICO_KIT_SERVICES_CLOCK_READING_H_
#define PORTICO_KIT_SERVICES_CLOCK_READING_H_

#include <cstdint>
#include <string>

namespace kit {

// Whole seconds since midnight, fraction dropped.
int32_t SecondOfDay();
// The time of day "hh:mm:ss".
std::string ClockText();

// The machine time at which the whole second of the day will have moved on
// by `seconds` from the one now running: reached between seconds - 1 and
// seconds from now. None or fewer are reached at once.
int64_t WholeSecondsFromNow(int64_t seconds);
bool Reached(int64_t deadline);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_CLOCK_READING_H_
