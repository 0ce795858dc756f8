#include "platform/bios/bios.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using platform::Cell;
using platform::Registers;
using testing_support::AttrAt;
using testing_support::AttrRuns;
using testing_support::BeepCounter;
using testing_support::CharAt;
using testing_support::Line;
using testing_support::MarkLines;
using testing_support::PutText;

// Presses a key at a given machine time, as a front end would.
class KeyAt : public platform::Device {
 public:
  KeyAt(platform::Keyboard& keyboard, int64_t when, std::string key)
      : keyboard_(keyboard), when_(when), key_(std::move(key)) {}
  bool RunEvents(int64_t now) override {
    if (pressed_ || now < when_) return false;
    keyboard_.Push(key_);
    pressed_ = true;
    return true;
  }
  int64_t NextDeadline(int64_t) const override { return pressed_ ? platform::kNever : when_; }

 private:
  platform::Keyboard& keyboard_;
  int64_t when_;
  std::string key_;
  bool pressed_ = false;
};

class BiosTest : public testing_support::MachineTest {
 protected:
  platform::Screen& screen() { return machine().bios().screen(); }
  platform::Keyboard& keyboard() { return machine().bios().keyboard(); }

  Registers Video(uint8_t ah, Registers r = {}) {
    r.set_ah(ah);
    machine().Int(0x10, r);
    return r;
  }
  Registers Keys(uint8_t ah) {
    Registers r;
    r.set_ah(ah);
    machine().Int(0x16, r);
    return r;
  }
  void SetCursor(int row, int col, uint8_t page = 0) {
    Registers r;
    r.set_bh(page);
    r.set_dh(static_cast<uint8_t>(row));
    r.set_dl(static_cast<uint8_t>(col));
    Video(0x02, r);
  }
  void Scroll(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    Registers r;
    r.set_al(static_cast<uint8_t>(lines));
    r.set_bh(attr);
    r.set_ch(static_cast<uint8_t>(top));
    r.set_cl(static_cast<uint8_t>(left));
    r.set_dh(static_cast<uint8_t>(bottom));
    r.set_dl(static_cast<uint8_t>(right));
    Video(0x06, r);
  }
  void Teletype(std::string_view text) {
    for (char c : text) {
      Registers r;
      r.set_al(static_cast<uint8_t>(c));
      Video(0x0E, r);
    }
  }
};

TEST_F(BiosTest, CursorIsSetAndReadBackClampedToTheScreen) {
  struct Case {
    int row, col, want_row, want_col;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{12, 40, 12, 40}, Case{24, 79, 24, 79},
                        Case{25, 80, 24, 79}, Case{200, 255, 24, 79}}) {
    SetCursor(c.row, c.col);
    const Registers r = Video(0x03);
    EXPECT_EQ(r.dh(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(r.dl(), c.want_col) << c.row << "," << c.col;
    EXPECT_EQ(screen().cursor_row, c.want_row);
    EXPECT_EQ(screen().cursor_col, c.want_col);
    EXPECT_EQ(r.cx, 0x0607);
  }
}

TEST_F(BiosTest, OtherVideoPagesChangeNothing) {
  SetCursor(3, 4);
  SetCursor(10, 10, 1);
  EXPECT_EQ(screen().cursor_row, 3);
  EXPECT_EQ(screen().cursor_col, 4);
}

TEST_F(BiosTest, ScrollWithZeroLinesBlanksTheWindowInTheAttribute) {
  MarkLines(screen());
  Scroll(0, 0x1E, 2, 0, 4, 9);
  for (int line = 3; line <= 5; ++line) {
    EXPECT_EQ(Line(screen(), line), "") << line;
    EXPECT_EQ(AttrRuns(screen(), line), "1Ex10 07x70") << line;
  }
  EXPECT_EQ(Line(screen(), 2), "line 2");
  EXPECT_EQ(Line(screen(), 6), "line 6");
}

TEST_F(BiosTest, ScrollMovesOnlyTheWindowUp) {
  for (int line = 1; line <= 25; ++line)
    PutText(screen(), line, 1, std::string(80, static_cast<char>('A' + line - 1)));
  Scroll(2, 0x70, 1, 10, 5, 19);  // rows 2-6, columns 11-20 (1-based)
  EXPECT_EQ(Line(screen(), 1), std::string(80, 'A'));
  EXPECT_EQ(Line(screen(), 2), std::string(10, 'B') + std::string(10, 'D') + std::string(60, 'B'));
  EXPECT_EQ(Line(screen(), 4), std::string(10, 'D') + std::string(10, 'F') + std::string(60, 'D'));
  EXPECT_EQ(Line(screen(), 5), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));
  EXPECT_EQ(AttrRuns(screen(), 6), "07x10 70x10 07x60");
  EXPECT_EQ(Line(screen(), 7), std::string(80, 'G'));
}

TEST_F(BiosTest, ScrollByTheWholeWindowOrMoreClearsIt) {
  for (int lines : {3, 4, 200}) {
    MarkLines(screen());
    Scroll(lines, 0x07, 0, 0, 2, 79);
    EXPECT_EQ(Line(screen(), 1), "") << lines;
    EXPECT_EQ(Line(screen(), 3), "") << lines;
    EXPECT_EQ(Line(screen(), 4), "line 4") << lines;
  }
}

TEST_F(BiosTest, ScrollWindowOffTheScreenIsClampedAndAnInvertedOneIgnored) {
  MarkLines(screen());
  Scroll(0, 0x07, 23, 0, 200, 200);
  EXPECT_EQ(Line(screen(), 24), "");
  EXPECT_EQ(Line(screen(), 25), "");
  EXPECT_EQ(Line(screen(), 23), "line 23");
  Scroll(0, 0x07, 10, 0, 5, 79);
  EXPECT_EQ(Line(screen(), 6), "line 6");
  EXPECT_EQ(Line(screen(), 11), "line 11");
}

TEST_F(BiosTest, ReadsCharacterAndAttributeAtTheCursor) {
  screen().Put(7, 9, Cell{'Q', 0x4E});
  SetCursor(7, 9);
  const Registers r = Video(0x08);
  EXPECT_EQ(r.al(), 'Q');
  EXPECT_EQ(r.ah(), 0x4E);
}

TEST_F(BiosTest, WriteCharacterAndAttributeRepeatsWithoutMovingTheCursor) {
  SetCursor(0, 77);
  Registers r;
  r.set_al('*');
  r.set_bl(0x1F);
  r.cx = 5;
  Video(0x09, r);
  EXPECT_EQ(Line(screen(), 1), std::string(77, ' ') + "***");
  EXPECT_EQ(Line(screen(), 2), "**");
  EXPECT_EQ(AttrRuns(screen(), 2), "1Fx2 07x78");
  EXPECT_EQ(screen().cursor_row, 0);
  EXPECT_EQ(screen().cursor_col, 77);
}

TEST_F(BiosTest, WriteCharacterStopsAtTheEndOfTheScreen) {
  SetCursor(24, 78);
  Registers r;
  r.set_al('#');
  r.set_bl(0x07);
  r.cx = 0xFFFF;
  Video(0x09, r);
  EXPECT_EQ(Line(screen(), 25), std::string(78, ' ') + "##");
  EXPECT_EQ(Line(screen(), 1), "");
}

TEST_F(BiosTest, WriteCharacterOnlyKeepsTheAttribute) {
  screen().Put(0, 0, Cell{'x', 0x2A});
  Registers r;
  r.set_al('y');
  r.set_bl(0x70);
  r.cx = 1;
  Video(0x0A, r);
  EXPECT_EQ(CharAt(screen(), 1, 1), 'y');
  EXPECT_EQ(AttrAt(screen(), 1, 1), 0x2A);
}

TEST_F(BiosTest, TeletypeWritesInTheCellsAttributeAndObeysControls) {
  screen().Put(0, 2, Cell{' ', 0x4F});
  Teletype("abc\rX\n\by");
  EXPECT_EQ(Line(screen(), 1), "Xbc");
  EXPECT_EQ(AttrAt(screen(), 1, 3), 0x4F);
  EXPECT_EQ(Line(screen(), 2), "y");  // BS from column 2 to 1 on line 2
  EXPECT_EQ(screen().cursor_row, 1);
  EXPECT_EQ(screen().cursor_col, 1);
  Teletype("\b\b\b");
  EXPECT_EQ(screen().cursor_col, 0);
}

TEST_F(BiosTest, TeletypeDrawsOtherControlBytesAsGlyphs) {
  Teletype(std::string("\x01\x0c\x1b\x00", 4));
  EXPECT_EQ(CharAt(screen(), 1, 1), 0x01);
  EXPECT_EQ(CharAt(screen(), 1, 2), 0x0C);
  EXPECT_EQ(CharAt(screen(), 1, 3), 0x1B);
  EXPECT_EQ(CharAt(screen(), 1, 4), 0x00);
  EXPECT_EQ(screen().cursor_col, 4);
}

TEST_F(BiosTest, TeletypeBellBeepsAndDrawsNothing) {
  int beeps = 0;
  machine().AttachConsole(std::make_unique<BeepCounter>(&beeps));
  Teletype("\a");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Line(screen(), 1), "");
  EXPECT_EQ(screen().cursor_col, 0);
}

TEST_F(BiosTest, TeletypeScrollsTheWholeScreenAtTheBottom) {
  MarkLines(screen());
  screen().Put(24, 79, Cell{'z', 0x30});
  SetCursor(24, 79);
  Teletype("!");  // the last cell: wraps, and the screen scrolls
  EXPECT_EQ(Line(screen(), 1), "line 2");
  EXPECT_EQ(Line(screen(), 24), "line 25" + std::string(72, ' ') + "!");
  EXPECT_EQ(Line(screen(), 25), "");
  // The line that came in takes the attribute that was under the cursor.
  EXPECT_EQ(AttrRuns(screen(), 25), "07x80");
  EXPECT_EQ(screen().cursor_row, 24);
  EXPECT_EQ(screen().cursor_col, 0);

  screen().Put(24, 0, Cell{' ', 0x1F});
  Teletype("\n");
  EXPECT_EQ(Line(screen(), 1), "line 3");
  EXPECT_EQ(AttrRuns(screen(), 25), "1Fx80");
}

TEST_F(BiosTest, ReportsEightyColumnColourText) {
  const Registers r = Video(0x0F);
  EXPECT_EQ(r.al(), 0x03);
  EXPECT_EQ(r.ah(), 80);
  EXPECT_EQ(r.bh(), 0);
}

TEST_F(BiosTest, EveryScreenChangeRaisesTheGeneration) {
  uint64_t seen = screen().generation;
  auto changed = [&] {
    const bool moved = screen().generation != seen;
    seen = screen().generation;
    return moved;
  };
  SetCursor(3, 3);
  EXPECT_TRUE(changed());
  Teletype("a");
  EXPECT_TRUE(changed());
  Scroll(1, 0x07, 0, 0, 24, 79);
  EXPECT_TRUE(changed());
  machine().bios().ConsoleOut('b');
  EXPECT_TRUE(changed());
  Video(0x03);
  Video(0x08);
  EXPECT_FALSE(changed());
}

TEST_F(BiosTest, KeyTextsComeBackAsScanCodeAndCharacter) {
  struct Case {
    std::string key;
    uint16_t ax;
  };
  const Case cases[] = {
      {"a", 0x1E61},
      {"A", 0x1E41},
      {"1", 0x0231},
      {"!", 0x0221},
      {"/", 0x352F},
      {" ", 0x3920},
      {"\r", 0x1C0D},
      {"\x1b", 0x011B},
      {"\b", 0x0E08},
      {"\t", 0x0F09},
      {"\x03", 0x2E03},                 // Ctrl-C
      {"\x82", 0x0082},                 // typed with Alt and digits
      {std::string("\0;", 2), 0x3B00},  // F1
      {std::string("\0D", 2), 0x4400},  // F10
      {std::string("\0-", 2), 0x2D00},  // Alt-X
      {std::string("\0H", 2), 0x4800},  // cursor up
  };
  for (const Case& c : cases) {
    keyboard().Push(c.key);
    const Registers peek = Keys(0x01);
    EXPECT_FALSE(peek.zero);
    EXPECT_EQ(peek.ax, c.ax) << c.key;
    EXPECT_EQ(keyboard().Size(), 1u);
    EXPECT_EQ(Keys(0x00).ax, c.ax) << c.key;
    EXPECT_TRUE(keyboard().Empty());
  }
}

TEST_F(BiosTest, EnhancedKeyboardFunctionsAnswerTheSame) {
  keyboard().Push("q");
  EXPECT_EQ(Keys(0x11).ax, 0x1071);
  EXPECT_EQ(Keys(0x10).ax, 0x1071);
  EXPECT_TRUE(Keys(0x11).zero);
}

TEST_F(BiosTest, CheckForKeySetsZeroWhenNoneWaits) {
  EXPECT_TRUE(Keys(0x01).zero);
  EXPECT_EQ(Keys(0x02).al(), 0);
}

TEST_F(BiosTest, WaitForKeyIdlesUntilOneArrives) {
  KeyAt device(keyboard(), 5 * platform::kMicrosPerSecond, "y");
  machine().AddDevice(&device);
  EXPECT_EQ(Keys(0x00).ax, 0x1579);
  EXPECT_GE(machine().Now(), 5 * platform::kMicrosPerSecond);
  EXPECT_LT(machine().Now(), 6 * platform::kMicrosPerSecond);
  machine().RemoveDevice(&device);
}

TEST_F(BiosTest, KitKeyReadsRunDeviceEventsFirst) {
  KeyAt device(keyboard(), 0, std::string("\0B", 2));
  machine().AddDevice(&device);
  EXPECT_TRUE(machine().bios().KeyWaiting());
  EXPECT_EQ(machine().bios().ReadKey(), std::string("\0B", 2));
  EXPECT_EQ(machine().bios().ReadKey(), "");
  EXPECT_FALSE(machine().bios().KeyWaiting());
  machine().RemoveDevice(&device);
}

TEST(Keyboard, KeepsKeysInOrderAndDropsThemWhenFull) {
  platform::Keyboard keyboard;
  keyboard.Push("");
  EXPECT_TRUE(keyboard.Empty());
  for (size_t i = 0; i < platform::Keyboard::kCapacity + 10; ++i)
    keyboard.Push(std::string(1, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(keyboard.Size(), platform::Keyboard::kCapacity);
  EXPECT_EQ(keyboard.Peek(), "a");
  EXPECT_EQ(keyboard.Pop(), "a");
  EXPECT_EQ(keyboard.Pop(), "b");
}

}  // namespace
