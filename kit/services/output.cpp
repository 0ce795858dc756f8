#include "kit/services/output.h"

#include <algorithm>
#include <cstdint>

#include "drivers/serial.h"
#include "kit/services/closing.h"
#include "kit/services/status_bar.h"
#include "kit/services/string_op.h"
#include "kit/services/time_warning.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

// A write waits until fewer than this many bytes are pending, and a text
// goes to the driver in pieces of at most this size: after the wait a piece
// always fits the transmit ring, which the driver would otherwise refuse
// whole.
constexpr size_t kPacing = 4096;

// The colour that keeps the current colours.
constexpr int kKeepColours = -5;

// The plain terminal's screen height: this many line ends scroll it clean.
constexpr int kPlainClearLines = 25;

constexpr int kConsoleWidth = 80;

// Bytes still in the driver's transmit ring; 0 when the driver answers
// with an error (a port that is not open holds nothing to wait for).
int PendingBytes() {
  int16_t port = DriverPort();
  int16_t sent = 0;
  int16_t pending = 0;
  int16_t status = 0;
  drivers::ComTxStatus(port, sent, pending, status);
  return status == 0 ? pending : 0;
}

// Waits while `limit` or more bytes are pending. The caller may hang up
// with bytes still queued; the wait then ends the door instead of waiting
// for a line that no longer drains. The caller's time runs out here too,
// and a caller who does not read holds the door only so long after it.
void WaitPendingBelow(int limit) {
  while (PendingBytes() >= limit) {
    if (!CarrierPresent()) LostCarrier();
    CheckTimeUp();
    if (DrainGivenUp()) return;
    platform::Idle();
  }
}

}  // namespace

bool CarrierPresent() {
  if (LocalMode()) return true;
  int16_t port = DriverPort();
  int16_t b[8] = {};
  int16_t status = 0;
  drivers::ComModemBits(port, b[7], b[6], b[5], b[4], b[3], b[2], b[1], b[0], status);
  return b[7] == 1;
}

namespace {

// SendRemote without the colour bookkeeping.
void SendText(const std::string& text) {
  if (LocalMode()) return;
  if (!CarrierPresent()) LostCarrier();
  size_t at = 0;
  do {
    WaitPendingBelow(static_cast<int>(kPacing));
    std::string piece = text.substr(at, kPacing);
    int16_t port = DriverPort();
    int16_t status = 0;
    drivers::ComWrite(port, piece, status);
    WaitTransmitEmpty();
    at += kPacing;
  } while (at < text.size());
}

// The kit's own texts: only one with an escape sequence in it can change
// the terminal's colour.
void SendKitText(const std::string& text) {
  if (text.find('\x1b') != std::string::npos) ForgetCallerColour();
  SendText(text);
}

}  // namespace

// A raw text may be anything, a sequence's first half too.
void SendRemote(const std::string& text) {
  ForgetCallerColour();
  SendText(text);
}

void ForgetCallerColour() {
  TheDoorState().CallerColour.clear();
}

void SendColour(int colour) {
  const std::string sequence = ColourSequence(colour);
  DoorState& s = TheDoorState();
  if (sequence.empty() || sequence == s.CallerColour) return;
  SendText(sequence);
  s.CallerColour = sequence;
}

void WaitTransmitEmpty() {
  if (LocalMode()) return;
  WaitPendingBelow(1);
}

void EchoText(const std::string& text) {
  platform::ConsolePrint(text);
  SendKitText(text);
}

void NewLines(int count) {
  for (int i = 0; i < count; ++i) {
    platform::ConsoleNewLine();
    SendKitText("\r\n");
  }
}

void RingCallerBell() {
  SendKitText("\x07");
}

std::string ColourSequence(int colour) {
  DoorState& s = TheDoorState();
  // Only the table's colours change anything; every other number keeps the
  // colours as -5 does, so nothing reads past the table.
  if (colour == kKeepColours || colour < 0 || colour > 15) return {};
  if (colour == 0) {
    // Black text would vanish on the black background: it shows as white.
    colour = 7;
    s.LastColour = 7;
  }
  std::string sequence = s.ColourTable[colour];
  int blink = 0;
  if (s.BlinkNext == 1) {
    sequence += s.SeqBlink;
    blink = 16;
  }
  platform::ConsoleColour(colour + blink, 0);
  if (s.AnsiMode != 1) sequence.clear();
  s.LastColour = colour;
  return sequence;
}

void Print(const std::string& text, Bell bell, LineEnd end, int colour) {
  DoorState& s = TheDoorState();
  SendColour(colour);

  std::string out = text;
  if (s.PendingColumn != 0) {
    const int blanks = s.PendingColumn - platform::ConsoleColumn();
    if (blanks > 0) out.insert(0, static_cast<size_t>(blanks), ' ');
    s.PendingColumn = 0;
  }
  if (s.LocalPrintOff == 0) platform::ConsolePrint(out);
  if (s.BlinkNext == 1) {
    // The caller's terminal stops blinking after this text; the console's
    // colour is set back here. A caller without ANSI got no blink sequence
    // and gets no reset either.
    if (s.AnsiMode == 1) out += s.SeqReset;
    platform::ConsoleColour(15, 0);
    s.BlinkNext = 0;
  }

  // The console shows the text before a warning can appear; the caller
  // receives it after the warning.
  if (s.TimeCheckArmed == "N") {
    s.TimeCheckArmed = "Y";
  } else {
    CheckTime();
  }

  SendKitText(out);
  if (bell == Bell::kRing) RingCallerBell();
  if (end == LineEnd::kNewLine) NewLines(1);
}

void PrintColour(const std::string& text, int bell, int newline, int colour) {
  Print(text, bell == Yes ? Bell::kRing : Bell::kNone,
        newline == Yes ? LineEnd::kNewLine : LineEnd::kNone, colour);
}

void CentreNext(std::string& text) {
  TrimBoth(text);
  // The integer part: a text longer than the line gives 0 or less, so no
  // blanks are added.
  TheDoorState().PendingColumn = (kConsoleWidth - static_cast<int>(text.size())) / 2;
}

void EraseLine() {
  const int count = platform::ConsoleColumn() - 1;
  for (int i = 0; i < count; ++i) {
    const int row = platform::ConsoleRow();
    const int column = platform::ConsoleColumn();
    platform::ConsoleLocate(row, column - 1);
    platform::ConsolePrint(" ");
    platform::ConsoleLocate(row, column - 1);
    SendKitText("\b \b");
  }
}

void ClearScreen() {
  const DoorState& s = TheDoorState();
  platform::ConsoleView(platform::kConsoleTextTop, platform::kConsoleTextBottom);
  platform::ConsoleClearView();
  if (!LocalMode()) {
    if (s.AnsiMode == 1) {
      SendKitText("\x1b[2J");
    } else {
      for (int i = 0; i < kPlainClearLines; ++i)
        SendKitText("\r\n");
    }
  }
  DrawStatusBar();
}

}  // namespace kit
