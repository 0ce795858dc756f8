#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/errors.h"
#include "platform/host/console.h"
#include "platform/host/cp437.h"
#include "platform/host/key_decoder.h"
#include "tests/support/pty.h"
#include "tests/support/test_machine.h"
#include "tests/support/vterm_screen.h"

namespace platform {
namespace {

using testing_support::Pty;
using testing_support::VtermScreen;

// The sysop's terminal on a pty, read back through a terminal emulator.
class TtyConsoleTest : public testing_support::MachineTest {
 protected:
  void Open(const std::string& term = "xterm-256color") {
    TtyConsoleOptions options;
    options.fd = pty_.slave();
    options.term = term;
    machine().AttachConsole(OpenTtyConsole(machine(), options));
    Show();
  }
  void Close() { machine().AttachConsole(nullptr); }
  ConsoleFrontEnd& console() { return *machine().console(); }
  Screen& screen() { return machine().bios().screen(); }

  void Put(int row, int col, uint8_t ch, uint8_t attr = 0x07) {
    screen().cells[row][col] = Cell{ch, attr};
    ++screen().generation;
  }
  void PutText(int row, int col, const std::string& text, uint8_t attr = 0x07) {
    for (size_t i = 0; i < text.size(); ++i)
      Put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
  }
  // Flushes the console and feeds what reached the terminal to the emulator.
  std::string Show() {
    if (machine().console()) console().Flush();
    const std::string bytes = pty_.Sync();
    term_.Feed(bytes);
    return bytes;
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    while (!machine().bios().keyboard().Empty())
      keys.push_back(machine().bios().keyboard().Pop());
    return keys;
  }
  // Types bytes at the terminal and idles until `count` keys are in.
  std::vector<std::string> TypeAndRead(const std::string& bytes, size_t count) {
    pty_.Type(bytes);
    std::vector<std::string> keys;
    for (int i = 0; i < 50 && keys.size() < count; ++i) {
      pty_.WaitSlaveReadable(100);
      machine().Idle();
      for (auto& k : Keys())
        keys.push_back(k);
    }
    return keys;
  }

  Pty pty_;
  VtermScreen term_;
};

TEST_F(TtyConsoleTest, DrawsEveryCp437GlyphAsUtf8) {
  Open();
  for (int b = 0; b < 256; ++b)
    Put(b / 32, b % 32, static_cast<uint8_t>(b));
  Show();
  for (int b = 0; b < 256; ++b) {
    const char32_t want = b == 0 ? U' ' : Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(term_.At(b / 32, b % 32).ch, want) << "byte " << b << "\n" << term_.Dump();
  }
}

TEST_F(TtyConsoleTest, ControlByteSymbolsAreTheSysopsOwn) {
  Open();
  for (int b = 1; b < 32; ++b)
    Put(0, b - 1, static_cast<uint8_t>(b));
  Put(1, 0, 127);
  Put(1, 1, 0);
  Put(1, 2, 255);
  Show();
  EXPECT_EQ(term_.RowText(0), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(term_.At(1, 0).text, "⌂");
  EXPECT_EQ(term_.At(1, 1).ch, U' ');
  // The no-break space: blank on the terminal.
  EXPECT_TRUE(term_.At(1, 2).ch == U' ' || term_.At(1, 2).ch == U'\u00A0');
}

TEST_F(TtyConsoleTest, ScreenBytesNeverReachTheTerminalAsSequences) {
  Open();
  PutText(0, 0, "\x1b[2J\x1b[31mRED\x07\x1b]0;title\x07\r\nX");
  PutText(5, 0, "still here");
  Show();
  EXPECT_EQ(term_.RowText(0), "←[2J←[31mRED•←]0;title•♪◙X");
  EXPECT_EQ(term_.RowText(5), "still here");
  EXPECT_EQ(term_.At(0, 10).pc_fg, 7);
  EXPECT_EQ(term_.bells(), 0);
}

TEST_F(TtyConsoleTest, CursorIsWhereTheScreensCursorIs) {
  Open();
  screen().cursor_row = 10;
  screen().cursor_col = 33;
  ++screen().generation;
  Show();
  EXPECT_EQ(term_.cursor_row(), 10);
  EXPECT_EQ(term_.cursor_col(), 33);
  EXPECT_TRUE(term_.cursor_visible());
  screen().cursor_row = 24;
  screen().cursor_col = 79;
  ++screen().generation;
  Show();
  EXPECT_EQ(term_.cursor_row(), 24);
  EXPECT_EQ(term_.cursor_col(), 79);
}

TEST_F(TtyConsoleTest, RedrawsOnlyWhatChanged) {
  Open();
  for (int r = 0; r < Screen::kRows; ++r)
    PutText(r, 0, std::string(Screen::kCols, static_cast<char>('A' + r % 26)));
  Show();
  EXPECT_EQ(term_.RowText(24), std::string(80, 'Y'));

  // Nothing moved: not a byte.
  EXPECT_EQ(Show(), "");
  // One cell: a few bytes, not a screen.
  Put(12, 40, 0xDB);
  const std::string bytes = Show();
  EXPECT_NE(bytes.find("\xE2\x96\x88"), std::string::npos);
  EXPECT_LT(bytes.size(), 100u) << testing::PrintToString(bytes);
  EXPECT_EQ(term_.At(12, 40).text, "█");
  EXPECT_EQ(term_.At(12, 39).ch, U'M');
  // A generation that moved without a change draws nothing either.
  ++screen().generation;
  EXPECT_LT(Show().size(), 20u);
}

TEST_F(TtyConsoleTest, BeepRingsTheBell) {
  Open();
  console().Beep();
  Show();
  EXPECT_EQ(term_.bells(), 1);
  machine().Beep();
  Show();
  EXPECT_EQ(term_.bells(), 2);
}

// Colours on terminals with 256, 16 and 8 colours.
class TtyColourTest : public TtyConsoleTest, public testing::WithParamInterface<const char*> {};

TEST_P(TtyColourTest, SixteenForegroundsEightBackgroundsAndBlink) {
  Open(GetParam());
  // Row = background; two columns per foreground, the second blinking.
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const auto attr = static_cast<uint8_t>(bg << 4 | fg);
      Put(bg, 2 * fg, 'x', attr);
      Put(bg, 2 * fg + 1, 'x', static_cast<uint8_t>(attr | 0x80));
    }
  }
  Show();
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      for (int blink = 0; blink < 2; ++blink) {
        const VtermScreen::Cell cell = term_.At(bg, 2 * fg + blink);
        EXPECT_EQ(cell.pc_fg, fg) << "fg " << fg << " bg " << bg;
        EXPECT_EQ(cell.pc_bg, bg) << "fg " << fg << " bg " << bg;
        EXPECT_EQ(cell.blink, blink == 1) << "fg " << fg << " bg " << bg;
        EXPECT_FALSE(cell.reverse);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TtyColourTest,
                         testing::Values("xterm-256color", "xterm", "screen", "tmux-256color",
                                         "linux"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST_F(TtyConsoleTest, MonochromeTerminalShowsBrightAsBoldAndBackgroundsReversed) {
  Open("vt100");
  Put(0, 0, 'a', 0x07);
  Put(0, 1, 'b', 0x0F);
  Put(0, 2, 'c', 0x70);
  Show();
  EXPECT_FALSE(term_.At(0, 0).bold);
  EXPECT_FALSE(term_.At(0, 0).reverse);
  EXPECT_TRUE(term_.At(0, 1).bold);
  EXPECT_TRUE(term_.At(0, 2).reverse);
}

TEST_F(TtyConsoleTest, KeysBecomeKeyTexts) {
  Open();
  const std::string f1 = std::string{'\0', 59};
  const std::string alt_x = std::string{'\0', 45};
  const std::string alt_n = std::string{'\0', 49};
  const std::string f10 = std::string{'\0', 68};
  const std::string up = std::string{'\0', 72};
  EXPECT_EQ(TypeAndRead("\x1bOPa\x1bx\x1bn\x7f\r\x1b[21~\x1b[A\x03", 9),
            (std::vector<std::string>{f1, "a", alt_x, alt_n, "\x08", "\r", f10, up, "\x03"}));
}

TEST_F(TtyConsoleTest, LoneEscWaitsForItsDeadlineOnTheMachineClock) {
  Open();
  pty_.Type("\x1b");
  ASSERT_TRUE(pty_.WaitSlaveReadable());
  const int64_t typed = clock().Now();
  machine().Idle();
  EXPECT_TRUE(machine().bios().keyboard().Empty());
  EXPECT_EQ(console().NextDeadline(clock().Now()), typed + KeyDecoder::kEscapeTimeout);
  for (int i = 0; i < 100 && machine().bios().keyboard().Empty(); ++i) {
    machine().Idle();
    if (clock().Now() < typed + KeyDecoder::kEscapeTimeout) {
      EXPECT_TRUE(machine().bios().keyboard().Empty());
    }
  }
  EXPECT_EQ(Keys(), std::vector<std::string>{"\x1b"});
  EXPECT_EQ(clock().Now(), typed + KeyDecoder::kEscapeTimeout);
  EXPECT_EQ(console().NextDeadline(clock().Now()), kNever);
}

TEST_F(TtyConsoleTest, SmallTerminalShowsTheTopLeftAndSaysSo) {
  Pty small(20, 60);
  VtermScreen term(20, 60);
  TtyConsoleOptions options;
  options.fd = small.slave();
  options.term = "xterm-256color";
  for (int r = 0; r < Screen::kRows; ++r)
    PutText(r, 0, "row " + std::to_string(r) + std::string(70, '.') + "end");
  machine().AttachConsole(OpenTtyConsole(machine(), options));
  term.Feed(small.Sync());
  EXPECT_EQ(term.RowText(0), ("row 0" + std::string(70, '.')).substr(0, 60));
  EXPECT_EQ(term.RowText(18).substr(0, 6), "row 18");
  EXPECT_NE(term.RowText(19).find("60x20"), std::string::npos) << term.Dump();
  EXPECT_NE(term.RowText(19).find("top-left"), std::string::npos) << term.Dump();
  EXPECT_TRUE(term.At(19, 0).reverse);
}

TEST_F(TtyConsoleTest, ResizeRedrawsForTheNewSize) {
  Open();
  for (int r = 0; r < Screen::kRows; ++r)
    PutText(r, 0, "line " + std::to_string(r));
  Show();
  EXPECT_EQ(term_.RowText(24), "line 24");

  pty_.Resize(12, 50);
  term_.Resize(12, 50);
  raise(SIGWINCH);
  Show();
  EXPECT_EQ(term_.RowText(0), "line 0");
  EXPECT_EQ(term_.RowText(10), "line 10");
  EXPECT_NE(term_.RowText(11).find("50x12"), std::string::npos) << term_.Dump();

  pty_.Resize(30, 100);
  term_.Resize(30, 100);
  raise(SIGWINCH);
  Show();
  EXPECT_EQ(term_.RowText(24), "line 24");
  EXPECT_EQ(term_.RowText(29), "") << term_.Dump();
}

TEST_F(TtyConsoleTest, ResizeWakesTheIdleWait) {
  Open();
  pty_.Resize(24, 80);
  raise(SIGWINCH);
  // One of the descriptors the machine waits on is ready: a resize during
  // the wait ends it.
  std::vector<pollfd> waits;
  console().CollectWaits(waits);
  ASSERT_GT(poll(waits.data(), waits.size(), 0), 0);
  for (const pollfd& p : waits) {
    if (p.revents) console().OnReady(p);
  }
  term_.Resize(24, 80);
  Show();
  EXPECT_NE(term_.RowText(23).find("80x24"), std::string::npos) << term_.Dump();
}

TEST_F(TtyConsoleTest, TerminalModesComeBackWhenClosed) {
  const termios before = pty_.SlaveModes();
  TtyConsoleOptions options;
  options.fd = pty_.slave();
  options.term = "xterm-256color";
  machine().AttachConsole(OpenTtyConsole(machine(), options));
  const std::string opening = Show();
  // xterm sends Alt-X as ESC x only with its 8-bit meta off.
  EXPECT_NE(opening.find("\x1b[?1034l"), std::string::npos) << testing::PrintToString(opening);
  const termios during = pty_.SlaveModes();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_TRUE(term_.alt_screen());
  Close();
  EXPECT_TRUE(testing_support::SameModes(pty_.SlaveModes(), before));
  const std::string closing = pty_.Sync();
  EXPECT_NE(closing.find("\x1b[?1034h"), std::string::npos) << testing::PrintToString(closing);
  term_.Feed(closing);
  EXPECT_FALSE(term_.alt_screen());
  EXPECT_TRUE(term_.cursor_visible());
}

TEST_F(TtyConsoleTest, TerminalModesComeBackWhenProgramEndUnwinds) {
  const termios before = pty_.SlaveModes();
  try {
    // The machine as main() holds it: it goes with the unwinding.
    testing_support::ScopedTestMachine program;
    TtyConsoleOptions options;
    options.fd = pty_.slave();
    options.term = "xterm-256color";
    program.machine().AttachConsole(OpenTtyConsole(program.machine(), options));
    program.machine().console()->Flush();
    EXPECT_FALSE(testing_support::SameModes(pty_.SlaveModes(), before));
    throw ProgramEnd{3};
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 3);
  }
  EXPECT_TRUE(testing_support::SameModes(pty_.SlaveModes(), before));
  term_.Feed(pty_.Sync());
  EXPECT_FALSE(term_.alt_screen());
  EXPECT_TRUE(term_.cursor_visible());
}

TEST_F(TtyConsoleTest, TerminalThatHangsUpMakesTheConsoleHeadless) {
  Open();
  EXPECT_FALSE(console().IsHeadless());
  pty_.CloseMaster();
  machine().Idle();
  EXPECT_TRUE(console().IsHeadless());
  std::vector<pollfd> waits;
  console().CollectWaits(waits);
  for (const pollfd& p : waits)
    EXPECT_NE(p.fd, pty_.slave());
  // Nothing is drawn or rung any more.
  Put(0, 0, 'x');
  console().Flush();
  console().Beep();
}

TEST_F(TtyConsoleTest, OnlyOneTerminalConsoleAtATime) {
  Open();
  Pty other;
  TtyConsoleOptions options;
  options.fd = other.slave();
  options.term = "xterm-256color";
  EXPECT_THROW(OpenTtyConsole(machine(), options), TtyError);
  Close();
  EXPECT_NO_THROW(OpenTtyConsole(machine(), options));
}

TEST_F(TtyConsoleTest, UnknownTerminalTypeIsRefused) {
  TtyConsoleOptions options;
  options.fd = pty_.slave();
  options.term = "no-such-terminal";
  const termios before = pty_.SlaveModes();
  EXPECT_THROW(OpenTtyConsole(machine(), options), TtyError);
  EXPECT_TRUE(testing_support::SameModes(pty_.SlaveModes(), before));
}

TEST_F(TtyConsoleTest, NotATerminalIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TtyConsoleOptions options;
  options.fd = fds[0];
  EXPECT_THROW(OpenTtyConsole(machine(), options), TtyError);
  close(fds[0]);
  close(fds[1]);
}

// A child runs the console on the pty and is ended by a signal; the modes of
// the pty, and the screen the terminal shows, must be as before.
class TtySignalTest : public testing::TestWithParam<int> {};

TEST_P(TtySignalTest, TerminalIsRestoredAndTheSignalEndsTheProgram) {
  const int signal_number = GetParam();
  Pty pty;
  VtermScreen term;
  const termios before = pty.SlaveModes();
  const std::string drawn = "\x1b]9999;child-drew\x07";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    testing_support::ScopedTestMachine test_machine;
    Machine& machine = test_machine.machine();
    TtyConsoleOptions options;
    options.fd = pty.slave();
    options.term = "xterm-256color";
    try {
      machine.AttachConsole(OpenTtyConsole(machine, options));
    } catch (...) {
      _exit(2);
    }
    machine.bios().screen().cells[0][0] = Cell{'X', 0x1E};
    ++machine.bios().screen().generation;
    machine.console()->Flush();
    pty.WriteSlave(drawn);
    for (;;)
      pause();
  }
  bool found = false;
  term.Feed(pty.ReadUntil(drawn, 10000, &found));
  if (!found) kill(child, SIGKILL);
  ASSERT_TRUE(found);
  EXPECT_TRUE(term.alt_screen());
  EXPECT_EQ(term.At(0, 0).ch, U'X');
  EXPECT_FALSE(testing_support::SameModes(pty.SlaveModes(), before));

  kill(child, signal_number);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), signal_number);
  EXPECT_TRUE(testing_support::SameModes(pty.SlaveModes(), before));
  const std::string leaving = pty.Sync();
  EXPECT_NE(leaving.find("\x1b[?1034h"), std::string::npos) << testing::PrintToString(leaving);
  term.Feed(leaving);
  EXPECT_FALSE(term.alt_screen());
  EXPECT_TRUE(term.cursor_visible());
  EXPECT_EQ(term.At(0, 0).ch, U' ');  // the normal screen is back
}

INSTANTIATE_TEST_SUITE_P(Signals, TtySignalTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(TtySignal, SignalWithAHandlerOfItsOwnIsLeftToIt) {
  Pty pty;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGTERM, [](int) { _exit(7); });
    testing_support::ScopedTestMachine test_machine;
    TtyConsoleOptions options;
    options.fd = pty.slave();
    options.term = "xterm-256color";
    try {
      auto console = OpenTtyConsole(test_machine.machine(), options);
      raise(SIGTERM);
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace platform
