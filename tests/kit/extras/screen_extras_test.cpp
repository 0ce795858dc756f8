// The cursor and colour helpers, rubbing out, highlighted text and the
// notices: what the console shows cell by cell and what the caller receives
// byte by byte.
#include "kit/extras/screen_extras.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/services/output.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;

// The caller's colour sequences, as the colour table holds them.
const std::string kSeq9 = "\x1b[0;1;34m";
const std::string kSeq10 = "\x1b[0;1;32m";
const std::string kSeq11 = "\x1b[0;1;36m";
const std::string kSeq12 = "\x1b[0;1;31m";
const std::string kSeq13 = "\x1b[0;1;35m";
const std::string kSeq14 = "\x1b[0;1;33m";
const std::string kSeq15 = "\x1b[0;1;37m";

class ScreenExtrasTest : public KitTest {
 protected:
  // The attributes of line 1 from column 1, one per character of `text`.
  std::vector<int> Attrs(int count) {
    std::vector<int> attrs;
    for (int column = 1; column <= count; ++column)
      attrs.push_back(Attr(1, column));
    return attrs;
  }
};

TEST_F(ScreenExtrasTest, GotoRowColSendsTheRequestAndLimitsTheConsole) {
  struct Case {
    int row, column;
    std::string sent;
    int limited_row, limited_column;  // the caller's variables afterwards
    int console_row, console_column;
  };
  const Case cases[] = {
      {30, 1, "\x1b[30;1f", 23, 1, 23, 1},     {5, 90, "\x1b[5;90f", 5, 80, 5, 80},
      {24, 81, "\x1b[24;81f", 23, 80, 23, 80}, {12, 40, "\x1b[12;40f", 12, 40, 12, 40},
      {1, 1, "\x1b[1;1f", 1, 1, 1, 1},         {0, 0, "\x1b[0;0f", 0, 0, 1, 1},
  };
  StartRemoteCaller();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(1));
    int row = c.row;
    int column = c.column;
    GotoRowCol(row, column);
    EXPECT_EQ(TakeReceived(), c.sent);
    EXPECT_EQ(row, c.limited_row);
    EXPECT_EQ(column, c.limited_column);
    EXPECT_EQ(platform::ConsoleRow(), c.console_row);
    EXPECT_EQ(platform::ConsoleColumn(), c.console_column);
  }
}

TEST_F(ScreenExtrasTest, GotoRowColWithoutAnsiDoesNothingAtAll) {
  StartRemoteCaller(0);
  platform::ConsoleLocate(4, 7);
  int row = 30;
  int column = 90;
  GotoRowCol(row, column);
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(row, 30);
  EXPECT_EQ(column, 90);
  EXPECT_EQ(platform::ConsoleRow(), 4);
  EXPECT_EQ(platform::ConsoleColumn(), 7);
}

TEST_F(ScreenExtrasTest, GotoRowColInLocalModeMovesTheConsoleOnly) {
  StartLocalCaller();
  int row = 9;
  int column = 33;
  GotoRowCol(row, column);
  EXPECT_EQ(platform::ConsoleRow(), 9);
  EXPECT_EQ(platform::ConsoleColumn(), 33);
}

TEST_F(ScreenExtrasTest, ColourPairSequenceJoinsForegroundAndAnsiBackground) {
  struct Case {
    int foreground, background;
    std::string sequence;
    int background_after;
  };
  const Case cases[] = {
      {14, 1, "\x1b[0;1;33;44m", 44}, {7, 0, "\x1b[0;37;40m", 40},
      {0, 7, "\x1b[0;30;47m", 47},    {4, 2, "\x1b[0;31;42m", 42},
      {9, 3, "\x1b[0;1;34;46m", 46},  {15, 4, "\x1b[0;1;37;41m", 41},
      {1, 5, "\x1b[0;34;45m", 45},    {10, 6, "\x1b[0;1;32;43m", 43},
      {2, 9, "\x1b[0;32;9m", 9},      {11, 44, "\x1b[0;1;36;44m", 44},
      {16, 1, "\x1b[44m", 44},        {-1, 8, "\x1b[8m", 8},
  };
  StartRemoteCaller();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence.substr(1));
    int background = c.background;
    std::string sequence = "old";
    ColourPairSequence(c.foreground, background, sequence);
    EXPECT_EQ(sequence, c.sequence);
    EXPECT_EQ(background, c.background_after);
  }
  EXPECT_EQ(Received(), "") << "the sequence is only built";
}

TEST_F(ScreenExtrasTest, EraseBackToRubsOutOneCharacterAtATimeOnBothSides) {
  struct Case {
    int column;
    int erased;
  };
  const Case cases[] = {
      {7, 5}, {11, 1}, {12, 0}, {1, 11}, {20, 11}, {0, 11}, {-3, 11},
  };
  StartRemoteCaller();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    platform::ConsoleLocate(1, 1);
    PrintColour("Hello World", No, No, White);
    TakeReceived();
    EraseBackTo(c.column);
    std::string rub_outs;
    for (int i = 0; i < c.erased; ++i)
      rub_outs += "\b \b";
    EXPECT_EQ(TakeReceived(), rub_outs);
    EXPECT_EQ(platform::ConsoleColumn(), 12 - c.erased);
    std::string left = std::string("Hello World").substr(0, 11 - c.erased);
    left.erase(left.find_last_not_of(' ') + 1);
    EXPECT_EQ(ScreenLine(1), left);
  }
}

TEST_F(ScreenExtrasTest, EraseBackToInLocalModeRubsOutTheConsole) {
  StartLocalCaller();
  PrintColour("abcdef", No, No, White);
  EraseBackTo(3);
  EXPECT_EQ(ScreenLine(1), "ab");
  EXPECT_EQ(platform::ConsoleColumn(), 3);
}

struct HighlightCase {
  std::string text;
  int avoid;
  std::vector<int> attrs;
  std::string sent;
};

const HighlightCase kHighlightCases[] = {
    {"(ab)",
     0,
     {0x0F, 0x0D, 0x0D, 0x0F},
     kSeq15 + "(" + kSeq13 + "a" + kSeq13 + "b" + kSeq15 + ")"},
    {"Aa 1!",
     0,
     {0x0B, 0x0A, 0x0A, 0x0C, 0x0E},
     kSeq11 + "A" + kSeq10 + "a" + kSeq10 + " " + kSeq12 + "1" + kSeq14 + "!"},
    {"Zz9", 11, {0x0E, 0x0A, 0x0C}, kSeq14 + "Z" + kSeq10 + "z" + kSeq12 + "9"},
    {"Zz9", 10, {0x0B, 0x0D, 0x0C}, kSeq11 + "Z" + kSeq13 + "z" + kSeq12 + "9"},
    {"Zz9", 12, {0x0B, 0x0A, 0x09}, kSeq11 + "Z" + kSeq10 + "z" + kSeq9 + "9"},
    {":!$*&+=",
     0,
     {0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E},
     kSeq14 + ":" + kSeq14 + "!" + kSeq14 + "$" + kSeq14 + "*" + kSeq14 + "&" + kSeq14 + "+" +
         kSeq14 + "="},
    {"{[<x>]}",
     0,
     {0x0F, 0x0F, 0x0F, 0x0D, 0x0F, 0x0F, 0x0F},
     kSeq15 + "{" + kSeq15 + "[" + kSeq15 + "<" + kSeq13 + "x" + kSeq15 + ">" + kSeq15 + "]" +
         kSeq15 + "}"},
    // Inside brackets only brackets and signs keep their own colours.
    {"(A-1:)",
     0,
     {0x0F, 0x0D, 0x0D, 0x0D, 0x0E, 0x0F},
     kSeq15 + "(" + kSeq13 + "A" + kSeq13 + "-" + kSeq13 + "1" + kSeq14 + ":" + kSeq15 + ")"},
    // Other characters keep the colour before them.
    {"a-_.",
     0,
     {0x0A, 0x0A, 0x0A, 0x0A},
     kSeq10 + "a" + kSeq10 + "-" + kSeq10 + "_" + kSeq10 + "."},
};
// One fixture, and so one machine, per case: the bracket state and the
// colour carry over between calls.
class PrintHighlightedClasses : public ScreenExtrasTest,
                                public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(PrintHighlightedClasses, ShowEachCharacterInItsColour) {
  const HighlightCase& c = GetParam();
  StartRemoteCaller();
  PrintHighlighted(c.text, c.avoid, No);
  EXPECT_EQ(ScreenLine(1), c.text);
  EXPECT_EQ(Attrs(static_cast<int>(c.text.size())), c.attrs);
  EXPECT_EQ(Received(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Table, PrintHighlightedClasses, ::testing::ValuesIn(kHighlightCases));

TEST_F(ScreenExtrasTest, PrintHighlightedCarriesBracketsAndColourToTheNextCall) {
  StartRemoteCaller();
  PrintHighlighted("(a", 0, No);
  TakeReceived();
  PrintHighlighted("b)c", 0, No);
  EXPECT_EQ(Attrs(5), (std::vector<int>{0x0F, 0x0D, 0x0D, 0x0F, 0x0A}));
  EXPECT_EQ(TakeReceived(), kSeq13 + "b" + kSeq15 + ")" + kSeq10 + "c");

  PrintHighlighted(" -", 0, No);
  EXPECT_EQ(TakeReceived(), kSeq10 + " " + kSeq10 + "-");
  EXPECT_EQ(Attr(1, 7), 0x0A);
}

TEST_F(ScreenExtrasTest, PrintHighlightedStartsWithoutColourForALeadingBlank) {
  StartRemoteCaller();
  PrintHighlighted(" A", 0, No);
  EXPECT_EQ(Received(), " " + kSeq11 + "A");
}

TEST_F(ScreenExtrasTest, PrintHighlightedTakesItsColourBackAfterOtherPrints) {
  StartRemoteCaller();
  PrintHighlighted("A", 0, No);
  PrintColour("x", No, No, LightRed);
  PrintHighlighted("B", 0, No);
  PrintColour("y", No, No, LightGreen);
  // Green is already the caller's colour after "y", but the sequence that
  // goes with each character must say green too.
  PrintHighlighted("b", 0, No);
  EXPECT_EQ(Attrs(5), (std::vector<int>{0x0B, 0x0C, 0x0B, 0x0A, 0x0A}));
  EXPECT_EQ(Received(), kSeq11 + "A" + kSeq12 + "x" + kSeq11 + "B" + kSeq10 + "y" + kSeq10 + "b");
}

TEST_F(ScreenExtrasTest, PrintHighlightedWithoutAnsiSendsBareCharacters) {
  StartRemoteCaller(0);
  PrintHighlighted("Aa 1!", 0, Yes);
  EXPECT_EQ(Received(), "Aa 1!\r\n");
  EXPECT_EQ(Attrs(5), (std::vector<int>{0x0B, 0x0A, 0x0A, 0x0C, 0x0E}));
  EXPECT_EQ(platform::ConsoleRow(), 2);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
}

TEST_F(ScreenExtrasTest, PrintHighlightedInLocalModeShowsTheConsoleOnly) {
  StartLocalCaller();
  PrintHighlighted("Go 4!", 0, Yes);
  EXPECT_EQ(ScreenLine(1), "Go 4!");
  EXPECT_EQ(Attrs(5), (std::vector<int>{0x0B, 0x0A, 0x0A, 0x0C, 0x0E}));
  EXPECT_EQ(platform::ConsoleRow(), 2);
}

TEST_F(ScreenExtrasTest, FutureNoticesInLightRedWithALineEnd) {
  struct Case {
    void (*notice)(const std::string&);
    std::string text;
  };
  const Case cases[] = {
      {FutureFeature, "Sorrry, routine won't be functional until 3.3 or 3.5"},
      {FutureFeatures, "Sorry, routines won't be functional until 3.3 or 3.5"},
  };
  StartRemoteCaller();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::ConsoleLocate(1, 1);
    ForgetCallerColour();
    c.notice("anything");
    EXPECT_EQ(ScreenLine(1), c.text);
    EXPECT_EQ(Attr(1, 1), 0x0C);
    EXPECT_EQ(TakeReceived(), kSeq12 + c.text + "\r\n");
  }
}

}  // namespace
}  // namespace kit
