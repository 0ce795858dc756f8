#include "kit/services/input.h"

#include <cstdint>
#include <utility>

#include "drivers/serial.h"
#include "kit/services/chat.h"
#include "kit/services/clock_reading.h"
#include "kit/services/closing.h"
#include "kit/services/console_feed.h"
#include "kit/services/output.h"
#include "kit/services/status_bar.h"
#include "kit/services/string_op.h"
#include "kit/services/time_warning.h"
#include "kit/startup/door_state.h"
#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

// Keyboard inactivity that ends the door.
constexpr int kKeyboardLimitSeconds = 300;

// The runtime's longest string: further characters are ignored, so a
// caller flooding a line cannot grow the door's memory.
constexpr size_t kMaxInputText = 32767;

constexpr char kEnter = 13;
// Backspace, and DEL, which many terminals (PuTTY, xterm, tmux) send for it.
constexpr char kBackspace = 8;
constexpr char kDelete = 127;
constexpr char kEscape = 27;
constexpr uint8_t kF10Scan = 68;

// The same reaction as a failed write: the caller is gone.
void CheckCarrier() {
  if (!CarrierPresent()) LostCarrier();
}

bool IsExtended(const std::string& key) {
  return !key.empty() && key[0] == '\0';
}

bool IsF10(const std::string& key) {
  return key.size() == 2 && key[0] == '\0' && static_cast<uint8_t>(key[1]) == kF10Scan;
}

// The status bar leaves the console in its own colour; what is typed after
// a redraw or a sysop key must still show in the typing colour.
class KeepConsoleColour {
 public:
  KeepConsoleColour() : attr_(platform::ConsoleAttribute()) {}
  ~KeepConsoleColour() {
    const int blink = (attr_ & 0x80) ? 16 : 0;
    platform::ConsoleColour((attr_ & 0x0F) + blink, (attr_ >> 4) & 0x07);
  }
  KeepConsoleColour(const KeepConsoleColour&) = delete;
  KeepConsoleColour& operator=(const KeepConsoleColour&) = delete;

 private:
  uint8_t attr_;
};

// One InputLine call: its arguments, its deadline, what the status bar
// last showed, and its chat.
class Input {
 public:
  Input(const std::string& prompt, InputMode mode, int max_length, int colour)
      : prompt_(prompt), mode_(mode), max_length_(max_length), colour_(colour) {}

  void Run();

 private:
  enum class Pass { kIdle, kBusy, kDone };
  // No minute of the day: the first pass always draws the bar.
  static constexpr int kNotShown = -1;

  void RenewDeadline() { deadline_ = WholeSecondsFromNow(kKeyboardLimitSeconds); }
  void ShowPrompt();
  Pass RunPass();
  void RefreshStatusBar();
  Pass Typed(char c, bool from_sysop);
  Pass Finish();

  const std::string& prompt_;
  const InputMode mode_;
  int max_length_;
  const int colour_;

  int64_t deadline_ = 0;
  int shown_minute_ = kNotShown;
  double shown_minutes_ = 0;
  ChatState chat_;
};

void Input::Run() {
  const ConsoleWaiting waiting;
  DoorState& s = TheDoorState();
  RenewDeadline();
  if (mode_ == InputMode::kChat) {
    StartChat(chat_, max_length_);
  } else {
    s.InputText.clear();
    ShowPrompt();
  }
  for (;;) {
    const Pass pass = RunPass();
    if (pass == Pass::kDone) return;
    // A pass that took a key goes straight on, so typed-ahead keys are not
    // slowed down; one that found nothing gives up the time slice.
    if (pass == Pass::kIdle) platform::Idle();
  }
}

void Input::ShowPrompt() {
  DoorState& s = TheDoorState();
  Print(prompt_, Bell::kNone, LineEnd::kNone, colour_);
  if (mode_ == InputMode::kBelowPrompt) NewLines(1);
  // The typing colour, and what was typed so far (after a chat, the answer
  // that the chat interrupted).
  SendColour(LightCyan);
  Print(s.InputText, Bell::kNone, LineEnd::kNone, LightCyan);
}

Input::Pass Input::RunPass() {
  const int warned = TheDoorState().LastWarning;
  CheckTime();
  // A warning leaves the terminal in its red: what is typed next shows in
  // the typing colour again (a chat sets its own colour at every key).
  if (TheDoorState().LastWarning != warned && !chat_.chatting) SendColour(LightCyan);

  if (Reached(deadline_)) {
    Print("Sorry, but your keyboard time has expired!", Bell::kRing, LineEnd::kNewLine, LightRed);
    CloseDoor();
  }
  if (chat_.chatting) WrapChatLine();
  RefreshStatusBar();

  int got_key = 0;
  std::string key;
  ReadLocalKey(got_key, key);
  if (got_key == 1) {
    if (IsF10(key) && !chat_.chatting) {
      StartChat(chat_, max_length_);
      return Pass::kBusy;
    }
    if (IsExtended(key)) {
      KeepConsoleColour keep;
      HandleSysopKey(key);
      return Pass::kBusy;
    }
    if (key[0] == kEscape && chat_.chatting) {
      EndChat(chat_, max_length_);
      if (mode_ == InputMode::kChat) return Pass::kDone;
      ShowPrompt();
      return Pass::kBusy;
    }
    return Typed(key[0], true);
  }

  // The caller's keys are looked at only when the console had none.
  if (LocalMode()) return Pass::kIdle;
  int count = 0;
  RemoteKeyCount(count);
  if (count == 0) return Pass::kIdle;
  std::string byte;
  ReadRemoteKey(byte);
  if (byte.empty()) return Pass::kIdle;
  return Typed(byte[0], false);
}

void Input::RefreshStatusBar() {
  const DoorState& s = TheDoorState();
  // The bar shows the clock as hh:mm: it changes only with the minute.
  const int minute = MinuteOfDay();
  const bool bell_moved = RefreshPageBell();
  if (!bell_moved && minute == shown_minute_ && s.MinutesLeft == shown_minutes_) return;
  shown_minute_ = minute;
  shown_minutes_ = s.MinutesLeft;
  KeepConsoleColour keep;
  DrawStatusBar();
  UpdateConsoleState();
}

Input::Pass Input::Typed(char c, bool from_sysop) {
  DoorState& s = TheDoorState();
  if (c == kEnter) return Finish();
  if (c == kBackspace || c == kDelete) {
    RubOut(s.InputText);
    return Pass::kBusy;
  }
  const auto code = static_cast<uint8_t>(c);
  if (s.FilterControls == 1 && (code < 32 || code > 127)) return Pass::kBusy;
  if (max_length_ == -1) {
    s.InputText = std::string(1, c);
    EchoText(s.InputText);
    return Finish();
  }
  if (max_length_ > 0 && s.InputText.size() >= static_cast<size_t>(max_length_)) return Pass::kBusy;
  if (s.InputText.size() >= kMaxInputText) return Pass::kBusy;
  s.InputText += c;
  if (chat_.chatting) ChatColour(from_sysop);
  EchoText(std::string(1, c));
  RenewDeadline();
  return Pass::kBusy;
}

Input::Pass Input::Finish() {
  DoorState& s = TheDoorState();
  if (chat_.chatting) {
    // In a chat, Enter only starts a new line.
    s.InputText.clear();
    NewLines(1);
    return Pass::kBusy;
  }
  if (s.UpcaseInput == 1) s.InputText = UpperCase(std::move(s.InputText));
  if (s.NoNewlineOnce == 0) {
    NewLines(1);
  } else {
    s.NoNewlineOnce = 0;
  }
  return Pass::kDone;
}

}  // namespace

void InputLine(const std::string& prompt, InputMode mode, int max_length, int colour) {
  Input(prompt, mode, max_length, colour).Run();
}

void InputLine(const std::string& prompt, int mode, int max_length, int colour) {
  const InputMode typed = mode == static_cast<int>(InputMode::kBelowPrompt)
                              ? InputMode::kBelowPrompt
                          : mode == static_cast<int>(InputMode::kChat) ? InputMode::kChat
                                                                       : InputMode::kOnPromptLine;
  InputLine(prompt, typed, max_length, colour);
}

void ReadLocalKey(int& got_key, std::string& key) {
  got_key = 0;
  key = platform::TheMachine().bios().ReadKey();
  if (!key.empty()) got_key = 1;
}

void RemoteKeyCount(int& count) {
  count = 0;
  if (LocalMode()) return;
  CheckCarrier();
  int16_t port = DriverPort();
  int16_t waiting = 0;
  int16_t status = 0;
  drivers::ComRxCount(port, waiting, status);
  if (status == 0) count = waiting;
}

void ReadRemoteKey(std::string& key) {
  if (LocalMode()) return;
  CheckCarrier();
  int16_t port = DriverPort();
  int16_t waiting = 0;
  int16_t status = 0;
  drivers::ComRxCount(port, waiting, status);
  if (status != 0 || waiting == 0) return;
  std::string byte(1, '\0');
  int16_t count = 0;
  drivers::ComRead(port, byte, count, status);
  if (count == 1) key = byte;
}

void RubOut(std::string& buffer) {
  if (buffer.empty()) return;
  buffer.pop_back();
  const int row = platform::ConsoleRow();
  const int column = platform::ConsoleColumn();
  if (column > 1) {
    platform::ConsoleLocate(row, column - 1);
    platform::ConsolePrint(" ");
    platform::ConsoleLocate(row, column - 1);
  } else if (row > 1) {
    // The character went onto the line above when the text wrapped there.
    platform::ConsoleLocate(row - 1, 80);
    platform::ConsolePrint(" ");
    platform::ConsoleLocate(row - 1, 80);
  }
  SendRemote("\b \b");
}

}  // namespace kit
