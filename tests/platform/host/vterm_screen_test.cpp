// The terminal emulator the console and end-to-end tests read screens with.
#include "tests/support/vterm_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {
namespace {

TEST(VtermScreen, ReadsTextColoursAndAttributes) {
  VtermScreen term(25, 80);
  term.Feed("plain \x1b[1;33;44mbright\x1b[0m \x1b[5;31mblink\x1b[0m \x1b[7mrev\x1b[m");
  term.Feed("\x1b[3;10H\x1b[95mX");
  EXPECT_EQ(term.RowText(0), "plain bright blink rev");
  const VtermScreen::Cell plain = term.At(0, 0);
  EXPECT_EQ(plain.fg, -1);
  EXPECT_EQ(plain.pc_fg, 7);
  EXPECT_EQ(plain.pc_bg, 0);
  const VtermScreen::Cell bright = term.At(0, 6);
  EXPECT_TRUE(bright.bold);
  EXPECT_EQ(bright.fg, 3);
  EXPECT_EQ(bright.pc_fg, 14);  // yellow
  EXPECT_EQ(bright.pc_bg, 1);   // blue
  EXPECT_TRUE(term.At(0, 13).blink);
  EXPECT_EQ(term.At(0, 13).pc_fg, 4);  // red
  EXPECT_TRUE(term.At(0, 19).reverse);
  EXPECT_EQ(term.At(2, 9).ch, U'X');
  EXPECT_EQ(term.At(2, 9).pc_fg, 13);  // bright magenta from the 16-colour form
  EXPECT_EQ(term.cursor_row(), 2);
  EXPECT_EQ(term.cursor_col(), 10);
}

TEST(VtermScreen, Cp437TerminalShowsHighBytesAsTheirGlyphs) {
  VtermScreen term(25, 80, VtermScreen::Charset::kCp437);
  term.Feed("\xc9\xcd\xbb \x82t\x82 \x1b[32m\xdb\xb0\r\n");
  EXPECT_EQ(term.RowText(0), "╔═╗ été █░");
  EXPECT_EQ(term.RowCp437(0).substr(0, 10), "\xc9\xcd\xbb \x82t\x82 \xdb\xb0");
  EXPECT_EQ(term.At(0, 8).pc_fg, 2);
  EXPECT_EQ(term.cursor_row(), 1);
  EXPECT_EQ(term.cursor_col(), 0);
}

TEST(VtermScreen, CountsBellsAndKeepsReplies) {
  VtermScreen term;
  term.Feed("\x07\x07");
  EXPECT_EQ(term.bells(), 2);
  term.Feed("\x1b[6n");  // cursor position request
  EXPECT_EQ(term.TakeReplies(), "\x1b[1;1R");
  EXPECT_EQ(term.TakeReplies(), "");
}

TEST(VtermScreen, TracksTheAlternateScreenAndCursorVisibility) {
  VtermScreen term;
  term.Feed("main");
  term.Feed("\x1b[?1049h\x1b[?25lalt");
  EXPECT_TRUE(term.alt_screen());
  EXPECT_FALSE(term.cursor_visible());
  EXPECT_EQ(term.RowText(0), "    alt");  // the cursor stays where it was
  term.Feed("\x1b[?1049l\x1b[?25h");
  EXPECT_FALSE(term.alt_screen());
  EXPECT_TRUE(term.cursor_visible());
  EXPECT_EQ(term.RowText(0), "main");
}

}  // namespace
}  // namespace testing_support
