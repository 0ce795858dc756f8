// A picture of the door's 80x25 text screen as a console viewer holds it,
// and the difference of two pictures: the cells that changed, in runs, and
// where the cursor went. DiffScreens is pure, so every front end that draws
// only what changed (the socket's viewers, a web page) uses the same one,
// and ApplyDiff(before, DiffScreens(before, after)) is `after`.
//
// This library stands alone (it includes nothing else of the project), so
// a viewer links it without the machine.
#ifndef PORTICO_PLATFORM_CONSOLE_PROTOCOL_SCREEN_IMAGE_H_
#define PORTICO_PLATFORM_CONSOLE_PROTOCOL_SCREEN_IMAGE_H_

#include <array>
#include <cstdint>
#include <vector>

namespace platform::console_protocol {

constexpr int kRows = 25;
constexpr int kCols = 80;

// A character cell: the CP437 byte and the PC attribute (blink, background,
// bright, foreground from the high bit down).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct ScreenImage {
  std::array<std::array<Cell, kCols>, kRows> cells{};
  int cursor_row = 0;  // 0-based, within the screen
  int cursor_col = 0;
  bool operator==(const ScreenImage&) const = default;
};

// Changed cells from (row, col) onwards along the row.
struct CellRun {
  int row = 0;
  int col = 0;
  std::vector<Cell> cells;
  bool operator==(const CellRun&) const = default;
};

struct ScreenDiff {
  std::vector<CellRun> runs;
  int cursor_row = 0;
  int cursor_col = 0;
  // True when nothing at all changed, the cursor included.
  bool Empty(const ScreenImage& before) const {
    return runs.empty() && cursor_row == before.cursor_row && cursor_col == before.cursor_col;
  }
  bool operator==(const ScreenDiff&) const = default;
};

// The runs that turn `before` into `after`, rows top to bottom, runs left to
// right, never crossing a row's end. Changed cells a few unchanged ones
// apart share a run, since a run's header costs more than those cells.
ScreenDiff DiffScreens(const ScreenImage& before, const ScreenImage& after);

// Writes the runs and moves the cursor. Cells of a run that would fall off
// its row, and a cursor off the screen, are clamped, so a diff from outside
// cannot write anywhere else.
void ApplyDiff(ScreenImage& image, const ScreenDiff& diff);

}  // namespace platform::console_protocol

#endif  // PORTICO_PLATFORM_CONSOLE_PROTOCOL_SCREEN_IMAGE_H_
