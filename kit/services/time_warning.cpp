#include "kit/services/time_warning.h"

#include "kit/services/closing.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"

namespace kit {
namespace {

struct Warning {
  int minutes;
  const char* text;
};

constexpr Warning kWarnings[] = {
    {5, "You have 5 minutes remaining."},
    {3, "You have 3 minutes remaining."},
    {1, "You have 1 minute remaining."},
};

}  // namespace

void TimeWarning(double minutes_left) {
  DoorState& s = TheDoorState();
  if (s.CallerClockStopped || s.TimeUp) return;
  for (const Warning& warning : kWarnings) {
    if (s.LastWarning == warning.minutes || minutes_left != warning.minutes) continue;
    // Its own print must not check the time again.
    s.TimeCheckArmed = "N";
    NewLines(1);
    Print(warning.text, Bell::kRing, LineEnd::kNewLine, LightRed);
    s.LastWarning = warning.minutes;
  }
  if (minutes_left <= 0) {
    s.TimeUp = 1;
    s.TimeCheckArmed = "N";
    NewLines(2);
    Print("Sorry, but your time is up!", Bell::kRing, LineEnd::kNewLine, LightRed);
    CloseDoor();
  }
}

}  // namespace kit

namespace kit {

void CheckTime() {
  DoorState& s = TheDoorState();
  s.MinutesLeft = MinutesLeftNow();
  TimeWarning(s.MinutesLeft);
}

void CheckTimeUp() {
  if (Closing()) return;
  if (SecondsLeftNow() <= 0) TimeWarning(0);
}

bool DrainGivenUp() {
  const DoorState& s = TheDoorState();
  return s.TimeUp && platform::TheMachine().Now() >= s.LogoffAt + kDrainAfterTimeUp;
}

}  // namespace kit
