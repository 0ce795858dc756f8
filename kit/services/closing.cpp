#include "kit/services/closing.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "drivers/dos_helpers.h"
#include "drivers/serial.h"
#include "kit/services/alerts.h"
#include "kit/services/chat.h"
#include "kit/services/clock_reading.h"
#include "kit/services/console_feed.h"
#include "kit/services/drop_file_write_back.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

enum class Step { kRemoveBusyFile, kPrint, kPause, kWriteBack, kFinishAlerts, kShareRetry, kEnd };

struct CloseStep {
  Step step;
  const char* text = nullptr;
  LineEnd end = LineEnd::kNone;
  int colour = 0;
};

// Everything CloseDoor does, in order. The closing sequence shows the
// first three texts on one line with a pause before each dot, the rest on
// the next line.
constexpr CloseStep kCloseSteps[] = {
    {Step::kRemoveBusyFile},
    {Step::kPrint, "Closing Door ", LineEnd::kNone, LightGreen},
    {Step::kPause},
    {Step::kPrint, ". ", LineEnd::kNone, LightMagenta},
    {Step::kPause},
    {Step::kPrint, ". ", LineEnd::kNone, LightMagenta},
    {Step::kPause},
    {Step::kPrint, ". ", LineEnd::kNone, LightMagenta},
    {Step::kPrint, "Click!", LineEnd::kNewLine, LightRed},
    {Step::kPrint, "Returning you to PCBoard ", LineEnd::kNone, Yellow},
    {Step::kPrint, ". . . ", LineEnd::kNone, LightMagenta},
    {Step::kPrint, "Please wait ", LineEnd::kNone, BrightWhite},
    {Step::kPrint, ". . .", LineEnd::kNewLine, LightMagenta},
    {Step::kWriteBack},
    // After the write-back, so the BBS has what it needs should the wait
    // be cut short.
    {Step::kFinishAlerts},
    {Step::kShareRetry},
    {Step::kEnd},
};
constexpr size_t kStepCount = sizeof kCloseSteps / sizeof kCloseSteps[0];

// How far the one close of this run has come. A carrier lost inside the
// close (while the sequence goes out) comes back into CloseDoor, which then
// goes on from the next step instead of starting over: the rest of the
// sequence shows on the console only, and the drop file is written once.
struct Progress {
  int depth = 0;
  size_t next = 0;
  std::function<void()> on_lost_carrier;
};

Progress& TheProgress() {
  return platform::TheMachine().Resident<Progress>();
}

// The outermost CloseDoor forgets its progress as the program end (or a
// failure) unwinds through it, so a close begun again after a failed one
// (the door's error trap closes after a failure) runs from the start.
class CloseScope {
 public:
  CloseScope() { ++TheProgress().depth; }
  ~CloseScope() {
    Progress& progress = TheProgress();
    if (--progress.depth == 0) progress.next = 0;
  }
  CloseScope(const CloseScope&) = delete;
  CloseScope& operator=(const CloseScope&) = delete;
};

void RemoveBusyFile() {
  DoorState& s = TheDoorState();
  if (s.BusyFileCreated != 1) return;
  // Cleared first: a marker that cannot be removed must not stop the door
  // from closing, nor bring the close back here.
  s.BusyFileCreated = 0;
  try {
    const platform::DosPath path = platform::ResolveDosName(s.BusyFileName);
    std::error_code ignored;
    if (path.exists && path.device == platform::DosDevice::kNone)
      std::filesystem::remove(path.host, ignored);
  } catch (const platform::DosError&) {
    // A name DOS refuses names no marker.
  }
}

void RestoreShareRetry() {
  if (TheDoorState().MultiNode != 1) return;
  // The DOS defaults: 3 retries, a delay count of 1.
  int16_t retries = 3;
  int16_t pause = 1;
  drivers::SetShareRetry(retries, pause);
}

[[noreturn]] void EndProgram() {
  const DoorState& s = TheDoorState();
  if (!LocalMode() && s.PortName != "COM0:") {
    int16_t port = DriverPort();
    int16_t status = 0;
    drivers::ComClose(port, status);
  }
  // DOS terminate with exit code 0; an exit code a door has set replaces it
  // on the way through its hook of the DOS vector.
  platform::Registers r;
  r.ax = 0x4C00;
  platform::Int(0x21, r);
  // DOS does not come back from 4Ch; should nothing answer it, the program
  // ends all the same.
  throw platform::ProgramEnd{0};
}

// Without the time check: when the time is up, the check would close the
// door again from inside its own close.
void PrintUnchecked(const std::string& text, LineEnd end, int colour) {
  TheDoorState().TimeCheckArmed.assign(1, 'N');
  Print(text, Bell::kNone, end, colour);
}

void Run(const CloseStep& step) {
  const DoorState& s = TheDoorState();
  switch (step.step) {
    case Step::kRemoveBusyFile:
      RemoveBusyFile();
      break;
    case Step::kPrint:
      if (s.ClosingSequenceOff) break;
      PrintUnchecked(step.text, step.end, step.colour);
      break;
    case Step::kPause:
      if (!s.ClosingSequenceOff) DelaySeconds(1);
      break;
    case Step::kWriteBack:
      WriteBackDropFile();
      break;
    case Step::kFinishAlerts:
      FinishAlerts();
      break;
    case Step::kShareRetry:
      RestoreShareRetry();
      break;
    case Step::kEnd:
      EndProgram();
  }
}

}  // namespace

void CloseDoor() {
  CloseScope scope;
  ConsoleEnding();
  // However the run ends, a chat's time is the caller's.
  CreditChatTime();
  Progress& progress = TheProgress();
  while (progress.next < kStepCount) {
    // Counted before it runs: a step that a lost carrier interrupts is not
    // run again by the close that carrier loss enters.
    Run(kCloseSteps[progress.next++]);
  }
  EndProgram();
}

void DelaySeconds(int seconds) {
  const int64_t until = WholeSecondsFromNow(seconds);
  for (;;) {
    if (!CarrierPresent()) LostCarrier();
    if (Reached(until)) return;
    platform::Idle();
  }
}

void LostCarrier() {
  platform::ConsoleColour(LightRed, 0);
  platform::ConsoleNewLine();
  platform::ConsolePrint("Carrier Dropped...", true);
  KeepConsoleMessage();
  TheDoorState().BaudRate = 1;
  // Taken before it runs, so a carrier lost again inside it (or inside
  // the close) does not run it twice.
  // A door already closing has ended its run its own way.
  const std::function<void()> routine = std::exchange(TheProgress().on_lost_carrier, nullptr);
  if (routine && !Closing()) routine();
  // Nobody is there to wait for, and a door told to end must end now.
  AbandonAlerts();
  CloseDoor();
}

void OnLostCarrier(std::function<void()> routine) {
  TheProgress().on_lost_carrier = std::move(routine);
}

bool Closing() {
  return TheProgress().depth > 0;
}

}  // namespace kit
