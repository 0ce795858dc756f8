#include "platform/runtime/console_print.h"

#include <algorithm>

#include "platform/bios/bios.h"

namespace platform {
namespace {

constexpr int kLastCol = Screen::kCols - 1;

Screen& TheScreen() {
  return TheMachine().bios().screen();
}

PrintState& State() {
  return TheMachine().bios().print_state();
}

// Down one line: on the view's bottom line the view scrolls instead; a
// cursor below the view comes back to its bottom line, the view scrolling.
void LineFeed(Screen& screen, const PrintState& state) {
  const int row = screen.cursor_row;
  if (row < state.view_bottom) {
    screen.SetCursor(row + 1, screen.cursor_col);
    return;
  }
  screen.ScrollUp(state.view_top, 0, state.view_bottom, kLastCol, 1, state.attr);
  screen.SetCursor(state.view_bottom, screen.cursor_col);
}

void PutGlyph(Screen& screen, const PrintState& state, uint8_t ch) {
  const int row = screen.cursor_row;
  const int col = screen.cursor_col;
  screen.Put(row, col, Cell{ch, state.attr});
  if (col < kLastCol) {
    screen.SetCursor(row, col + 1);
    return;
  }
  screen.SetCursor(row, 0);
  LineFeed(screen, state);
}

}  // namespace

void ConsoleColour(int foreground, int background) {
  PrintState& state = State();
  int attr = state.attr;
  if (foreground >= 0 && foreground <= 31) {
    // Colours 16-31 are 0-15 blinking: the blink bit is bit 7.
    attr = (attr & 0x70) | (foreground & 0x0F) | ((foreground & 0x10) << 3);
  }
  if (background >= 0 && background <= 7) attr = (attr & 0x8F) | (background << 4);
  state.attr = static_cast<uint8_t>(attr);
}

uint8_t ConsoleAttribute() {
  return State().attr;
}

void ConsolePrint(std::string_view text, bool line_end) {
  Screen& screen = TheScreen();
  const PrintState& state = State();
  for (const char c : text)
    PutGlyph(screen, state, static_cast<uint8_t>(c));
  if (line_end) ConsoleNewLine();
}

void ConsoleNewLine() {
  Screen& screen = TheScreen();
  screen.SetCursor(screen.cursor_row, 0);
  LineFeed(screen, State());
}

void ConsoleTab(int column) {
  Screen& screen = TheScreen();
  const PrintState& state = State();
  const int target = std::clamp(column, 1, Screen::kCols) - 1;
  if (screen.cursor_col > target) ConsoleNewLine();
  while (screen.cursor_col < target)
    PutGlyph(screen, state, ' ');
}

void ConsoleLocate(int row, int column) {
  TheScreen().SetCursor(row - 1, column - 1);
}

int ConsoleRow() {
  return TheScreen().cursor_row + 1;
}

int ConsoleColumn() {
  return TheScreen().cursor_col + 1;
}

void ConsoleView(int top, int bottom) {
  if (top < 1 || bottom > Screen::kRows || top > bottom) return;
  PrintState& state = State();
  state.view_top = top - 1;
  state.view_bottom = bottom - 1;
}

void ConsoleClearView() {
  Screen& screen = TheScreen();
  const PrintState& state = State();
  screen.ScrollUp(state.view_top, 0, state.view_bottom, kLastCol, 0, state.attr);
  screen.SetCursor(state.view_top, 0);
}

}  // namespace platform
