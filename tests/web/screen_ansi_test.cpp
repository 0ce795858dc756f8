/*
 * Renders screens with DrawScreen and DrawChanges, feeds the result to a terminal emulator and
 * compares what it shows with the screen, cell by cell and with the cursor, in ExpectShows. The
 * emulator keeps its state between feeds, which is what lets changes be tested on top of an
 * earlier drawing. The output text itself is examined only for an unchanged screen, a moved cursor
 * and control bytes. The random generators have fixed seeds, so a run can be repeated.
 */
#include "web/screen_ansi.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/vterm_screen.h"

namespace web {
namespace {

using platform::console_protocol::Cell;
using Screen = platform::console_protocol::ScreenImage;
using platform::console_protocol::kCols;
using platform::console_protocol::kRows;
using testing_support::VtermScreen;

// Every cell of `screen` as the emulator shows it: glyph and PC colours.
void ExpectShows(const VtermScreen& term, const Screen& screen) {
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Cell& cell = screen.cells[row][col];
      const VtermScreen::Cell shown = term.At(row, col);
      // Byte 0 is drawn as a blank.
      const uint8_t glyph = cell.ch == 0 ? ' ' : cell.ch;
      ASSERT_EQ(static_cast<uint8_t>(term.RowCp437(row)[col]), glyph)
          << "row " << row << " col " << col << "\n"
          << term.Dump();
      // The low four bits are the foreground, the next three the background and the top bit blink.
      // So 0x9e is foreground 14 on background 1, blinking.
      ASSERT_EQ(shown.pc_fg, cell.attr & 0x0f) << "row " << row << " col " << col;
      ASSERT_EQ(shown.pc_bg, (cell.attr >> 4) & 7) << "row " << row << " col " << col;
      ASSERT_EQ(shown.blink, (cell.attr & 0x80) != 0) << "row " << row << " col " << col;
    }
  }
  EXPECT_EQ(term.cursor_row(), screen.cursor_row);
  EXPECT_EQ(term.cursor_col(), screen.cursor_col);
}

Screen RandomScreen(std::mt19937& rng) {
  Screen screen;
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& row : screen.cells) {
    for (Cell& cell : row)
      cell = {static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng))};
  }
  screen.cursor_row = byte(rng) % kRows;
  screen.cursor_col = byte(rng) % kCols;
  return screen;
}

TEST(WebScreenAnsi, AWholeScreenOfEveryGlyphAndColourIsDrawnTrue) {
  std::mt19937 rng(7);
  Screen screen = RandomScreen(rng);
  // Every byte and every attribute somewhere, the last cell included.
  for (int i = 0; i < 256; ++i)
    screen.cells[i / 80][i % 80] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  // The loop above ends with byte 255 at row 3, column 15. The last cell is set apart because
  // writing it can make a terminal wrap and scroll the whole screen up a row.
  screen.cells[24][79] = {'Z', 0x1e};
  VtermScreen term;
  // Leaves text, a moved cursor and a colour behind, none of which may show through the drawing
  // that follows.
  term.Feed("garbage on the terminal before\x1b[5;5Hand elsewhere\x1b[31m");
  term.Feed(DrawScreen(screen));
  ExpectShows(term, screen);
}

TEST(WebScreenAnsi, ChangesTurnTheOldScreenIntoTheNew) {
  std::mt19937 rng(11);
  Screen before = RandomScreen(rng);
  VtermScreen term;
  term.Feed(DrawScreen(before));
  for (int round = 0; round < 20; ++round) {
    Screen now = before;
    // Up to 200 of the 2000 cells change. A count of 0 leaves only the cursor to move, and a cell
    // may be hit twice.
    std::uniform_int_distribution<int> count(0, 200), pos(0, 80 * 25 - 1), byte(0, 255);
    for (int n = count(rng); n > 0; --n) {
      const int at = pos(rng);
      now.cells[at / 80][at % 80] = {static_cast<uint8_t>(byte(rng)),
                                     static_cast<uint8_t>(byte(rng))};
    }
    now.cursor_row = byte(rng) % kRows;
    now.cursor_col = byte(rng) % kCols;
    // The terminal is never redrawn whole between rounds, so a cell drawn wrongly would stay wrong
    // and fail this or a later comparison.
    term.Feed(DrawChanges(before, now));
    ExpectShows(term, now);
    before = now;
  }
}

TEST(WebScreenAnsi, NothingChangedDrawsNothingAndAMovedCursorOnlyMoves) {
  Screen screen;
  EXPECT_EQ(DrawChanges(screen, screen), "");
  Screen moved = screen;
  moved.cursor_row = 3;
  moved.cursor_col = 9;
  // Rows and columns count from 0 in the screen and from 1 in the sequence: row 3, column 9
  // becomes 4;10.
  EXPECT_EQ(DrawChanges(screen, moved), "\x1b[4;10H");
}

TEST(WebScreenAnsi, ControlBytesOfTheScreenNeverReachTheTerminal) {
  Screen screen;
  const std::string hostile = "\x1b]0;title\x07\x1b[2J\r\n\x08\x9b\x90";
  for (size_t i = 0; i < hostile.size(); ++i)
    screen.cells[0][i] = {static_cast<uint8_t>(hostile[i]), 0x07};
  const std::string drawn = DrawScreen(screen);
  // The only escapes are the renderer's own: CSI sequences.
  for (size_t i = 0; i < drawn.size(); ++i) {
    const auto c = static_cast<unsigned char>(drawn[i]);
    if (c == 0x1b) {
      ASSERT_LT(i + 1, drawn.size());
      EXPECT_EQ(drawn[i + 1], '[') << i;
    } else {
      // Bytes from 0x80 up pass this scan; what they do to a terminal is covered by the emulator
      // below.
      EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "control byte " << int(c) << " at " << i;
    }
  }
  VtermScreen term;
  term.Feed(drawn);
  // A 0x07 in a cell is a glyph to show. Passed through as it is, it would ring the bell.
  EXPECT_EQ(term.bells(), 0);
  ExpectShows(term, screen);
}

}  // namespace
}  // namespace web
