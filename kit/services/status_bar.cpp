#include "kit/services/status_bar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "kit/services/closing.h"
#include "kit/services/output.h"
#include "kit/startup/door_node.h"
#include "kit/startup/door_state.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"
#include "platform/runtime/number_text.h"

namespace kit {
namespace {

// The bar's two lines; column 80 is never written, so that printing the
// last cell of a line never wraps and scrolls the bar.
constexpr int kBarTop = 24;
constexpr int kBarBottom = 25;
constexpr int kLastBarColumn = 79;
constexpr int kTextBottom = 23;
constexpr int kNameWidth = 48;

struct BarColour {
  int foreground;
  int background;
};

constexpr BarColour kPlain{0, 7};
constexpr BarColour kNodeColour{14, 4};
constexpr BarColour kBanner{1, 7};
constexpr BarColour kBlinking{23, 0};

// How a field's first column is reached: by positioning the cursor, by
// tabulation (the gap fills with blanks in the field's colour), or right
// after the field before it.
enum class Reach { kLocate, kTab, kNext };

struct Field {
  int line;
  Reach reach;
  int column;       // the first column, for kLocate and kTab
  int last_column;  // a longer text is cut here
  BarColour (*colour)(const DoorState&);
  std::string (*text)(const DoorState&);
};

std::string Decimal(int32_t value) {
  return std::to_string(value);
}

std::string TimeOfDay() {
  return platform::TimeText(platform::TheMachine().Wall()).substr(0, 5);
}

BarColour Plain(const DoorState&) {
  return kPlain;
}

std::string NodeText(const DoorState& s) {
  if (s.MultiNode != 1) return "  ";
  std::string node = Decimal(DoorNode());
  if (node.size() == 1) node += ' ';
  return node;
}

std::string SpeedAndName(const DoorState& s) {
  const std::string speed = s.BaudRate == 1 ? "Local" : Decimal(s.BaudRate);
  return " (" + speed + ") " + s.CallerName;
}

std::string Switches(const DoorState& s) {
  std::string text = "(";
  if (s.PageBell == -1) text += 'B';
  if (s.CallerAlarm == -1) text += 'A';
  return text + ")";
}

std::string Graphics(const DoorState& s) {
  std::string text = "(";
  if (s.AnsiMode == 1) text += "GR";
  if (s.AnsiMode == 0) text += "NGR";
  return text + ")";
}

std::string TimeLeft(const DoorState& s) {
  return "Timeleft : " + platform::PrintNumberText(s.MinutesLeft);
}

// The name and version centred in 48 columns; a longer text starts at once.
std::string DoorNameText(const DoorState& s) {
  const std::string text = s.DoorName + " " + s.DoorVersion;
  const size_t blanks = text.size() < kNameWidth ? (kNameWidth - text.size()) / 2 : 0;
  return std::string(blanks, ' ') + text;
}

// Always five columns, so the marks and the clock after it stay in place.
std::string EntryTimeText(const DoorState& s) {
  std::string text = s.EntryTime.substr(0, 5);
  text.resize(5, ' ');
  return text;
}

std::string Marks(const DoorState& s) {
  std::string text;
  if (s.ExitAfterCall == -1) text += 'X';
  if (s.SysopNext == -1) text += 'N';
  return text;
}

std::string ClockText(const DoorState& s) {
  const bool no_marks = s.ExitAfterCall == 0 && s.SysopNext == 0;
  return (no_marks ? " " : "") + TimeOfDay();
}

// The bar, left to right: line, how the field is reached, its first and
// last column, its colour and its text. The gaps that tabulation fills, and
// the rest of each line to column 79, are black on white.
constexpr std::array kFields = {
    Field{24, Reach::kLocate, 1, 2,
          [](const DoorState& s) { return s.MultiNode == 1 ? kNodeColour : kPlain; }, NodeText},
    Field{24, Reach::kLocate, 3, 39, Plain, SpeedAndName},
    Field{24, Reach::kTab, 40, 44, Plain, Switches},
    Field{24, Reach::kTab, 45, 59, Plain, Graphics},
    Field{24, Reach::kTab, 60, kLastBarColumn, Plain, TimeLeft},
    Field{25, Reach::kLocate, 1, 12, [](const DoorState&) { return kBanner; },
          [](const DoorState&) { return std::string(" Portico 3.2"); }},
    Field{25, Reach::kNext, 0, 67, Plain, DoorNameText},
    Field{25, Reach::kTab, 68, 72, Plain, EntryTimeText},
    Field{25, Reach::kNext, 0, kLastBarColumn, [](const DoorState&) { return kBlinking; }, Marks},
    Field{25, Reach::kNext, 0, kLastBarColumn, Plain, ClockText},
};

// Blanks in the plain colour to column 79 of the line the cursor is on.
void FillLine() {
  platform::ConsoleColour(kPlain.foreground, kPlain.background);
  platform::ConsoleTab(kLastBarColumn + 1);
}

void DrawField(const Field& field, const DoorState& s) {
  const BarColour colour = field.colour(s);
  platform::ConsoleColour(colour.foreground, colour.background);
  if (field.reach == Reach::kLocate) platform::ConsoleLocate(field.line, field.column);
  if (field.reach == Reach::kTab) platform::ConsoleTab(field.column);
  const int room = std::max(0, field.last_column - platform::ConsoleColumn() + 1);
  platform::ConsolePrint(field.text(s).substr(0, room));
}

// -1 and 0 swap; any other value stays. True when it swapped.
bool Flip(int32_t& bbs_switch) {
  if (bbs_switch != -1 && bbs_switch != 0) return false;
  bbs_switch = bbs_switch == -1 ? 0 : -1;
  return true;
}

[[noreturn]] void SendCallerBack() {
  NewLines(3);
  Print("Sysop requested you return to PCBoard.", Bell::kRing, LineEnd::kNewLine, LightRed);
  CloseDoor();
}

// The sysop's function keys: byte 0 and these scan codes. Each switch key
// redraws the bar; the X and N marks exclude each other.
struct SysopKey {
  uint8_t scan_code;
  void (*act)(DoorState&);
};

constexpr std::array kSysopKeys = {
    SysopKey{66, [](DoorState&) { SendCallerBack(); }},  // F8
    SysopKey{62,
             [](DoorState& s) {
               s.PageBellFollowsListeners = false;
               Flip(s.PageBell);
             }},                                              // F4
    SysopKey{65, [](DoorState& s) { Flip(s.CallerAlarm); }},  // F7
    SysopKey{45,
             [](DoorState& s) {
               if (Flip(s.ExitAfterCall)) s.SysopNext = 0;
             }},  // Alt-X
    SysopKey{49,
             [](DoorState& s) {
               if (Flip(s.SysopNext)) s.ExitAfterCall = 0;
             }},  // Alt-N
};

}  // namespace

void DrawStatusBar() {
  const DoorState& s = TheDoorState();
  const int row = platform::ConsoleRow();
  const int column = platform::ConsoleColumn();

  platform::ConsoleView(kBarTop, kBarBottom);
  int line = kBarTop;
  for (const Field& field : kFields) {
    if (field.line != line) {
      FillLine();
      line = field.line;
    }
    DrawField(field, s);
  }
  FillLine();

  platform::ConsoleView(platform::kConsoleTextTop, platform::kConsoleTextBottom);
  platform::ConsoleColour(BrightWhite, Black);
  platform::ConsoleLocate(std::min(row, kTextBottom), column);
}

void HandleSysopKey(const std::string& key) {
  if (key.size() != 2 || key[0] != '\0') return;
  const auto scan_code = static_cast<uint8_t>(key[1]);
  for (const SysopKey& sysop_key : kSysopKeys) {
    if (sysop_key.scan_code != scan_code) continue;
    sysop_key.act(TheDoorState());
    DrawStatusBar();
    return;
  }
}

}  // namespace kit
