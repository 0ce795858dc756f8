#include "drivers/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios/bios.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using drivers::ConsolePutChar;
using drivers::ConsoleSetWindow;
using drivers::StrAndByte;
using drivers::StrOrByte;
using drivers::StrReverse;
using drivers::StrXorByte;
using drivers::StrXorKey;
using drivers::StrXorKeyHigh;
using drivers::WindowDeleteChar;
using drivers::WindowInsertChar;
using drivers::WindowPrint;
using platform::Cell;
using testing_support::AttrAt;
using testing_support::AttrRuns;
using testing_support::CharAt;
using testing_support::Line;
using testing_support::MarkLines;
using testing_support::PutText;
using testing_support::Text;

std::string AllBytes() {
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<char>(i);
  return table;
}

// --- string masks -------------------------------------------------------

TEST(StringMasks, ByteMasksUseTheLowByte) {
  struct Case {
    void (*op)(std::string&, const int16_t&);
    std::string text;
    int16_t mask;
    std::string want;
  };
  const Case cases[] = {
      {StrAndByte, "abc", 0xDF, "ABC"},
      {StrAndByte, "abc", 0x1FF, "abc"},  // only FFh counts
      {StrAndByte, "abc", 0x0F, "\x01\x02\x03"},
      {StrOrByte, "ABC", 0x20, "abc"},
      {StrOrByte, "ABC", 0x100, "ABC"},
      {StrOrByte, std::string(2, '\0'), -1, "\xff\xff"},
      {StrXorByte, "abc", 0x78, "\x19\x1a\x1b"},
      {StrXorByte, "abc", 0x7800, "abc"},
      {StrXorByte, "\xff", 0x80, "\x7f"},
      {StrAndByte, "", 0x00, ""},
      {StrOrByte, "", 0xFF, ""},
      {StrXorByte, "", 0xFF, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    c.op(text, c.mask);
    EXPECT_EQ(text, c.want) << c.text << " mask " << c.mask;
  }
}

TEST(StringMasks, KeyCodings) {
  struct Case {
    void (*op)(std::string&, const std::string&);
    std::string text, key, want;
  };
  const Case cases[] = {
      {StrXorKey, "abc", "x", "\x19\x1a\x1b"},
      {StrXorKey, std::string(3, '\0'), "ab", "aba"},
      {StrXorKey, "ab", "abcdef", std::string(2, '\0')},
      {StrXorKey, "abc", "", "abc"},
      {StrXorKey, "", "key", ""},
      {StrXorKeyHigh, std::string(2, '\0'), "a", "\xe1\xe1"},
      {StrXorKeyHigh, "ab", "ab", "\x80\x80"},
      {StrXorKeyHigh, "abc", "", "abc"},  // not even the 80h
      {StrXorKeyHigh, "", "k", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    c.op(text, c.key);
    EXPECT_EQ(text, c.want) << c.text << " key " << c.key;
  }
}

TEST(StringMasks, XorKeyOfOneByteEqualsXorByte) {
  std::string by_key = "abc";
  std::string by_byte = "abc";
  StrXorKey(by_key, "x");
  StrXorByte(by_byte, 0x78);
  EXPECT_EQ(by_key, by_byte);
}

TEST(StringMasks, CodingsTwiceGiveTheTextBack) {
  const std::string all = AllBytes();
  for (const std::string& text : {std::string("Hello, caller"), all, std::string(1, '\0')}) {
    std::string t = text;
    StrXorByte(t, 0x5A);
    StrXorByte(t, 0x5A);
    EXPECT_EQ(t, text);
    StrXorKey(t, "secret");
    EXPECT_NE(t, text);
    EXPECT_EQ(t.size(), text.size());
    StrXorKey(t, "secret");
    EXPECT_EQ(t, text);
    StrXorKeyHigh(t, all);
    StrXorKeyHigh(t, all);
    EXPECT_EQ(t, text);
    StrReverse(t);
    StrReverse(t);
    EXPECT_EQ(t, text);
  }
}

TEST(StringMasks, ReverseKeepsTheMiddleByteOfAnOddLength) {
  struct Case {
    std::string text, want;
  };
  for (const Case& c : {Case{"abcde", "edcba"}, Case{"ab", "ba"}, Case{"x", "x"}, Case{"", ""},
                        Case{std::string("a\0b", 3), std::string("b\0a", 3)}}) {
    std::string text = c.text;
    StrReverse(text);
    EXPECT_EQ(text, c.want);
  }
}

// --- console character --------------------------------------------------

class ConsoleTest : public testing_support::MachineTest {
 protected:
  void SetUp() override { ConsoleSetWindow(1, 1, 25, 80); }
  platform::Screen& screen() { return machine().bios().screen(); }
  void Locate(int row, int column) { screen().SetCursor(row - 1, column - 1); }
  void ExpectCursor(int row, int column) {
    EXPECT_EQ(screen().cursor_row + 1, row);
    EXPECT_EQ(screen().cursor_col + 1, column);
  }
  // Puts one character through ConsolePutChar as the display-file routine
  // does: the cursor moves to the position it returns.
  std::string PutChar(uint8_t ch, int16_t& row, int16_t& column, const std::string& table) {
    std::string character(1, static_cast<char>(ch));
    ConsolePutChar(character, table, row, column);
    return character;
  }
  void PutChars(std::string_view text) {
    for (char c : text) {
      int16_t row = 0, column = 0;
      PutChar(static_cast<uint8_t>(c), row, column, table_);
      Locate(row, column);
    }
  }

  std::string table_ = AllBytes();
};

TEST_F(ConsoleTest, PutCharShowsTheByteAndReportsTheNextPosition) {
  Locate(3, 10);
  int16_t row = 0, column = 0;
  EXPECT_EQ(PutChar('A', row, column, table_), "A");
  EXPECT_EQ(Line(screen(), 3), std::string(9, ' ') + "A");
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 11);
}

TEST_F(ConsoleTest, PutCharTranslatesThroughTheTable) {
  table_['a'] = 'b';
  int16_t row = 0, column = 0;
  EXPECT_EQ(PutChar('a', row, column, table_), "b");
  EXPECT_EQ(CharAt(screen(), 1, 1), 'b');
}

TEST_F(ConsoleTest, TableByteZeroSuppressesTheCharacter) {
  table_['X'] = '\0';
  Locate(2, 2);
  int16_t row = 0, column = 0;
  EXPECT_EQ(PutChar('X', row, column, table_), std::string(1, '\0'));
  EXPECT_EQ(Text(screen()), std::string(25, '\n'));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 2);
}

TEST_F(ConsoleTest, TabGoesToTheNextMultipleOfEightAtMostColumnEighty) {
  struct Case {
    int from, want;
  };
  for (const Case& c : {Case{1, 9}, Case{8, 9}, Case{9, 17}, Case{72, 73}, Case{73, 80},
                        Case{77, 80}, Case{80, 80}}) {
    Locate(6, c.from);
    int16_t row = 0, column = 0;
    PutChar('\t', row, column, table_);
    EXPECT_EQ(row, 6) << c.from;
    EXPECT_EQ(column, c.want) << c.from;
    ExpectCursor(6, c.want);
  }
  EXPECT_EQ(Text(screen()), std::string(25, '\n'));
}

TEST_F(ConsoleTest, BackspaceMovesLeftAndErases) {
  struct Case {
    int row, column, want_row, want_column;
  };
  for (const Case& c : {Case{5, 10, 5, 9}, Case{5, 2, 5, 1}, Case{5, 1, 4, 80}, Case{1, 1, 1, 1},
                        Case{25, 1, 24, 80}}) {
    for (int line = 1; line <= 25; ++line)
      PutText(screen(), line, 1, std::string(80, '#'), 0x1E);
    Locate(c.row, c.column);
    int16_t row = 0, column = 0;
    PutChar('\b', row, column, table_);
    EXPECT_EQ(row, c.want_row) << c.row << "," << c.column;
    EXPECT_EQ(column, c.want_column) << c.row << "," << c.column;
    ExpectCursor(c.want_row, c.want_column);
    EXPECT_EQ(CharAt(screen(), c.want_row, c.want_column), ' ');
    // The blank keeps the cell's colour, as teletype output does.
    EXPECT_EQ(AttrAt(screen(), c.want_row, c.want_column), 0x1E);
    int blanks = 0;
    for (const auto& cells : screen().cells) {
      for (const Cell& cell : cells)
        blanks += cell.ch == ' ';
    }
    EXPECT_EQ(blanks, 1) << c.row << "," << c.column;
  }
}

TEST_F(ConsoleTest, LineFeedOnRowTwentyFourScrollsRowsOneToTwentyFour) {
  MarkLines(screen());
  Locate(24, 5);
  int16_t row = 0, column = 0;
  PutChar('\n', row, column, table_);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(Line(screen(), 1), "line 2");
  EXPECT_EQ(Line(screen(), 23), "line 24");
  EXPECT_EQ(Line(screen(), 24), "");
  EXPECT_EQ(Line(screen(), 25), "line 25");
  // The cursor itself went to row 25; the caller moves it.
  ExpectCursor(25, 5);
}

TEST_F(ConsoleTest, ScrollTakesTheAttributeUnderTheCursor) {
  MarkLines(screen());
  screen().Put(24, 0, Cell{'l', 0x4F});
  Locate(24, 1);
  int16_t row = 0, column = 0;
  PutChar('\n', row, column, table_);
  EXPECT_EQ(AttrRuns(screen(), 24), "4Fx80");
}

TEST_F(ConsoleTest, TextRunningOffRowTwentyFourScrollsAndRowTwentyFiveStays) {
  MarkLines(screen());
  Locate(24, 79);
  PutChars("xyz");
  EXPECT_EQ(Line(screen(), 23), "line 24" + std::string(71, ' ') + "xy");
  EXPECT_EQ(Line(screen(), 24), "z");
  EXPECT_EQ(Line(screen(), 25), "line 25");
  ExpectCursor(24, 2);
}

TEST_F(ConsoleTest, FormFeedClearsRowsOneToTwentyFourInTheAttributeAtTheCursor) {
  MarkLines(screen());
  screen().Put(9, 9, Cell{'q', 0x1F});
  Locate(10, 10);
  int16_t row = 0, column = 0;
  PutChar('\f', row, column, table_);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
  ExpectCursor(1, 1);
  for (int line = 1; line <= 24; ++line) {
    EXPECT_EQ(Line(screen(), line), "") << line;
    EXPECT_EQ(AttrRuns(screen(), line), "1Fx80") << line;
  }
  EXPECT_EQ(Line(screen(), 25), "line 25");
}

TEST_F(ConsoleTest, ByteTwoFiftyFiveShowsABlank) {
  PutText(screen(), 1, 1, "ZZ");
  int16_t row = 0, column = 0;
  EXPECT_EQ(PutChar(0xFF, row, column, table_), "\xff");
  EXPECT_EQ(Line(screen(), 1), " Z");
  EXPECT_EQ(column, 2);
}

TEST_F(ConsoleTest, OutputGoesThroughTheAnsiDriver) {
  PutChars("\x1b[1;31mRed\x1b[0m\r\nplain");
  EXPECT_EQ(Text(screen(), 1, 2), "Red\nplain\n");
  EXPECT_EQ(AttrRuns(screen(), 1), "0Cx3 07x77");
  EXPECT_EQ(AttrRuns(screen(), 2), "07x80");
}

TEST_F(ConsoleTest, OutputIsADosDirectConsoleCallThroughVector21h) {
  // A hook on the DOS vector, as a resident program would have, sees the
  // call and passes it on.
  std::string seen;
  const platform::FarPtr dos = machine().GetVector(0x21);
  machine().SetVector(0x21, machine().AddHandler([&](platform::Registers& r) {
    if (r.ah() == 0x06) seen.push_back(static_cast<char>(r.dl()));
    machine().Call(dos, r);
  }));
  PutChars("a\tb\xff");
  EXPECT_EQ(seen, "ab ");
  EXPECT_EQ(Line(screen(), 1), "a       b");
}

TEST_F(ConsoleTest, EmptyCharacterOrShortTableIsHarmless) {
  Locate(7, 7);
  std::string empty;
  int16_t row = 0, column = 0;
  ConsolePutChar(empty, table_, row, column);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 7);

  std::string character = "\xc9";
  ConsolePutChar(character, "ab", row, column);
  EXPECT_EQ(character, "\xc9");
  EXPECT_EQ(CharAt(screen(), 7, 7), 0xC9);
}

// --- window -------------------------------------------------------------

class WindowTest : public ConsoleTest {
 protected:
  // Rows 5 to 10, columns 11 to 30; the screen full of dots around it.
  void SetUp() override {
    ConsoleSetWindow(5, 11, 10, 30);
    for (int line = 1; line <= 25; ++line)
      PutText(screen(), line, 1, std::string(80, '.'));
  }
  std::string Print(const std::string& text) {
    int16_t row = 0, column = 0;
    WindowPrint(text, row, column);
    return std::to_string(row) + "," + std::to_string(column);
  }
};

TEST_F(WindowTest, PrintsInsideAndReportsTheCursor) {
  Locate(5, 11);
  EXPECT_EQ(Print("Hello"), "5,16");
  EXPECT_EQ(Line(screen(), 5), std::string(10, '.') + "Hello" + std::string(65, '.'));
  EXPECT_EQ(Print(""), "5,16");
}

TEST_F(WindowTest, WrapsAtTheRightColumnToTheLeftColumn) {
  Locate(5, 11);
  EXPECT_EQ(Print(std::string(20, 'a') + "bcdef"), "6,16");
  EXPECT_EQ(Line(screen(), 5), std::string(10, '.') + std::string(20, 'a') + std::string(50, '.'));
  EXPECT_EQ(Line(screen(), 6), std::string(10, '.') + "bcdef" + std::string(65, '.'));
}

TEST_F(WindowTest, ScrollsOnlyTheWindowAtItsBottom) {
  for (int line = 5; line <= 10; ++line)
    PutText(screen(), line, 11, std::string(20, static_cast<char>('0' + line)));
  Locate(10, 11);
  EXPECT_EQ(Print("\x1b[1;33;44m" + std::string(20, 'z') + "\x1b[0m!"), "10,12");
  const std::string dots(10, '.');
  EXPECT_EQ(Line(screen(), 4), std::string(80, '.'));
  EXPECT_EQ(Line(screen(), 5), dots + std::string(20, '6') + std::string(50, '.'));
  EXPECT_EQ(Line(screen(), 9), dots + std::string(20, 'z') + std::string(50, '.'));
  EXPECT_EQ(Line(screen(), 10), dots + "!" + std::string(19, ' ') + std::string(50, '.'));
  EXPECT_EQ(Line(screen(), 11), std::string(80, '.'));
  // The line that came in has the attribute found at the bottom row.
  EXPECT_EQ(AttrRuns(screen(), 9), "07x10 1Ex20 07x50");
  EXPECT_EQ(AttrRuns(screen(), 10), "07x11 1Ex19 07x50");
}

TEST_F(WindowTest, TabStopsAtTheRightColumn) {
  Locate(6, 11);
  EXPECT_EQ(Print("\t"), "6,17");
  EXPECT_EQ(Print("\t"), "6,25");
  EXPECT_EQ(Print("\t"), "6,30");
  EXPECT_EQ(Print("\t"), "6,30");
}

TEST_F(WindowTest, BackspaceWrapsToTheRightColumnOfTheRowAbove) {
  Locate(6, 12);
  EXPECT_EQ(Print("\b"), "6,11");
  EXPECT_EQ(CharAt(screen(), 6, 11), ' ');
  EXPECT_EQ(Print("\b"), "5,30");
  EXPECT_EQ(CharAt(screen(), 5, 30), ' ');
  Locate(5, 11);
  EXPECT_EQ(Print("\b"), "5,11");
  EXPECT_EQ(CharAt(screen(), 5, 11), ' ');
  EXPECT_EQ(CharAt(screen(), 5, 10), '.');
}

TEST_F(WindowTest, FormFeedClearsTheWindowOnly) {
  screen().Put(7, 14, Cell{'.', 0x2F});
  Locate(8, 15);
  EXPECT_EQ(Print("\f"), "5,11");
  for (int line = 5; line <= 10; ++line) {
    EXPECT_EQ(Line(screen(), line),
              std::string(10, '.') + std::string(20, ' ') + std::string(50, '.'))
        << line;
    EXPECT_EQ(AttrRuns(screen(), line), "07x10 2Fx20 07x50") << line;
  }
  EXPECT_EQ(Line(screen(), 4), std::string(80, '.'));
}

TEST_F(WindowTest, ByteTwoFiftyFiveIsABlankAndOtherBytesAreNotTranslated) {
  Locate(7, 11);
  EXPECT_EQ(Print("a\xff"
                  "b"),
            "7,14");
  EXPECT_EQ(Line(screen(), 7).substr(10, 3), "a b");
}

TEST_F(WindowTest, CursorLeftOfTheWindowMovesToItsLeftColumn) {
  Locate(6, 1);
  EXPECT_EQ(Print("A"), "6,11");
  EXPECT_EQ(CharAt(screen(), 6, 1), 'A');
}

TEST_F(WindowTest, AWindowReachingColumnEightyWrapsAsTheDriverDoes) {
  ConsoleSetWindow(1, 1, 25, 80);
  Locate(3, 79);
  EXPECT_EQ(Print("xyz"), "4,2");
  EXPECT_EQ(Line(screen(), 4).substr(0, 2), "z.");
}

TEST_F(WindowTest, AFreshMachineStartsWithTheWholeScreenAsWindow) {
  testing_support::ScopedTestMachine rebooted;
  platform::Screen& fresh = rebooted.machine().bios().screen();
  fresh.SetCursor(2, 78);
  int16_t row = 0, column = 0;
  WindowPrint("xyz", row, column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(Line(fresh, 3).substr(78), "xy");
}

TEST_F(WindowTest, SetWindowClampsItsCorners) {
  ConsoleSetWindow(0, -3, 99, 200);
  Locate(25, 80);
  EXPECT_EQ(Print("\t"), "25,80");
  Locate(1, 1);
  EXPECT_EQ(Print("\b"), "1,1");
}

TEST_F(WindowTest, DeleteCharPullsTheRowLeftWithinTheWindow) {
  ConsoleSetWindow(1, 3, 1, 7);
  PutText(screen(), 1, 1, "ABCDEFGHIJ");
  screen().Put(0, 7, Cell{'H', 0x4F});
  Locate(1, 4);
  WindowDeleteChar();
  EXPECT_EQ(Line(screen(), 1).substr(0, 10), "ABCEFG HIJ");
  // The right column keeps the attribute it was handed.
  EXPECT_EQ(AttrAt(screen(), 1, 7), 0x4F);
  EXPECT_EQ(AttrAt(screen(), 1, 8), 0x4F);
  ExpectCursor(1, 4);
}

TEST_F(WindowTest, DeleteCharInTheLastScreenColumnBlanksIt) {
  ConsoleSetWindow(1, 1, 1, 80);
  PutText(screen(), 1, 76, "vwxyz");
  Locate(1, 80);
  WindowDeleteChar();
  EXPECT_EQ(Line(screen(), 1).substr(75), "vwxy");
  EXPECT_EQ(CharAt(screen(), 1, 80), ' ');
  EXPECT_EQ(CharAt(screen(), 2, 1), '.');
  ExpectCursor(1, 80);
}

TEST_F(WindowTest, InsertCharPushesTheRowRightWithinTheWindow) {
  ConsoleSetWindow(1, 3, 1, 7);
  PutText(screen(), 1, 1, "ABCDEFGHIJ");
  screen().Put(0, 3, Cell{'D', 0x5A});
  Locate(1, 4);
  WindowInsertChar();
  EXPECT_EQ(Line(screen(), 1).substr(0, 10), "ABC DEFHIJ");
  EXPECT_EQ(AttrAt(screen(), 1, 4), 0x5A);
  EXPECT_EQ(AttrAt(screen(), 1, 5), 0x5A);
  ExpectCursor(1, 4);

  Locate(1, 7);
  WindowInsertChar();
  EXPECT_EQ(Line(screen(), 1).substr(0, 10), "ABC DE HIJ");
}

TEST_F(WindowTest, DeleteAndInsertRightOfTheWindowDoNothing) {
  ConsoleSetWindow(1, 3, 1, 7);
  PutText(screen(), 1, 1, "ABCDEFGHIJ");
  Locate(1, 8);
  WindowDeleteChar();
  WindowInsertChar();
  EXPECT_EQ(Line(screen(), 1).substr(0, 10), "ABCDEFGHIJ");
  ExpectCursor(1, 8);
}

}  // namespace
