#include "kit/extras/screen_extras.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

// The last row and column GotoRowCol moves the console to: lines 24 and 25
// belong to the status bar.
constexpr int kLastTextRow = 23;
constexpr int kLastColumn = 80;

// The ANSI background codes of the PC's backgrounds 0-7 (the PC counts
// blue as 1 and red as 4, ANSI the other way round).
constexpr int kAnsiBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// The character classes of PrintHighlighted.
constexpr std::string_view kOpening = "{(<[";
constexpr std::string_view kClosing = "})>]";
constexpr std::string_view kSigns = ":!$*&+=";
constexpr int kBracketColour = BrightWhite;
constexpr int kSignColour = Yellow;
constexpr int kEnclosedColour = LightMagenta;

// A range of characters, its colour, and the colour it takes instead when
// the caller asks to avoid that one.
struct ClassRange {
  char first;
  char last;
  int colour;
  int instead;
};
constexpr ClassRange kRanges[] = {
    {'A', 'Z', LightCyan, Yellow},
    {'a', 'z', LightGreen, LightMagenta},
    {'0', '9', LightRed, LightBlue},
};

bool Holds(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

// What PrintHighlighted carries from one call to the next. It lives with
// the machine, as the program's own data did with its run.
struct HighlightState {
  explicit HighlightState(platform::Machine&) {}
  bool inside_brackets = false;
  int colour = 0;
  std::string sequence;  // the caller's sequence of `sequence_colour`
  int sequence_colour = -1;
  int sequence_ansi = 0;  // the AnsiMode it was made under
};

// The console attribute ColourSequence gives a colour: 0 shows as 7, and
// BlinkNext adds the blink bit; the background is black.
uint8_t ConsoleAttributeOf(int colour) {
  const int foreground = colour == 0 ? White : colour;
  const int blink = TheDoorState().BlinkNext == 1 ? 0x80 : 0;
  return static_cast<uint8_t>(foreground | blink);
}

// The colour of one character that is not a blank; state.colour when its
// class sets none.
int ClassColour(HighlightState& state, char c, int avoid_colour) {
  int colour = state.colour;
  bool bracket_or_sign = true;
  if (Holds(kOpening, c)) {
    colour = kBracketColour;
    state.inside_brackets = true;
  } else if (Holds(kClosing, c)) {
    colour = kBracketColour;
    state.inside_brackets = false;
  } else if (Holds(kSigns, c)) {
    colour = kSignColour;
  } else {
    bracket_or_sign = false;
    for (const ClassRange& range : kRanges) {
      if (c >= range.first && c <= range.last) {
        colour = avoid_colour == range.colour ? range.instead : range.colour;
      }
    }
  }
  if (state.inside_brackets && !bracket_or_sign) colour = kEnclosedColour;
  return colour;
}

// Sets the colour on both sides when either may not show it: another
// colour was applied since (by this routine or any other print), or the
// sequence this routine sends with every character is another colour's.
void Apply(HighlightState& state, int colour) {
  const DoorState& s = TheDoorState();
  if (colour == s.LastColour && colour == state.sequence_colour &&
      s.AnsiMode == state.sequence_ansi &&
      platform::ConsoleAttribute() == ConsoleAttributeOf(colour)) {
    return;
  }
  state.sequence = ColourSequence(colour);
  state.sequence_colour = colour;
  state.sequence_ansi = s.AnsiMode;
}

}  // namespace

void GotoRowCol(int& row, int& column) {
  if (TheDoorState().AnsiMode == 0) return;
  const std::string sequence = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
  row = std::min(row, kLastTextRow);
  column = std::min(column, kLastColumn);
  platform::ConsoleLocate(row, column);
  SendRemote(sequence);
}

void ColourPairSequence(int foreground, int& background, std::string& sequence) {
  if (background >= 0 && background <= 7) background = kAnsiBackground[background];
  if (foreground >= 0 && foreground <= 15) {
    sequence = TheDoorState().ColourTable[foreground];
    if (!sequence.empty() && sequence.back() == 'm') sequence.pop_back();
    sequence += ';';
  } else {
    sequence = "\x1b[";
  }
  sequence += std::to_string(background) + "m";
}

void EraseBackTo(int column) {
  const int most = platform::ConsoleColumn() - 1;
  for (int i = 0; i < most && platform::ConsoleColumn() != column; ++i) {
    const int row = platform::ConsoleRow();
    const int left = platform::ConsoleColumn() - 1;
    platform::ConsoleLocate(row, left);
    platform::ConsolePrint(" ");
    platform::ConsoleLocate(row, left);
    SendRemote("\b \b");
  }
}

void PrintHighlighted(const std::string& text, int avoid_colour, int newline) {
  HighlightState& state = platform::TheMachine().Resident<HighlightState>();
  const DoorState& s = TheDoorState();
  for (const char c : text) {
    if (c != ' ') {
      state.colour = ClassColour(state, c, avoid_colour);
      Apply(state, state.colour);
    }
    platform::ConsolePrint(std::string_view(&c, 1));
    if (LocalMode()) continue;
    if (s.AnsiMode == 1) {
      SendRemote(state.sequence + c);
    } else {
      SendRemote(std::string(1, c));
    }
  }
  if (newline == 1) NewLines(1);
}

void FutureFeature(const std::string&) {
  Print("Sorrry, routine won't be functional until 3.3 or 3.5", Bell::kNone, LineEnd::kNewLine,
        LightRed);
}

void FutureFeatures(const std::string&) {
  Print("Sorry, routines won't be functional until 3.3 or 3.5", Bell::kNone, LineEnd::kNewLine,
        LightRed);
}

}  // namespace kit
