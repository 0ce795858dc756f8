/*
 * Keeps a text screen's cells and cursor within a fixed grid. Reads and cursor moves clamp their
 * coordinates to the nearest edge, while a write off the grid is dropped. Edits that go through
 * raise generation.
 */
#include <algorithm>

#include "platform/bios/bios.h"

namespace platform {
namespace {

int ClampRow(int row) {
  return std::clamp(row, 0, Screen::kRows - 1);
}

int ClampCol(int col) {
  return std::clamp(col, 0, Screen::kCols - 1);
}

}  // namespace

const Cell& Screen::At(int row, int col) const {
  return cells[ClampRow(row)][ClampCol(col)];
}

void Screen::Put(int row, int col, Cell cell) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  cells[row][col] = cell;
  ++generation;
}

void Screen::SetCursor(int row, int col) {
  row = ClampRow(row);
  col = ClampCol(col);
  if (row == cursor_row && col == cursor_col) return;
  cursor_row = row;
  cursor_col = col;
  ++generation;
}

void Screen::ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  top = ClampRow(top);
  bottom = ClampRow(bottom);
  left = ClampCol(left);
  right = ClampCol(right);
  if (top > bottom || left > right || lines < 0) return;
  const int height = bottom - top + 1;
  // Zero lines, or more than the window holds, blanks the whole window: the copy loop then finds
  // no source row.
  if (lines == 0 || lines > height) lines = height;
  const int width = right - left + 1;
  // Going top down reads each source row before it is overwritten.
  for (int row = top; row + lines <= bottom; ++row)
    std::copy_n(&cells[row + lines][left], width, &cells[row][left]);
  for (int row = bottom - lines + 1; row <= bottom; ++row)
    std::fill_n(&cells[row][left], width, Cell{' ', attr});
  ++generation;
}

}  // namespace platform
