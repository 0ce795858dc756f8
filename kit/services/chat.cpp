#include "kit/services/chat.h"

#include <cmath>

#include "kit/services/clock_reading.h"
#include "kit/services/output.h"
#include "kit/services/sysop_events.h"
#include "kit/startup/door_state.h"
#include "platform/runtime/console_print.h"

namespace kit {

void StartChat(ChatState& chat, int& max_length) {
  DoorState& s = TheDoorState();
  // From the sysop's answer on, no time passes for the caller.
  StopCallerClock();
  NewLines(3);
  Print("Sysop started chat at " + ClockText().substr(0, 5), Bell::kNone, LineEnd::kNewLine,
        LightGreen);
  NewLines(1);
  Print("Hello, " + s.CallerName + ". This is " + s.SysopName + ". ", Bell::kNone, LineEnd::kNone,
        BrightWhite);
  chat.saved_max_length = max_length;
  max_length = 0;
  chat.saved_text = s.InputText;
  // The first chat line starts empty like every other, so a backspace at
  // its start cannot rub out the greeting.
  s.InputText.clear();
  chat.chatting = true;
  PublishSysopEvent(SysopEvent::kChatStarted);
}

void EndChat(ChatState& chat, int& max_length) {
  DoorState& s = TheDoorState();
  chat.chatting = false;
  NewLines(3);
  Print("Sysop ended chat at " + ClockText(), Bell::kNone, LineEnd::kNewLine, LightGreen);
  s.InputText.clear();
  NewLines(2);
  max_length = chat.saved_max_length;
  CreditChatTime();
  s.InputText = chat.saved_text;
  PublishSysopEvent(SysopEvent::kChatEnded);
}

void WrapChatLine() {
  if (platform::ConsoleColumn() != 80) return;
  TheDoorState().InputText.clear();
  NewLines(1);
}

void ChatColour(bool from_sysop) {
  if (from_sysop) {
    SendColour(LightGreen);
  } else if (!LocalMode()) {
    SendColour(LightCyan);
  }
}

void CreditChatTime() {
  DoorState& s = TheDoorState();
  if (!s.CallerClockStopped) return;
  s.CreditMinutes += std::floor(StartCallerClock() / 60);
}

}  // namespace kit
