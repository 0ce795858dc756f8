#include "web/screen_ansi.h"

#include <array>
#include <cstdint>

#include "platform/host/cp437.h"

namespace web {

namespace {

using platform::Cell;
using platform::Screen;

// PC colour numbers (blue is 1, red 4) to ANSI's (red is 1, blue 4).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(uint8_t attr) {
  const int fg = attr & 0x0f;
  const int bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  if (attr & 0x80) s += "5;";
  s += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  s += ';';
  s += std::to_string(40 + kAnsiColour[bg]);
  s += 'm';
  return s;
}

void MoveTo(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

// Draws the cells that `changed` says, then puts the cursor back.
template <typename Changed>
std::string Draw(const Screen& now, Changed changed, const char* preamble) {
  std::string out = preamble;
  int attr = -1;
  int at_row = -1, at_col = -1;  // where the terminal's cursor is, if known
  for (int row = 0; row < Screen::kRows; ++row) {
    for (int col = 0; col < Screen::kCols; ++col) {
      if (!changed(row, col)) continue;
      const Cell& cell = now.cells[row][col];
      if (row != at_row || col != at_col) MoveTo(out, row, col);
      if (cell.attr != attr) {
        out += Sgr(cell.attr);
        attr = cell.attr;
      }
      out += platform::Cp437ToUtf8(cell.ch);
      at_row = row;
      // After the last column the terminal waits to wrap: position again.
      at_col = col + 1 < Screen::kCols ? col + 1 : -1;
    }
  }
  if (out.size() == std::string_view(preamble).size() && at_row < 0) return {};
  out += "\x1b[0m";
  MoveTo(out, now.cursor_row, now.cursor_col);
  return out;
}

}  // namespace

std::string DrawScreen(const Screen& now) {
  // Reset attributes, stop any scroll region and wrap-around, show the cursor.
  return Draw(
      now, [](int, int) { return true; }, "\x1b[0m\x1b[r\x1b[?7l\x1b[?25h");
}

std::string DrawChanges(const Screen& before, const Screen& now) {
  std::string out = Draw(
      now, [&](int row, int col) { return !(before.cells[row][col] == now.cells[row][col]); }, "");
  if (out.empty() && (before.cursor_row != now.cursor_row || before.cursor_col != now.cursor_col)) {
    MoveTo(out, now.cursor_row, now.cursor_col);
  }
  return out;
}

}  // namespace web
