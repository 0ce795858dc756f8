/*
 * Turns a count of microseconds into calendar dates and formats them as text. A virtual clock
 * stores its start as a day number plus microseconds since midnight and adds the elapsed time on
 * each reading, so only now_ changes.
 */
#include "platform/clock.h"

#include <cstdio>

namespace platform {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months of the previous year, which puts the leap day at the end
  // of the year.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of a year that starts on March 1: March 1 gives 0 and January 1 gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The offset makes 1970-01-01 day 0: era 4 and day 135080 within it give 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on day 146096, the era's
  // final day, which would otherwise give year 400 instead of 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

}  // namespace

VirtualClock::VirtualClock(int year, int month, int day, int hour, int minute, int second)
    : start_days_(DaysFromCivil(year, month, day)),
      start_micros_((static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * kMicrosPerSecond) {
}

WallTime VirtualClock::Wall() const {
  const int64_t total = start_micros_ + now_;
  const int64_t days = start_days_ + total / kMicrosPerDay;
  WallTime w;
  CivilFromDays(days, w.year, w.month, w.day);
  // Adding 11 keeps the sum positive for days before 1970, and day 0 gives 11 % 7 = 4, Thursday.
  w.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  w.micros_since_midnight = total % kMicrosPerDay;
  return w;
}

void VirtualClock::AdvanceTo(int64_t t) {
  // An earlier time is ignored, so a negative Advance has no effect.
  if (t > now_) now_ = t;
}

void VirtualClock::AdvanceToTimeOfDay(int hour, int minute, int second) {
  const int64_t target =
      (static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * kMicrosPerSecond;
  const int64_t current = Wall().micros_since_midnight;
  int64_t delta = target - current;
  // From 23:00 to 01:00 the difference is -22 hours, which becomes 2; a target equal to the
  // current time moves nothing.
  if (delta < 0) delta += kMicrosPerDay;
  Advance(delta);
}

double SecondsSinceMidnight(const WallTime& wall) {
  // Whole seconds stay exact (minute arithmetic depends on it); the fraction
  // moves in timer ticks.
  const int64_t whole = wall.micros_since_midnight / kMicrosPerSecond;
  const int64_t micros = wall.micros_since_midnight % kMicrosPerSecond;
  // Truncates to whole ticks: half a second is 9.1 ticks, so 9, returned as about 0.494.
  const int ticks = static_cast<int>(static_cast<double>(micros) * kTicksPerSecond /
                                     static_cast<double>(kMicrosPerSecond));
  return static_cast<double>(whole) + ticks / kTicksPerSecond;
}

std::string TimeText(const WallTime& wall) {
  const int64_t s = wall.micros_since_midnight / kMicrosPerSecond;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

std::string DateText(const WallTime& wall) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", wall.month % 100, wall.day % 100,
                wall.year % 10000);
  return text;
}

}  // namespace platform
