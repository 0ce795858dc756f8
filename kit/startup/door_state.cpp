#include "kit/startup/door_state.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/machine.h"

namespace kit {
namespace {

constexpr int kMinutesPerDay = 1440;
constexpr double kSecondsPerMinute = 60;
// The most time a caller holds: a day less a minute.
constexpr double kMostSecondsLeft = (kMinutesPerDay - 1) * kSecondsPerMinute;

// The ANSI sequence of each PC colour number: the low three bits name the
// hue in the PC's order, bit 3 the bright half.
constexpr const char* kColourSequences[16] = {
    "\x1b[0;30m",   "\x1b[0;34m",   "\x1b[0;32m",   "\x1b[0;36m",   "\x1b[0;31m",   "\x1b[0;35m",
    "\x1b[0;33m",   "\x1b[0;37m",   "\x1b[0;1;30m", "\x1b[0;1;34m", "\x1b[0;1;32m", "\x1b[0;1;36m",
    "\x1b[0;1;31m", "\x1b[0;1;35m", "\x1b[0;1;33m", "\x1b[0;1;37m",
};

// The log-off moment `seconds` from now on the caller's clock (kept within
// 0 and the most a caller holds), and its minute of the day.
void SetSecondsLeft(double seconds) {
  DoorState& s = TheDoorState();
  platform::Machine& machine = platform::TheMachine();
  seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kMostSecondsLeft);
  const int64_t from = s.CallerClockStopped ? s.ClockStoppedAt : machine.Now();
  s.LogoffAt = from + static_cast<int64_t>(std::llround(seconds * platform::kMicrosPerSecond));
  const double at = platform::SecondsSinceMidnight(machine.Wall()) + SecondsLeftNow();
  s.LogoffMinute = std::fmod(std::floor(at / kSecondsPerMinute), double{kMinutesPerDay});
}

}  // namespace

DoorState& TheDoorState() {
  return platform::TheMachine().Resident<DoorState>();
}

void SetPresentationConstants() {
  DoorState& s = TheDoorState();
  for (int i = 0; i < 16; ++i)
    s.ColourTable[i] = kColourSequences[i];
  s.SeqBlink = "\x1b[5m";
  s.SeqReset = "\x1b[0m";
  s.SeqUnderline = "\x1b[4m";
  s.SeqReverse = "\x1b[7m";
  s.AllBytes.clear();
  for (int b = 0; b < 256; ++b)
    s.AllBytes += static_cast<char>(b);
  s.Yes = Yes;
  s.No = No;
  s.SingleKey = -1;
  s.FileNotFoundText = "File not found - Please report to sysop!";
  s.SysopAwayText = "Sorry, the sysop isn't around right now!";
}

bool LocalMode() {
  return TheDoorState().BaudRate == 1;
}

int16_t DriverPort() {
  return static_cast<int16_t>(TheDoorState().ComPort);
}

int MinuteOfDay() {
  const double seconds = platform::SecondsSinceMidnight(platform::TheMachine().Wall());
  return static_cast<int>(std::floor(seconds / 60));
}

double SecondsLeftNow() {
  const DoorState& s = TheDoorState();
  const int64_t now = s.CallerClockStopped ? s.ClockStoppedAt : platform::TheMachine().Now();
  return std::max<int64_t>(0, s.LogoffAt - now) / double{platform::kMicrosPerSecond};
}

double MinutesLeftNow() {
  return std::ceil(SecondsLeftNow() / 60);
}

void ComputeLogoffMinute() {
  DoorState& s = TheDoorState();
  const double seconds = std::floor(s.SecondsAllowed / 60) == s.MinutesAllowed
                             ? s.SecondsAllowed
                             : s.MinutesAllowed * kSecondsPerMinute;
  SetSecondsLeft(seconds);
  s.MinutesLeft = MinutesLeftNow();
  s.EntryTime = platform::TimeText(platform::TheMachine().Wall()).substr(0, 5);
}

void CreditTime(double minutes) {
  DoorState& s = TheDoorState();
  s.CreditMinutes += minutes;
  SetSecondsLeft(SecondsLeftNow() + minutes * kSecondsPerMinute);
}

void StopCallerClock() {
  DoorState& s = TheDoorState();
  if (s.CallerClockStopped) return;
  s.ClockStoppedAt = platform::TheMachine().Now();
  s.CallerClockStopped = 1;
}

double StartCallerClock() {
  DoorState& s = TheDoorState();
  if (!s.CallerClockStopped) return 0;
  const double left = SecondsLeftNow();
  const int64_t stopped = platform::TheMachine().Now() - s.ClockStoppedAt;
  s.CallerClockStopped = 0;
  SetSecondsLeft(left);
  return static_cast<double>(stopped) / platform::kMicrosPerSecond;
}

void DecideCallerIsSysop() {
  DoorState& s = TheDoorState();
  if (s.CallerFirstName == "Sysop" || s.CallerName == s.SysopName) s.CallerIsSysop = 1;
}

std::string FirstName(const std::string& name) {
  return name.substr(0, name.find(' '));
}

bool IsPcboard14(const std::string& kind) {
  return kind == "PCB14" || kind == "PCB145";
}

bool IsPcboard12(const std::string& kind) {
  return kind.compare(0, 5, "PCB12") == 0;
}

}  // namespace kit
