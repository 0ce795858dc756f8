#include "platform/bios/ansi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/screen_text.h"

namespace {

using platform::AnsiInterpreter;
using platform::Screen;
using testing_support::AttrAt;
using testing_support::AttrRuns;
using testing_support::CharAt;
using testing_support::Line;
using testing_support::MarkLines;
using testing_support::PutText;
using testing_support::Text;

constexpr char kEsc = '\x1b';

class AnsiTest : public ::testing::Test {
 protected:
  void Feed(std::string_view bytes) {
    for (char c : bytes)
      ansi_.Put(static_cast<uint8_t>(c));
  }
  void ExpectCursor(int row, int col) {
    EXPECT_EQ(screen_.cursor_row, row);
    EXPECT_EQ(screen_.cursor_col, col);
  }

  Screen screen_;
  int beeps_ = 0;
  AnsiInterpreter ansi_{screen_, [this] { ++beeps_; }};
};

TEST_F(AnsiTest, DrawsTextInTheCurrentAttribute) {
  Feed("Hello");
  EXPECT_EQ(Line(screen_, 1), "Hello");
  EXPECT_EQ(AttrRuns(screen_, 1), "07x80");
  ExpectCursor(0, 5);
}

TEST_F(AnsiTest, ObeysTheConsoleControlBytes) {
  struct Case {
    std::string_view bytes;
    std::string text;  // lines 1-3
    int row, col;
  };
  const Case cases[] = {
      {"ab\r\ncd", "ab\ncd\n\n", 1, 2},
      {"ab\ncd", "ab\n  cd\n\n", 1, 4},  // LF keeps the column
      {"abc\bX", "abX\n\n\n", 0, 3},     // BS moves, erases nothing
      {"\b\bZ", "Z\n\n\n", 0, 1},        // and stops at column 1
      {"a\tb", "a       b\n\n\n", 0, 9},
      {"\tx", "        x\n\n\n", 0, 9},
      {"12345678\tx", "12345678        x\n\n\n", 0, 17},
  };
  for (const Case& c : cases) {
    Screen fresh;
    screen_ = fresh;
    Feed(c.bytes);
    EXPECT_EQ(Text(screen_, 1, 3), c.text) << c.bytes;
    ExpectCursor(c.row, c.col);
  }
}

TEST_F(AnsiTest, TabNearTheRightEdgeWrapsLikeBlanks) {
  Feed("\x1b[1;76H\tx");
  EXPECT_EQ(Line(screen_, 2), "x");
  ExpectCursor(1, 1);
}

TEST_F(AnsiTest, BellBeepsAndDrawsNothing) {
  Feed("\a");
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(Line(screen_, 1), "");
  ExpectCursor(0, 0);
}

TEST_F(AnsiTest, OtherControlBytesAreGlyphs) {
  Feed(std::string("\x01\x0c\x1a\x18\x7f\x00\xff", 7));
  EXPECT_EQ(Line(screen_, 1), std::string("\x01\x0c\x1a\x18\x7f\x00\xff", 7));
}

TEST_F(AnsiTest, WrapsAtColumnEightyAndScrollsTheWholeScreenAtTheBottom) {
  Feed(std::string(81, 'w'));
  EXPECT_EQ(Line(screen_, 1), std::string(80, 'w'));
  EXPECT_EQ(Line(screen_, 2), "w");

  MarkLines(screen_);
  Feed("\x1b[44m\x1b[25;1H\n");
  EXPECT_EQ(Line(screen_, 1), "line 2");
  EXPECT_EQ(Line(screen_, 24), "line 25");
  EXPECT_EQ(Line(screen_, 25), "");
  EXPECT_EQ(AttrRuns(screen_, 25), "17x80");
  ExpectCursor(24, 0);
}

TEST_F(AnsiTest, SelectGraphicRenditionSetsTheAttribute) {
  struct Case {
    std::string_view sequence;
    uint8_t attr;
  };
  const Case cases[] = {
      {"[0m", 0x07},
      {"[m", 0x07},
      {"[1m", 0x0F},
      {"[30m", 0x00},
      {"[31m", 0x04},
      {"[32m", 0x02},
      {"[33m", 0x06},
      {"[34m", 0x01},
      {"[35m", 0x05},
      {"[36m", 0x03},
      {"[37m", 0x07},
      {"[1;31m", 0x0C},
      {"[1;33m", 0x0E},
      {"[41m", 0x47},
      {"[44m", 0x17},
      {"[34;47m", 0x71},
      {"[1;33;44m", 0x1E},
      {"[5m", 0x87},
      {"[5;1;32m", 0x8A},
      {"[7m", 0x70},
      {"[1;7m", 0x78},
      {"[31;7m", 0x04 << 4},
      {"[8m", 0x00},
      {"[44;8m", 0x11},
      {"[;1m", 0x0F},
      {"[0;1;5;37;41m", 0xCF},
      {"[4m", 0x07},
      {"[99m", 0x07},
      {"[1;33m\x1b[m", 0x07},
      {"[1;33m\x1b[0;34m", 0x01},
      // 38 is unknown here; the 5 after it blinks, as the old driver read it.
      {"[38;5;196m", 0x87},
  };
  for (const Case& c : cases) {
    Screen fresh;
    screen_ = fresh;
    Feed("\x1b[0m");
    Feed(std::string(1, kEsc) + std::string(c.sequence) + "X");
    EXPECT_EQ(ansi_.attribute(), c.attr) << c.sequence;
    EXPECT_EQ(AttrAt(screen_, 1, 1), c.attr) << c.sequence;
    EXPECT_EQ(Line(screen_, 1), "X") << c.sequence;
  }
}

TEST_F(AnsiTest, ColoursStayUntilChanged) {
  Feed("\x1b[1;32mgreen\r\nstill\x1b[0m plain");
  EXPECT_EQ(AttrRuns(screen_, 1), "0Ax5 07x75");
  EXPECT_EQ(AttrRuns(screen_, 2), "0Ax5 07x75");
}

TEST_F(AnsiTest, PositionsTheCursor) {
  struct Case {
    std::string_view sequence;
    int row, col;
  };
  const Case cases[] = {
      {"[5;10H", 4, 9},     {"[5;10f", 4, 9},
      {"[H", 0, 0},         {"[f", 0, 0},
      {"[5H", 4, 0},        {"[;10H", 0, 9},
      {"[0;0H", 0, 0},      {"[25;80H", 24, 79},
      {"[99;999H", 24, 79}, {"[99999999999999999999;3H", 24, 2},
  };
  for (const Case& c : cases) {
    Feed("\x1b[12;12H");
    Feed(std::string(1, kEsc) + std::string(c.sequence));
    ExpectCursor(c.row, c.col);
  }
}

TEST_F(AnsiTest, MovesTheCursorAndStopsAtTheEdges) {
  struct Case {
    std::string_view sequence;
    int row, col;
  };
  // From line 11, column 11.
  const Case cases[] = {
      {"[A", 9, 10},   {"[3A", 7, 10},   {"[0A", 9, 10},     {"[20A", 0, 10}, {"[B", 11, 10},
      {"[5B", 15, 10}, {"[40B", 24, 10}, {"[C", 10, 11},     {"[9C", 10, 19}, {"[100C", 10, 79},
      {"[D", 10, 9},   {"[4D", 10, 6},   {"[99999D", 10, 0},
  };
  for (const Case& c : cases) {
    Feed("\x1b[11;11H");
    Feed(std::string(1, kEsc) + std::string(c.sequence));
    ExpectCursor(c.row, c.col);
  }
  EXPECT_EQ(Text(screen_), std::string(25, '\n'));
}

TEST_F(AnsiTest, EraseDisplayTwoClearsInTheCurrentColourAndHomes) {
  MarkLines(screen_);
  Feed("\x1b[10;10H\x1b[1;37;44m\x1b[2J");
  EXPECT_EQ(Text(screen_), std::string(25, '\n'));
  for (int line = 1; line <= 25; ++line)
    EXPECT_EQ(AttrRuns(screen_, line), "1Fx80");
  ExpectCursor(0, 0);
}

TEST_F(AnsiTest, EraseDisplayFromAndToTheCursor) {
  MarkLines(screen_);
  Feed("\x1b[3;4H\x1b[J");
  EXPECT_EQ(Text(screen_, 1, 4), "line 1\nline 2\nlin\n\n");
  EXPECT_EQ(Line(screen_, 25), "");
  ExpectCursor(2, 3);

  MarkLines(screen_);
  Feed("\x1b[1J");
  EXPECT_EQ(Text(screen_, 1, 4), "\n\n     3\nline 4\n");
  ExpectCursor(2, 3);
}

TEST_F(AnsiTest, EraseLineParts) {
  struct Case {
    std::string_view sequence;
    std::string line;
  };
  const Case cases[] = {
      {"[K", "ABCD"}, {"[0K", "ABCD"}, {"[1K", "     FGHIJ"}, {"[2K", ""}, {"[3K", "ABCDEFGHIJ"},
  };
  for (const Case& c : cases) {
    PutText(screen_, 1, 1, "ABCDEFGHIJ");
    Feed("\x1b[1;5H\x1b[41m");
    Feed(std::string(1, kEsc) + std::string(c.sequence));
    Feed("\x1b[0m");
    EXPECT_EQ(Line(screen_, 1), c.line) << c.sequence;
    ExpectCursor(0, 4);
    EXPECT_EQ(Line(screen_, 2), "");
  }
}

TEST_F(AnsiTest, SavesAndRestoresTheCursor) {
  Feed("\x1b[4;5H\x1b[s\x1b[20;70Hx\x1b[uy");
  EXPECT_EQ(CharAt(screen_, 4, 5), 'y');
  ExpectCursor(3, 5);
}

TEST_F(AnsiTest, WrapCanBeTurnedOffAndOn) {
  Feed("\x1b[=7l");
  Feed(std::string(79, 'a') + "bcd");
  EXPECT_EQ(Line(screen_, 1), std::string(79, 'a') + "d");
  EXPECT_EQ(Line(screen_, 2), "");
  Feed("\x1b[?7h\r\n");
  Feed(std::string(81, 'e'));
  EXPECT_EQ(Line(screen_, 3), "e");
}

TEST_F(AnsiTest, UnknownSequencesAreConsumedWithoutEffect) {
  const std::string_view cases[] = {
      "\x1b[5n",
      "\x1b[6n",
      "\x1b[12z",
      "\x1b[1;2;3q",
      "\x1b[?25l",
      "\x1b[=3h",
      "\x1b[>1c",
      "\x1b[1 q",
      "\x1b[1:2m",
      "\x1b[1$p",
      "\x1b[1<m",
      "\x1b"
      "c",
      "\x1b"
      "7",
      "\x1b(B",
      "\x1b#8",
      "\x1b]0;title\a",
      "\x1b]2;t\x1b\\",
      "\x1bPq#0\x1b\\",
      "\x1b[@",
      "\x1b[~",
  };
  for (std::string_view bytes : cases) {
    Screen fresh;
    screen_ = fresh;
    Feed("\x1b[0m\x1b[3;3H");
    Feed(bytes);
    EXPECT_FALSE(ansi_.InSequence()) << bytes.substr(1);
    EXPECT_EQ(Text(screen_), std::string(25, '\n')) << bytes.substr(1);
    ExpectCursor(2, 2);
    EXPECT_EQ(ansi_.attribute(), 0x07) << bytes.substr(1);
  }
}

TEST_F(AnsiTest, ATerminalStringEndsAtTheEndOfItsLine) {
  Feed("\x1b]0;no end\r\nnext");
  EXPECT_EQ(Text(screen_, 1, 2), "\nnext\n");
}

TEST_F(AnsiTest, ALongTerminalStringIsSwallowedWhole) {
  Feed("\x1b]0;" + std::string(1000, 'T') + "\aafter");
  EXPECT_EQ(Line(screen_, 1), "after");
}

TEST_F(AnsiTest, TruncatedSequenceWaitsAndAControlByteEndsIt) {
  Feed("\x1b[1;3");
  EXPECT_TRUE(ansi_.InSequence());
  EXPECT_EQ(Line(screen_, 1), "");
  // A line end inside it: the sequence is dropped, the text goes on.
  Feed("\r\nHi");
  EXPECT_EQ(Text(screen_, 1, 2), "\nHi\n");
  EXPECT_EQ(ansi_.attribute(), 0x07);
}

TEST_F(AnsiTest, EscapeInsideASequenceStartsANewOne) {
  Feed("\x1b[31\x1b[32mX");
  EXPECT_EQ(Line(screen_, 1), "X");
  EXPECT_EQ(AttrAt(screen_, 1, 1), 0x02);
}

TEST_F(AnsiTest, CancelAndSubstituteAbandonTheSequence) {
  Feed("\x1b[31\x18X\x1b[1;2\x1aY");
  EXPECT_EQ(Line(screen_, 1), "XY");
  EXPECT_EQ(AttrRuns(screen_, 1), "07x80");
}

TEST_F(AnsiTest, DeleteInsideASequenceIsIgnored) {
  Feed(
      "\x1b[3\x7f"
      "1mX");
  EXPECT_EQ(AttrAt(screen_, 1, 1), 0x04);
}

TEST_F(AnsiTest, HighByteInsideASequenceEndsItAndIsDrawn) {
  Feed("\x1b[3\xb0");
  EXPECT_EQ(CharAt(screen_, 1, 1), 0xB0);
  EXPECT_FALSE(ansi_.InSequence());
}

TEST_F(AnsiTest, OverlongSequencesAreSwallowedToTheirFinalByte) {
  const std::string cases[] = {
      "\x1b[" + std::string(100000, '1') + "mX",
      "\x1b[" + std::string(AnsiInterpreter::kMaxLength, '0') + "31mX",
      [] {
        std::string s = "\x1b[";
        for (int i = 0; i < AnsiInterpreter::kMaxParams + 1; ++i)
          s += "1;";
        return s + "31mX";
      }(),
      "\x1b[" + std::string(5000, ';') + "HX",
      "\x1b" + std::string(100, '(') + "BX",
  };
  for (const std::string& bytes : cases) {
    Screen fresh;
    screen_ = fresh;
    Feed(bytes);
    EXPECT_EQ(Line(screen_, 1), "X") << bytes.size();
    EXPECT_EQ(AttrAt(screen_, 1, 1), 0x07) << bytes.size();
    ExpectCursor(0, 1);
  }
}

TEST_F(AnsiTest, TheLongestAcceptedSequenceStillWorks) {
  std::string s = "\x1b[";
  for (int i = 0; i < AnsiInterpreter::kMaxParams - 1; ++i)
    s += "0;";
  Feed(s + "34mX");
  EXPECT_EQ(AttrAt(screen_, 1, 1), 0x01);
}

TEST_F(AnsiTest, AnyBytesKeepTheCursorOnTheScreen) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  // Bias the bytes towards the interesting ones so sequences do happen.
  const std::string_view interesting = "\x1b[;0123456789HfABCDJKmsu=?7hl\r\n\b\t";
  for (int i = 0; i < 200000; ++i) {
    const uint8_t r = next();
    ansi_.Put(r < 160 ? static_cast<uint8_t>(interesting[r % interesting.size()]) : next());
    ASSERT_GE(screen_.cursor_row, 0);
    ASSERT_LT(screen_.cursor_row, Screen::kRows);
    ASSERT_GE(screen_.cursor_col, 0);
    ASSERT_LT(screen_.cursor_col, Screen::kCols);
  }
}

}  // namespace
