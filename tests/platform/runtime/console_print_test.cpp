#include "platform/runtime/console_print.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios/bios.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using platform::ConsoleAttribute;
using platform::ConsoleClearView;
using platform::ConsoleColour;
using platform::ConsoleColumn;
using platform::ConsoleLocate;
using platform::ConsoleNewLine;
using platform::ConsolePrint;
using platform::ConsoleRow;
using platform::ConsoleTab;
using platform::ConsoleView;
using testing_support::AttrAt;
using testing_support::AttrRuns;
using testing_support::BeepCounter;
using testing_support::Line;
using testing_support::MarkLines;
using testing_support::Text;

class ConsolePrintTest : public testing_support::MachineTest {
 protected:
  platform::Screen& screen() { return machine().bios().screen(); }
  void ExpectCursor(int row, int column) {
    EXPECT_EQ(ConsoleRow(), row);
    EXPECT_EQ(ConsoleColumn(), column);
  }
};

TEST_F(ConsolePrintTest, StartsInWhiteOnBlackWithTheTextAreaAsView) {
  EXPECT_EQ(ConsoleAttribute(), 0x07);
  MarkLines(screen());
  ConsoleLocate(23, 1);
  ConsoleNewLine();
  EXPECT_EQ(Line(screen(), 22), "line 23");
  EXPECT_EQ(Line(screen(), 24), "line 24");
}

TEST_F(ConsolePrintTest, ColourNumbersGiveTheAttribute) {
  struct Case {
    int foreground, background;
    uint8_t attr;
  };
  const Case cases[] = {
      {7, 0, 0x07},  {15, 0, 0x0F}, {0, 7, 0x70},  {14, 4, 0x4E}, {23, 0, 0x87},
      {31, 7, 0xFF}, {16, 0, 0x80}, {12, 0, 0x0C}, {1, 7, 0x71},
  };
  for (const Case& c : cases) {
    ConsoleColour(7, 0);
    ConsoleColour(c.foreground, c.background);
    EXPECT_EQ(ConsoleAttribute(), c.attr) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsolePrintTest, ColourOutOfRangeKeepsThatHalf) {
  struct Case {
    int foreground, background;
    uint8_t attr;
  };
  // From 14 on 4 (4Eh).
  const Case cases[] = {
      {32, 0, 0x0E}, {-1, 1, 0x1E}, {-5, -5, 0x4E}, {2, 8, 0x42}, {999, 99, 0x4E},
  };
  for (const Case& c : cases) {
    ConsoleColour(14, 4);
    ConsoleColour(c.foreground, c.background);
    EXPECT_EQ(ConsoleAttribute(), c.attr) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsolePrintTest, PrintsAtTheCursorInTheCurrentColour) {
  ConsoleLocate(3, 5);
  ConsoleColour(14, 1);
  ConsolePrint("Hi");
  ConsoleColour(7);
  ConsolePrint("!");
  EXPECT_EQ(Line(screen(), 3), "    Hi!");
  EXPECT_EQ(AttrRuns(screen(), 3), "07x4 1Ex2 07x74");
  ExpectCursor(3, 8);
}

TEST_F(ConsolePrintTest, EveryByteIsDrawnAsItsGlyph) {
  int beeps = 0;
  machine().AttachConsole(std::make_unique<BeepCounter>(&beeps));
  const std::string bytes("\r\n\a\b\t\x0c\x1b[2J\x1d\x1e\x00\xff", 14);
  ConsoleLocate(5, 1);
  ConsolePrint(bytes);
  EXPECT_EQ(Line(screen(), 5), bytes);
  EXPECT_EQ(Line(screen(), 6), "");
  ExpectCursor(5, 15);
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(ConsoleAttribute(), 0x07);
}

TEST_F(ConsolePrintTest, LineEndGoesToColumnOneOfTheNextLine) {
  ConsoleLocate(2, 10);
  ConsolePrint("ab", true);
  ExpectCursor(3, 1);
  ConsolePrint("", true);
  ExpectCursor(4, 1);
  ConsoleNewLine();
  ExpectCursor(5, 1);
}

TEST_F(ConsolePrintTest, WrapsAtColumnEighty) {
  ConsoleLocate(1, 75);
  ConsolePrint("0123456789");
  EXPECT_EQ(Line(screen(), 1), std::string(74, ' ') + "012345");
  EXPECT_EQ(Line(screen(), 2), "6789");
  ExpectCursor(2, 5);
}

TEST_F(ConsolePrintTest, WritingColumnEightyLeavesTheCursorOnTheNextLine) {
  ConsoleLocate(4, 1);
  ConsolePrint(std::string(80, 'x'));
  ExpectCursor(5, 1);
}

TEST_F(ConsolePrintTest, TextAreaScrollsAndTheStatusBarStaysStill) {
  MarkLines(screen(), 0x70);
  ConsoleLocate(23, 1);
  for (int i = 1; i <= 30; ++i)
    ConsolePrint("text " + std::to_string(i), true);
  EXPECT_EQ(Line(screen(), 1), "text 9");
  EXPECT_EQ(Line(screen(), 22), "text 30");
  EXPECT_EQ(Line(screen(), 23), "");
  EXPECT_EQ(Line(screen(), 24), "line 24");
  EXPECT_EQ(Line(screen(), 25), "line 25");
  EXPECT_EQ(AttrRuns(screen(), 24), "70x7 07x73");
  ExpectCursor(23, 1);
}

TEST_F(ConsolePrintTest, WrapOnTheBottomLineScrollsTheTextAreaOnly) {
  MarkLines(screen());
  ConsoleLocate(23, 78);
  ConsolePrint("abcde");
  EXPECT_EQ(Line(screen(), 1), "line 2");
  EXPECT_EQ(Line(screen(), 22), "line 23" + std::string(70, ' ') + "abc");
  EXPECT_EQ(Line(screen(), 23), "de");
  EXPECT_EQ(Line(screen(), 24), "line 24");
  EXPECT_EQ(Line(screen(), 25), "line 25");
  ExpectCursor(23, 3);
}

TEST_F(ConsolePrintTest, ScrolledInLineTakesTheCurrentColour) {
  ConsoleColour(15, 1);
  ConsoleLocate(23, 1);
  ConsoleNewLine();
  EXPECT_EQ(AttrRuns(screen(), 23), "1Fx80");
  EXPECT_EQ(AttrRuns(screen(), 24), "07x80");
}

TEST_F(ConsolePrintTest, StatusBarViewPrintsOnLinesTwentyFourAndTwentyFiveOnly) {
  MarkLines(screen());
  ConsoleView(24, 25);
  ConsoleLocate(24, 1);
  ConsoleColour(0, 7);
  ConsolePrint(std::string(79, 'A'));
  ConsoleLocate(25, 1);
  ConsolePrint(std::string(79, 'B'));
  // Column 80 is left alone, so nothing scrolled.
  EXPECT_EQ(Line(screen(), 24), std::string(79, 'A'));
  EXPECT_EQ(Line(screen(), 25), std::string(79, 'B'));
  EXPECT_EQ(Line(screen(), 23), "line 23");
  ExpectCursor(25, 80);

  // Writing column 80 of line 25 scrolls the two lines, nothing above.
  ConsolePrint("C");
  EXPECT_EQ(Line(screen(), 24), std::string(79, 'B') + "C");
  EXPECT_EQ(Line(screen(), 25), "");
  EXPECT_EQ(Text(screen(), 1, 23), Text(
                                       [] {
                                         platform::Screen marked;
                                         MarkLines(marked);
                                         return marked;
                                       }(),
                                       1, 23));
  ExpectCursor(25, 1);

  ConsoleView();
  ConsoleLocate(23, 1);
  ConsoleNewLine();
  EXPECT_EQ(Line(screen(), 22), "line 23");
  EXPECT_EQ(Line(screen(), 24), std::string(79, 'B') + "C");
}

TEST_F(ConsolePrintTest, InvalidViewRegionsAreIgnored) {
  struct Case {
    int top, bottom;
  };
  for (const Case& c : {Case{0, 5}, Case{5, 26}, Case{10, 9}, Case{-3, 30}}) {
    ConsoleView(c.top, c.bottom);
    MarkLines(screen());
    ConsoleLocate(23, 1);
    ConsoleNewLine();
    EXPECT_EQ(Line(screen(), 1), "line 2") << c.top << "-" << c.bottom;
    EXPECT_EQ(Line(screen(), 24), "line 24") << c.top << "-" << c.bottom;
  }
}

TEST_F(ConsolePrintTest, CursorBelowTheViewComesBackToItsBottomLine) {
  MarkLines(screen());
  ConsoleLocate(25, 10);
  ConsolePrint("x", true);
  EXPECT_EQ(Line(screen(), 25), "line 25  x");
  EXPECT_EQ(Line(screen(), 1), "line 2");
  EXPECT_EQ(Line(screen(), 23), "");
  ExpectCursor(23, 1);
}

TEST_F(ConsolePrintTest, ClearViewBlanksTheViewInTheCurrentColour) {
  MarkLines(screen());
  ConsoleColour(14, 1);
  ConsoleLocate(10, 10);
  ConsoleClearView();
  for (int line = 1; line <= 23; ++line) {
    EXPECT_EQ(Line(screen(), line), "") << line;
    EXPECT_EQ(AttrRuns(screen(), line), "1Ex80") << line;
  }
  EXPECT_EQ(Line(screen(), 24), "line 24");
  EXPECT_EQ(Line(screen(), 25), "line 25");
  ExpectCursor(1, 1);

  ConsoleView(24, 25);
  ConsoleClearView();
  EXPECT_EQ(Line(screen(), 24), "");
  ExpectCursor(24, 1);
}

TEST_F(ConsolePrintTest, TabFillsWithBlanksUpToTheColumn) {
  struct Case {
    int from, column, want_row, want_column;
  };
  const Case cases[] = {
      {1, 40, 5, 40}, {10, 10, 5, 10}, {39, 40, 5, 40}, {50, 40, 6, 40},
      {1, 0, 5, 1},   {5, -7, 6, 1},   {1, 200, 5, 80},
  };
  for (const Case& c : cases) {
    ConsoleColour(7, 0);
    ConsoleLocate(5, 1);
    ConsolePrint(std::string(80, '.'));
    ConsoleLocate(6, 1);
    ConsolePrint(std::string(80, '.'));
    ConsoleLocate(5, c.from);
    ConsoleColour(0, 7);
    ConsoleTab(c.column);
    ExpectCursor(c.want_row, c.want_column);
    if (c.want_row == 5 && c.want_column > c.from) {
      EXPECT_EQ(Line(screen(), 5), std::string(c.from - 1, '.') +
                                       std::string(c.want_column - c.from, ' ') +
                                       std::string(81 - c.want_column, '.'));
      EXPECT_EQ(AttrAt(screen(), 5, c.from), 0x70);
    }
  }
}

TEST_F(ConsolePrintTest, LocateIsClampedToTheScreen) {
  struct Case {
    int row, column, want_row, want_column;
  };
  for (const Case& c : {Case{1, 1, 1, 1}, Case{25, 80, 25, 80}, Case{0, 0, 1, 1},
                        Case{-4, 40, 1, 40}, Case{30, 90, 25, 80}}) {
    ConsoleLocate(c.row, c.column);
    ExpectCursor(c.want_row, c.want_column);
  }
}

TEST_F(ConsolePrintTest, AFreshMachineStartsFresh) {
  ConsoleColour(12, 3);
  ConsoleView(24, 25);
  {
    testing_support::ScopedTestMachine other;
    EXPECT_EQ(ConsoleAttribute(), 0x07);
    MarkLines(other.machine().bios().screen());
    ConsoleLocate(23, 1);
    ConsoleNewLine();
    EXPECT_EQ(Line(other.machine().bios().screen(), 1), "line 2");
  }
  EXPECT_EQ(ConsoleAttribute(), 0x3C);
}

}  // namespace
