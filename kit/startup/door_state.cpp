#include "kit/startup/door_state.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/machine.h"

namespace kit {
namespace {

constexpr int kMinutesPerDay = 1440;

// The ANSI sequence of each PC colour number: the low three bits name the
// hue in the PC's order, bit 3 the bright half.
constexpr const char* kColourSequences[16] = {
    "\x1b[0;30m",   "\x1b[0;34m",   "\x1b[0;32m",   "\x1b[0;36m",   "\x1b[0;31m",   "\x1b[0;35m",
    "\x1b[0;33m",   "\x1b[0;37m",   "\x1b[0;1;30m", "\x1b[0;1;34m", "\x1b[0;1;32m", "\x1b[0;1;36m",
    "\x1b[0;1;31m", "\x1b[0;1;35m", "\x1b[0;1;33m", "\x1b[0;1;37m",
};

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

double MinutesLeftNow() {
  const double logoff = TheDoorState().LogoffMinute;
  const int minute = MinuteOfDay();
  if (minute <= logoff) return logoff - minute;
  return kMinutesPerDay - minute + logoff;
}

void CreditTime(double minutes) {
  DoorState& s = TheDoorState();
  s.CreditMinutes += minutes;
  double logoff = std::fmod(s.LogoffMinute + minutes, double{kMinutesPerDay});
  if (logoff < 0) logoff += kMinutesPerDay;
  // fmod of a value just below a whole day, plus a day, can round up to it.
  if (logoff >= kMinutesPerDay) logoff = 0;
  s.LogoffMinute = logoff;
}

void ComputeLogoffMinute() {
  DoorState& s = TheDoorState();
  // The log-off minute holds at most a day less a minute ahead: more time
  // than that counts as that much (a day or more would otherwise wrap to
  // little or nothing), and time already overdrawn leaves none (rather than
  // a day less the debt).
  const double allowed = std::clamp(s.MinutesAllowed, 0.0, double{kMinutesPerDay - 1});
  double logoff = MinuteOfDay() + allowed;
  if (logoff >= kMinutesPerDay) logoff -= kMinutesPerDay;
  s.LogoffMinute = logoff;
  s.MinutesLeft = MinutesLeftNow();
  s.EntryTime = platform::TimeText(platform::TheMachine().Wall()).substr(0, 5);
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
