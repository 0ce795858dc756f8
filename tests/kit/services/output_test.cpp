// Output to the caller and the console: colours, the order of a print's
// parts on both sides, centring, erasing and clearing, local mode and a
// caller who hangs up while output waits.
#include "kit/services/output.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/serial.h"
#include "kit/startup/door_state.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"

namespace kit {
namespace {

using testing_support::KitTest;
using testing_support::Seconds;

const std::string kEsc = "\x1b";

class OutputTest : public KitTest {
 protected:
  void SetUp() override { StartRemoteCaller(); }
};

// ColourSequence returns the sequence for the caller and sets the console attribute and LastColour
// itself. Each sequence begins with 0 so that brightness left from an earlier colour is dropped;
// bright colours add 1. ANSI numbers red and blue the other way round from the attribute: Blue is
// attribute 1 but 34, Red is 4 but 31.
TEST_F(OutputTest, ColourSequenceForEveryColour) {
  const struct {
    int colour;
    const char* sequence;
    uint8_t attr;
    int last_colour;
  } cases[] = {
      {Black, "[0;37m", 0x07, 7},  // black text shows as white
      {Blue, "[0;34m", 0x01, 1},
      {Green, "[0;32m", 0x02, 2},
      {Cyan, "[0;36m", 0x03, 3},
      {Red, "[0;31m", 0x04, 4},
      {Magenta, "[0;35m", 0x05, 5},
      {Brown, "[0;33m", 0x06, 6},
      {White, "[0;37m", 0x07, 7},
      {Grey, "[0;1;30m", 0x08, 8},
      {LightBlue, "[0;1;34m", 0x09, 9},
      {LightGreen, "[0;1;32m", 0x0A, 10},
      {LightCyan, "[0;1;36m", 0x0B, 11},
      {LightRed, "[0;1;31m", 0x0C, 12},
      {LightMagenta, "[0;1;35m", 0x0D, 13},
      {Yellow, "[0;1;33m", 0x0E, 14},
      {BrightWhite, "[0;1;37m", 0x0F, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    EXPECT_EQ(ColourSequence(c.colour), kEsc + c.sequence);
    EXPECT_EQ(platform::ConsoleAttribute(), c.attr);
    EXPECT_EQ(state().LastColour, c.last_colour);
  }
  EXPECT_EQ(Received(), "") << "ColourSequence only returns the sequence";
}

// A colour outside 0 to 15 means "keep the present one". Later tests pass -5 to print without any
// colour sequence.
TEST_F(OutputTest, ColoursOutsideTheTableKeepTheColours) {
  ColourSequence(LightGreen);
  for (const int colour : {-5, -1, 16, 99, -32768}) {
    SCOPED_TRACE(colour);
    EXPECT_EQ(ColourSequence(colour), "");
    EXPECT_EQ(platform::ConsoleAttribute(), 0x0A);
    EXPECT_EQ(state().LastColour, LightGreen);
    PrintColour("x", No, No, colour);
  }
  EXPECT_EQ(Received(), "xxxxx");
  EXPECT_EQ(testing_support::AttrRuns(screen(), 1), "0Ax5 07x75");
}

// AnsiMode governs only what the caller is sent; the console attribute and LastColour change all
// the same.
TEST_F(OutputTest, WithoutAnsiTheConsoleStillChangesColour) {
  state().AnsiMode = 0;
  EXPECT_EQ(ColourSequence(Yellow), "");
  EXPECT_EQ(platform::ConsoleAttribute(), 0x0E);
  EXPECT_EQ(state().LastColour, Yellow);
  PrintColour("plain", Yes, Yes, LightRed);
  EXPECT_EQ(Received(), "plain\x07\r\n");
  EXPECT_EQ(Attr(1, 1), 0x0C);
}

// The door author's flags are exactly 1 for yes, and each says what its
// typed switch says: the bell after the text, then the line end.
TEST_F(OutputTest, PrintColoursFlagsAreThePrintsSwitches) {
  // With ANSI off no colour sequences mix in, so both calls can be compared by text, bell and line
  // end alone. The row with 2 and -1 shows that nonzero is not enough for yes.
  state().AnsiMode = 0;
  const struct {
    int bell;
    int newline;
    Bell typed_bell;
    LineEnd typed_end;
    const char* sent;
  } cases[] = {
      {Yes, No, Bell::kRing, LineEnd::kNone, "x\x07"},
      {No, Yes, Bell::kNone, LineEnd::kNewLine, "x\r\n"},
      {Yes, Yes, Bell::kRing, LineEnd::kNewLine, "x\x07\r\n"},
      {2, -1, Bell::kNone, LineEnd::kNone, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    PrintColour("x", c.bell, c.newline, White);
    EXPECT_EQ(TakeReceived(), c.sent);
    Print("x", c.typed_bell, c.typed_end, White);
    EXPECT_EQ(TakeReceived(), c.sent);
  }
}

// A colour is sent only if it differs from the one the caller's terminal is known to have.
// Anything that may have changed it unseen, such as a raw text or an embedded sequence, voids that
// knowledge, and the next print sends its colour again.
TEST_F(OutputTest, TheColourGoesOutOnlyWhenTheTerminalMayShowAnother) {
  const std::string yellow = kEsc + "[0;1;33m";
  const struct {
    const char* name;
    void (*between)();  // after a yellow print, before the next one
    bool yellow_again;
  } cases[] = {
      {"a print of the same colour", [] {}, false},
      {"a plain echo and line ends", [] { EchoText("ok"), NewLines(1); }, false},
      {"another colour", [] { PrintColour("x", No, No, LightRed); }, true},
      {"the same colour with blinking",
       [] {
         // The field is a plain function pointer, so its lambdas can capture nothing and reach the
         // door state through the free function instead of the fixture.
         TheDoorState().BlinkNext = 1;
         PrintColour("x", No, No, Yellow);
       },
       true},
      {"a raw text, even a plain one", [] { SendRemote("plain"); }, true},
      {"a printed text with a sequence (ANSI music)",
       [] { PrintColour("\x1b[MFCDE\x0c", No, No, -5); }, true},
      {"a screen clear", [] { ClearScreen(); }, true},
      {"forgetting", [] { ForgetCallerColour(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgetting first makes the opening yellow print start from the same unknown colour in each
    // row, whatever the row before left behind.
    ForgetCallerColour();
    PrintColour("a", No, No, Yellow);
    c.between();
    // What was sent so far is thrown away, so the comparison sees only the bytes of the second
    // yellow print.
    TakeReceived();
    PrintColour("b", No, No, Yellow);
    EXPECT_EQ(TakeReceived(), (c.yellow_again ? yellow : "") + "b");
  }
  // Without ANSI no colour goes out at all.
  state().AnsiMode = 0;
  ForgetCallerColour();
  PrintColour("a", No, No, Yellow);
  PrintColour("b", No, No, LightRed);
  EXPECT_EQ(TakeReceived(), "ab");
}

TEST_F(OutputTest, PrintSendsColourTextBellAndLineEndInThatOrder) {
  const struct {
    int bell, newline;
    const char* received;
    int cursor_line, cursor_column;
  } cases[] = {
      {No, No, "Hi", 1, 3},
      {Yes, No, "Hi\x07", 1, 3},
      {No, Yes, "Hi\r\n", 2, 1},
      {Yes, Yes, "Hi\x07\r\n", 2, 1},
      // Only exactly 1 means yes.
      {2, -1, "Hi", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received);
    TakeReceived();
    platform::ConsoleClearView();
    // Without this the second row would find yellow already set at the caller and send no
    // sequence, though each row expects one.
    ForgetCallerColour();
    PrintColour("Hi", c.bell, c.newline, Yellow);
    EXPECT_EQ(TakeReceived(), kEsc + "[0;1;33m" + c.received);
    EXPECT_EQ(ScreenLine(1), "Hi");
    EXPECT_EQ(Attr(1, 1), 0x0E);
    EXPECT_EQ(platform::ConsoleRow(), c.cursor_line);
    EXPECT_EQ(platform::ConsoleColumn(), c.cursor_column);
  }
}

// CallerView shows the caller's side as a terminal would display it, so the colours are checked on
// both screens. The blank before "green" belongs to the green text, which makes 6 green cells, and
// black appears as white on both sides.
TEST_F(OutputTest, TheCallerSeesTheColoursItWasSent) {
  PrintColour("Red", No, No, LightRed);
  PrintColour(" green", No, Yes, Green);
  PrintColour("black", No, Yes, Black);
  auto view = CallerView();
  EXPECT_EQ(view->Line(1), "Red green");
  EXPECT_EQ(view->Colour(1, 1), LightRed);
  EXPECT_EQ(view->Colour(1, 5), Green);
  EXPECT_EQ(view->Line(2), "black");
  EXPECT_EQ(view->Colour(2, 1), White);
  EXPECT_EQ(testing_support::AttrRuns(screen(), 1), "0Cx3 02x6 07x71");
  EXPECT_EQ(Attr(2, 1), 0x07);
}

// Even an empty text sets the colour at the caller, which matters for whatever is echoed after it.
TEST_F(OutputTest, EmptyTextStillSendsTheColourAndTheLineEnd) {
  PrintColour("", No, Yes, LightCyan);
  EXPECT_EQ(Received(), kEsc + "[0;1;36m\r\n");
  EXPECT_EQ(platform::ConsoleRow(), 2);
}

TEST_F(OutputTest, TextsGoToTheCallerByteForByteAndShowAsGlyphs) {
  const std::string text = "\x1b[2J\x07\r\n\x01\xb3\xff";
  EchoText(text);
  EXPECT_EQ(Received(), text);
  // On the console every byte is its glyph: nothing moved, nothing cleared.
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(testing_support::CharAt(screen(), 1, static_cast<int>(i) + 1),
              static_cast<uint8_t>(text[i]));
  // The text has 10 bytes, and each takes one cell, line end and bell included, so the cursor
  // stands in column 11.
  EXPECT_EQ(platform::ConsoleColumn(), static_cast<int>(text.size()) + 1);
}

// The echo uses the colour already set and sends no sequence. LastWarning staying 0 with five
// minutes left shows that it raises no time warning either.
TEST_F(OutputTest, EchoKeepsTheColourAndSkipsTheTimeCheck) {
  ColourSequence(LightMagenta);
  SetMinutesLeft(5);
  EchoText("abc");
  EXPECT_EQ(Received(), "abc");
  EXPECT_EQ(Attr(1, 1), 0x0D);
  EXPECT_EQ(state().LastWarning, 0);
}

// Zero and negative counts send nothing, so the bell is the only byte received before the three
// line ends.
TEST_F(OutputTest, NewLinesAndBell) {
  NewLines(0);
  NewLines(-3);
  RingCallerBell();
  EXPECT_EQ(TakeReceived(), "\x07");
  NewLines(3);
  EXPECT_EQ(TakeReceived(), "\r\n\r\n\r\n");
  EXPECT_EQ(platform::ConsoleRow(), 4);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
}

// The blink sequence follows the colour and is undone after the text by a full reset, which also
// takes the colour away. The next print in the same light red must therefore send its sequence
// again. On the console blinking is the top bit of the attribute: 0x80 + 0x0C = 0x8C.
TEST_F(OutputTest, BlinkNextBlinksOneTextAndResetsAfterIt) {
  state().BlinkNext = 1;
  PrintColour("Alarm", No, No, LightRed);
  EXPECT_TRUE(CallerView()->Blinking(1, 1));
  EXPECT_EQ(TakeReceived(), kEsc + "[0;1;31m" + kEsc + "[5mAlarm" + kEsc + "[0m");
  EXPECT_EQ(Attr(1, 1), 0x8C);
  EXPECT_EQ(platform::ConsoleAttribute(), 0x0F);
  EXPECT_EQ(state().BlinkNext, 0);

  PrintColour("calm", No, No, LightRed);
  EXPECT_EQ(TakeReceived(), kEsc + "[0;1;31mcalm");
  EXPECT_EQ(Attr(1, 6), 0x0C);
}

// Neither the blink sequence nor the reset goes out without ANSI, but the console cells still
// blink.
TEST_F(OutputTest, BlinkWithoutAnsiSendsNoSequenceAtAll) {
  state().AnsiMode = 0;
  state().BlinkNext = 1;
  PrintColour("Alarm", No, No, LightRed);
  EXPECT_EQ(Received(), "Alarm");
  EXPECT_EQ(Attr(1, 1), 0x8C);
}

TEST_F(OutputTest, LocalPrintOffSendsToTheCallerOnly) {
  state().LocalPrintOff = 1;
  PrintColour("secret", No, Yes, Yellow);
  EXPECT_EQ(Received(), kEsc + "[0;1;33msecret\r\n");
  EXPECT_EQ(ScreenLine(1), "");
}

// CentreNext trims the caller's string in place and only notes a column; the next print supplies
// the blanks. For 5 characters the column is 37, so 36 blanks go to both sides, and the print sets
// the column back to 0.
TEST_F(OutputTest, CentreNextTrimsAndCentresTheNextPrint) {
  std::string text = "  Hello  ";
  CentreNext(text);
  EXPECT_EQ(text, "Hello");
  EXPECT_EQ(state().PendingColumn, 37);
  PrintColour(text, No, Yes, White);
  EXPECT_EQ(ScreenLine(1), std::string(36, ' ') + "Hello");
  EXPECT_EQ(Received(), kEsc + "[0;37m" + std::string(36, ' ') + "Hello\r\n");
  EXPECT_EQ(state().PendingColumn, 0);
  PrintColour("next", No, No, White);
  EXPECT_EQ(ScreenLine(2), "next");
}

TEST_F(OutputTest, CentredColumnsForTextLengths) {
  const struct {
    size_t length;
    // The column is (80 - length) / 2, cut towards zero: 75 / 2 gives 37, and a length of 85 gives
    // -5 / 2 = -2, not -3.
    int column;
  } cases[] = {{0, 40}, {1, 39}, {2, 39}, {79, 0}, {80, 0}, {81, 0}, {85, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    CentreNext(text);
    EXPECT_EQ(state().PendingColumn, c.column);
  }
  // A long text gets no blanks.
  std::string text(85, 'x');
  CentreNext(text);
  PrintColour(text, No, No, -5);
  EXPECT_EQ(Received(), text);
}

// A pending column to the left of the cursor cannot be reached with blanks. It is dropped at once,
// so it cannot shift a later print.
TEST_F(OutputTest, PendingColumnLeftOfTheCursorAddsNothingAndIsCleared) {
  EchoText(std::string(20, '-'));
  state().PendingColumn = 10;
  PrintColour("x", No, No, -5);
  EXPECT_EQ(ScreenLine(1), std::string(20, '-') + "x");
  EXPECT_EQ(state().PendingColumn, 0);
  // From column 22, column 30 gets 8 blanks.
  state().PendingColumn = 30;
  PrintColour("y", No, No, -5);
  EXPECT_EQ(ScreenLine(1), std::string(20, '-') + "x" + std::string(8, ' ') + "y");
}

// The number of rub-outs comes from the cursor column: after "abcde" it is 6, so five are sent.
// The erasing stops at column 1 and never reaches back into the line above.
TEST_F(OutputTest, EraseLineRubsOutBackToColumnOne) {
  PrintColour("Line one", No, Yes, White);
  PrintColour("abcde", No, No, White);
  TakeReceived();
  EraseLine();
  EXPECT_EQ(ScreenLine(1), "Line one");
  EXPECT_EQ(ScreenLine(2), "");
  EXPECT_EQ(platform::ConsoleRow(), 2);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
  std::string expected;
  for (int i = 0; i < 5; ++i)
    expected += "\b \b";
  EXPECT_EQ(TakeReceived(), expected);
  // At column 1 there is nothing to rub out.
  EraseLine();
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(OutputTest, ClearScreenWithAnsiClearsTheTextAreaOnly) {
  // The lines are filled beforehand, since a clear that did nothing would pass on an empty screen.
  testing_support::MarkLines(machine().bios().screen());
  ClearScreen();
  for (int line = 1; line <= 23; ++line)
    EXPECT_EQ(ScreenLine(line), "") << line;
  // The bar is drawn again over lines 24 and 25.
  EXPECT_EQ(ScreenLine(24).substr(0, 18), "   (2400) John Doe");
  EXPECT_EQ(ScreenLine(25).substr(0, 12), " Portico 3.2");
  // Only the clear sequence reaches the caller; the status bar is drawn on the console alone.
  EXPECT_EQ(Received(), kEsc + "[2J");
}

// A terminal without ANSI has no clear sequence, so 25 line ends push the old text off its screen.
TEST_F(OutputTest, ClearScreenWithoutAnsiScrollsThePlainTerminal) {
  state().AnsiMode = 0;
  ClearScreen();
  std::string expected;
  for (int i = 0; i < 25; ++i)
    expected += "\r\n";
  EXPECT_EQ(Received(), expected);
}

TEST_F(OutputTest, SendRemoteReturnsWithEverythingOnTheLine) {
  SendRemote("hello");
  // Nothing left in the ring: the bytes are on the line already.
  EXPECT_EQ(line().sent(), "hello");
  // The starting values of -1 make sure that the 0 expected for pending was written by the driver
  // call.
  int16_t port = 1, sent = 0, pending = -1, status = -1;
  drivers::ComTxStatus(port, sent, pending, status);
  EXPECT_EQ(pending, 0);
}

TEST_F(OutputTest, ATextLongerThanTheTransmitRingArrivesWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text.push_back(static_cast<char>('a' + i % 26));
  SendRemote(text);
  EXPECT_EQ(Received(), text);
}

TEST_F(OutputTest, CarrierPresentFollowsTheModemLine) {
  EXPECT_TRUE(CarrierPresent());
  line().SetCarrier(false, Now() + Seconds(1));
  clock().Advance(Seconds(2));
  machine().RunEvents();
  EXPECT_FALSE(CarrierPresent());
  // A BaudRate of 1 stands for a local session, which has no carrier to lose, so the modem line is
  // no longer asked.
  state().BaudRate = 1;
  EXPECT_TRUE(CarrierPresent());
}

// With the line blocked SendRemote can never finish, so its wait has to watch the carrier as well.
// It must end within a second of the hang-up at 5 seconds. The door closes with 0, and BaudRate is
// 1 from then on, as in a local session.
TEST_F(OutputTest, ACallerWhoHangsUpWhileOutputIsStuckClosesTheDoor) {
  // The line takes nothing more; the caller then hangs up.
  line().SetCanSend(false);
  line().DropCarrierAt(Now() + Seconds(5));
  state().ClosingSequenceOff = 1;
  EXPECT_EQ(ExpectClosed([] { SendRemote(std::string(100, 'x')); }), 0);
  EXPECT_EQ(state().BaudRate, 1);
  EXPECT_GE(Now(), Seconds(5));
  EXPECT_LT(Now(), Seconds(6));
}

class LocalOutputTest : public KitTest {
 protected:
  void SetUp() override { StartLocalCaller(); }
};

// The output calls must return without a port, WaitTransmitEmpty included. "local" survives
// EraseLine because its line end has already moved the cursor to column 1 of the next row.
TEST_F(LocalOutputTest, OnlyTheConsolePrints) {
  EXPECT_TRUE(CarrierPresent());
  PrintColour("local", Yes, Yes, LightGreen);
  RingCallerBell();
  EraseLine();
  SendRemote("nothing");
  WaitTransmitEmpty();
  EXPECT_EQ(ScreenLine(1), "local");
  EXPECT_EQ(Attr(1, 1), 0x0A);
  // No port was ever opened: the driver refuses every call.
  int16_t port = 1, count = 0, status = 0;
  drivers::ComRxCount(port, count, status);
  EXPECT_NE(status, 0);
}

// Clearing works the same for a local session: the text area is emptied and the bar drawn again,
// with "(Local)" where a remote caller's speed stands.
TEST_F(LocalOutputTest, ClearScreenClearsTheConsole) {
  testing_support::MarkLines(machine().bios().screen());
  ClearScreen();
  EXPECT_EQ(ScreenLine(1), "");
  EXPECT_EQ(ScreenLine(23), "");
  EXPECT_EQ(ScreenLine(24).substr(0, 19), "   (Local) John Doe");
}

}  // namespace
}  // namespace kit
