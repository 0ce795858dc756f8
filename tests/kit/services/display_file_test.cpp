/*
 * Checks how DisplayFile sends a text file to the remote caller and draws it on the console. A
 * typical test writes a file into the fixture's directory, empties the caller's buffer with
 * TakeReceived, calls DisplayFile, then compares the bytes sent with the screen rows, attributes
 * and cursor. The arguments after the name ask for the graphics variant, the "More" prompts and
 * the closing key prompt. Keys must be queued or timed before the call, because the test gets
 * control back only when the display has ended. Numbered lines show where a prompt, a space or a
 * limit stopped the output.
 */
#include "kit/services/display_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "platform/runtime/console_print.h"
#include "tests/support/files.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"

namespace kit {
namespace {

using testing_support::Seconds;

// Reset, bold, red: what the caller gets before the missing-file text while AnsiMode is on. On the
// console it becomes attribute 0x0C.
constexpr const char* kBrightRed = "\x1b[0;1;31m";

std::string Fixture(const std::string& name) {
  return testing_support::ReadFile(std::string(PORTICO_FIXTURES) + "/display/" + name);
}

// The fixed width matters: LinesSeen cuts exactly two characters after "Line ", so 7 has to be
// "07". Numbers above 99 would not fit that cut.
std::string TwoDigits(int number) {
  return (number < 10 ? "0" : "") + std::to_string(number);
}

// "Line 01" to "Line nn", each ended by CR LF.
std::string Numbered(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "Line " + TwoDigits(i) + "\r\n";
  return text;
}

// Moves on by one character after each match, so overlapping matches count too.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The numbers of the lines "Line nn" the caller received, in order.
std::string LinesSeen(const std::string& received) {
  // "Line " is five characters long, so the number starts at offset 5 of each match. The search is
  // case-sensitive and ignores prompts and colours between the lines.
  std::string seen;
  for (size_t at = received.find("Line "); at != std::string::npos;
       at = received.find("Line ", at + 1))
    seen += received.substr(at + 5, 2) + " ";
  return seen;
}

// Has the same form as LinesSeen, with a blank after every number, so the two compare directly:
// Range(1, 3) is "01 02 03 ".
std::string Range(int first, int last) {
  std::string range;
  for (int i = first; i <= last; ++i)
    range += TwoDigits(i) + " ";
  return range;
}

class DisplayFileTest : public testing_support::KitTest {
 protected:
  // Every test starts with a remote caller; those about local mode call StartLocalCaller on top of
  // this.
  void SetUp() override { StartRemoteCaller(); }
};

// The variant is the base name with a G added. It is chosen only when AnsiMode and the graphics
// argument are both nonzero and the file exists; otherwise the base file is shown. A lone variant
// does not stand in for the base: ansi 0, graphics 1 and no base gives the missing-file text.
TEST_F(DisplayFileTest, ChoosesTheGraphicsVariant) {
  struct Case {
    int ansi;
    int graphics;
    bool base;
    bool variant;
    std::string shown;  // "plain", "graphics" or "missing"
  };
  for (const Case& c : {
           Case{1, 1, true, true, "graphics"},
           Case{0, 1, true, true, "plain"},
           Case{1, 0, true, true, "plain"},
           Case{1, 7, true, true, "graphics"},  // any flag but 0 asks for it
           Case{1, 1, true, false, "plain"},
           Case{1, 1, false, true, "graphics"},
           Case{0, 1, false, true, "missing"},
           Case{1, 0, false, true, "missing"},
           Case{1, 1, false, false, "missing"},
       }) {
    state().AnsiMode = c.ansi;
    // Both names are removed first, so a file left by the case before cannot decide this one. On
    // the first pass there is nothing to remove and the failed unlink does no harm.
    unlink(dir().Host("NOPAGE").c_str());
    unlink(dir().Host("NOPAGEG").c_str());
    if (c.base) dir().Write("NOPAGE", "plain\r\n");
    if (c.variant) dir().Write("NOPAGEG", "graphics\r\n");
    TakeReceived();
    DisplayFile("NoPage", c.graphics, No, No);
    const std::string received = TakeReceived();
    const std::string what = "ansi " + std::to_string(c.ansi) + " graphics " +
                             std::to_string(c.graphics) + " base " + std::to_string(c.base) +
                             " variant " + std::to_string(c.variant);
    if (c.shown == "missing") {
      // Searched for rather than compared whole, because the colour sequence in front of the text
      // depends on the case's AnsiMode.
      EXPECT_NE(received.find(state().FileNotFoundText), std::string::npos) << what;
    } else {
      EXPECT_EQ(received, c.shown + "\r\n") << what;
    }
  }
}

// The request differs from the disk in the case of both the directory and the file, and uses a DOS
// backslash. The base file is there as well, so a failed search for the variant would show up as
// "plain".
TEST_F(DisplayFileTest, GraphicsVariantFoundInAnyCaseInASubdirectory) {
  dir().Write("GEN/pagenowg", "graphics\r\n");
  dir().Write("GEN/pagenow", "plain\r\n");
  TakeReceived();
  DisplayFile("gen\\PAGENOW", Yes, No, No);
  EXPECT_EQ(TakeReceived(), "graphics\r\n");
}

TEST_F(DisplayFileTest, MissingFileShowsTheReplacementTextInLightRedWithABell) {
  // A text of the test's own proves that the message is taken from the state and is not fixed in
  // the code.
  state().FileNotFoundText = "Nothing here!";
  TakeReceived();
  platform::ConsoleLocate(3, 1);
  DisplayFile("NoChat", Yes, Yes, No);
  // The bell comes after the text and before the line end. It goes to the caller as a byte, but
  // the console row below shows no character for it. The pause flag is on here and adds no prompt.
  EXPECT_EQ(TakeReceived(), std::string(kBrightRed) + "Nothing here!\x07\r\n");
  EXPECT_EQ(ScreenLine(3), "Nothing here!");
  EXPECT_EQ(Attr(3, 1), 0x0C);
  EXPECT_EQ(platform::ConsoleRow(), 4);
}

TEST_F(DisplayFileTest, MissingFileWithoutAnsiSendsNoColour) {
  state().AnsiMode = 0;
  TakeReceived();
  DisplayFile("NoChat", Yes, No, No);
  // Without ANSI only the colour sequence goes away; the bell and the line end stay.
  EXPECT_EQ(TakeReceived(), state().FileNotFoundText + "\x07\r\n");
}

TEST_F(DisplayFileTest, MissingFileStillEndsWithThePressAKeyPrompt) {
  // The key comes one second later, when the prompt is already waiting for it. Pending() at 0
  // below shows that the prompt took the key.
  keyboard().Press("x", Seconds(1));
  TakeReceived();
  DisplayFile("NoChat", Yes, No, Yes);
  const std::string received = TakeReceived();
  const size_t missing = received.find(state().FileNotFoundText);
  const size_t prompt = received.find("Press [");
  ASSERT_NE(missing, std::string::npos);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_LT(missing, prompt);
  EXPECT_NE(received.find("] to continue:"), std::string::npos);
  EXPECT_EQ(keyboard().Pending(), 0u);
}

// The existence test accepts a directory, and a file it lists may refuse
// to be read: either is shown as missing.
TEST_F(DisplayFileTest, DirectoryCountsAsMissing) {
  dir().MakeDir("NOPAGE");
  TakeReceived();
  EXPECT_TRUE(NameExists("NoPage"));  // the existence test finds it
  DisplayFile("NoPage", No, No, No);
  EXPECT_EQ(state().OpResult, "") << "the kit's own calls leave the door's mailbox alone";
  // The colour, text, bell and line end are the same as for a name that does not exist at all.
  EXPECT_EQ(TakeReceived(), std::string(kBrightRed) + state().FileNotFoundText + "\x07\r\n");
}

TEST_F(DisplayFileTest, UnreadableFileCountsAsMissing) {
  // Root passes the permission check whatever the mode is, so mode 0 would not make the file
  // unreadable and the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  chmod(dir().Write("NOCHAT", "secret\r\n").c_str(), 0);
  TakeReceived();
  DisplayFile("NoChat", No, No, No);
  const std::string received = TakeReceived();
  EXPECT_NE(received.find(state().FileNotFoundText), std::string::npos);
  EXPECT_EQ(received.find("secret"), std::string::npos);
}

TEST_F(DisplayFileTest, EmptyFileShowsNothing) {
  dir().Write("NOPAGE", "");
  // Column 30 makes the one visible effect testable: an empty file sends no bytes and stays on row
  // 5, but the cursor still goes back to column 1.
  platform::ConsoleLocate(5, 30);
  TakeReceived();
  DisplayFile("NoPage", No, Yes, No);
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(ScreenLine(5), "");
  EXPECT_EQ(platform::ConsoleRow(), 5);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
}

TEST_F(DisplayFileTest, TheNextColourGoesOutAgainAfterAFile) {
  // A file sets colours of its own, even one whose last line has none.
  dir().Write("NOPAGE", "\x1b[0;31mred\r\nplain\r\n");
  // Prints once in yellow so that yellow is the colour last set. The same colour asked for after
  // the file must still send its full sequence, since the file has changed the caller's colour in
  // between.
  PrintColour("before", No, No, Yellow);
  DisplayFile("NoPage", No, No, No);
  TakeReceived();
  PrintColour("after", No, No, Yellow);
  EXPECT_EQ(TakeReceived(), "\x1b[0;1;33mafter");
}

TEST_F(DisplayFileTest, EmptyFileStillEndsWithThePressAKeyPrompt) {
  dir().Write("NOPAGE", "");
  // Here the caller answers the prompt, one second in; without a key the prompt would keep
  // waiting.
  line().TypeAt(Seconds(1), "q");
  TakeReceived();
  DisplayFile("NoPage", No, No, Yes);
  const std::string received = TakeReceived();
  // The blanks in front of the prompt are part of what is sent. An empty file is not a missing
  // one, so the replacement text must not appear.
  EXPECT_NE(received.find("                         Press ["), std::string::npos);
  EXPECT_NE(received.find("ANY KEY"), std::string::npos);
  EXPECT_EQ(received.find(state().FileNotFoundText), std::string::npos);
}

TEST_F(DisplayFileTest, BytesReachTheCallerAsTheyAreAndAnsiColoursTheConsole) {
  dir().Write("BANNERG", Fixture("BANNERG"));
  // Starting at column 50 shows that the file begins at column 1 of the cursor's row: "RED" is
  // expected at the left edge of row 2.
  platform::ConsoleLocate(2, 50);
  TakeReceived();
  // The expected bytes hold a zero, so that piece is built with an explicit length of 6; a plain
  // literal would end at the zero. The "d" stands in a literal of its own because \xffd would be
  // read as one longer hex escape.
  DisplayFile("BANNER", Yes, No, No);

  // Line ends become CR LF, and the last line gets one; nothing else moves.
  EXPECT_EQ(TakeReceived(), "\x1b[0;1;31mRED\x1b[0;32m green \xb0\xb1\xb2\xdb\r\n" +
                                std::string("a\0b\tc\xff", 6) +
                                "d\r\n"
                                "lf only\r\n"
                                "no end\r\n");

  // The console renders the sequences instead of showing them.
  EXPECT_EQ(ScreenLine(2), "RED green \xb0\xb1\xb2\xdb");
  EXPECT_EQ(Attr(2, 1), 0x0C);
  // Column 5 is the "g" of "green", after "RED" and a blank, so the second colour sequence has
  // taken effect by then.
  EXPECT_EQ(Attr(2, 5), 0x02);
  // Byte 0 shows nothing, the tab goes to the next stop, 255 is a blank.
  EXPECT_EQ(ScreenLine(3), "ab      c d");
  EXPECT_EQ(ScreenLine(4), "lf only");
  EXPECT_EQ(ScreenLine(5), "no end");
  // Four lines from row 2 fill rows 2 to 5, and the line end added to the last one moves the
  // cursor to row 6.
  EXPECT_EQ(platform::ConsoleRow(), 6);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
}

TEST_F(DisplayFileTest, LongLinesWrapOnTheConsoleAndReachTheCallerWhole) {
  // 200 characters on an 80-column screen take rows of 80, 80 and 40, so "after" lands on row 4.
  // The caller's bytes carry no line end at the wraps.
  const std::string long_line(200, 'w');
  dir().Write("NOPAGE", long_line + "\r\nafter\r\n");
  platform::ConsoleLocate(1, 1);
  TakeReceived();
  DisplayFile("NoPage", No, No, No);
  EXPECT_EQ(TakeReceived(), long_line + "\r\nafter\r\n");
  EXPECT_EQ(ScreenLine(1), std::string(80, 'w'));
  EXPECT_EQ(ScreenLine(2), std::string(80, 'w'));
  EXPECT_EQ(ScreenLine(3), std::string(40, 'w'));
  EXPECT_EQ(ScreenLine(4), "after");
}

TEST_F(DisplayFileTest, AnOverlongLineIsCutAtTheRuntimeLimit) {
  // 40000 characters exceed the limit of 32767. The other 7233 are dropped and not carried into a
  // new line, so "tail" follows directly as the next line.
  dir().Write("NOPAGE", std::string(40000, 'x') + "\r\ntail\r\n");
  TakeReceived();
  DisplayFile("NoPage", No, No, No);
  EXPECT_EQ(TakeReceived(), std::string(32767, 'x') + "\r\ntail\r\n");
}

TEST_F(DisplayFileTest, PlainLinesStayInTheTextArea) {
  StartLocalCaller();
  // Gives each row a known text, so that a change to rows 24 and 25 would be seen.
  testing_support::MarkLines(machine().bios().screen());
  dir().Write("NOPAGE", Numbered(30));
  platform::ConsoleLocate(1, 1);
  DisplayFile("NoPage", No, No, No);
  EXPECT_EQ(ScreenLine(22), "Line 30");
  EXPECT_EQ(ScreenLine(23), "");
  EXPECT_EQ(ScreenLine(24), "line 24");
  EXPECT_EQ(ScreenLine(25), "line 25");
}

// "More" after 24 lines.

TEST_F(DisplayFileTest, MoreAfterEveryTwentyFourLines) {
  struct Case {
    std::string answers;  // one key per prompt, from the caller
    std::string lines_seen;
    size_t prompts;
  };
  for (const Case& c : {
           Case{"C", Range(1, 60), 1}, Case{"c", Range(1, 60), 1}, Case{"N", Range(1, 24), 1},
           Case{"n", Range(1, 24), 1}, Case{"YC", Range(1, 60), 2}, Case{"YN", Range(1, 48), 2},
           Case{"\rx", Range(1, 60), 2},  // anything else is Y
       }) {
    dir().Write("NOPAGE", Numbered(60));
    // TypeAt takes an absolute time, and the clock has moved on in earlier cases, hence Now(). The
    // keys are a second apart so that each arrives at its prompt; one that came while lines were
    // being shown would be taken by the check for a space.
    for (size_t i = 0; i < c.answers.size(); ++i)
      line().TypeAt(Now() + Seconds(1 + static_cast<double>(i)), c.answers.substr(i, 1));
    TakeReceived();
    DisplayFile("NoPage", No, Yes, No);
    const std::string received = TakeReceived();
    EXPECT_EQ(LinesSeen(received), c.lines_seen) << c.answers;
    EXPECT_EQ(Count(received, "More ["), c.prompts) << c.answers;
    // The prompt is matched in two pieces, before and after what stands between its brackets.
    EXPECT_EQ(Count(received, "]ontinous? "), c.prompts) << c.answers;
  }
}

TEST_F(DisplayFileTest, MorePromptComesAfterTheTwentyFourthLineAndIsRubbedOut) {
  dir().Write("NOPAGE", Numbered(30));
  line().TypeAt(Seconds(1), "Y");
  TakeReceived();
  DisplayFile("NoPage", No, Yes, No);
  const std::string received = TakeReceived();
  const size_t prompt = received.find("More [");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_LT(received.find("Line 24\r\n"), prompt);
  EXPECT_GT(received.find("Line 25\r\n"), prompt);
  // The prompt and the echoed key are rubbed out with backspaces before
  // line 25 is sent.
  const std::string between = received.substr(prompt, received.find("Line 25") - prompt);
  // Each rubbed-out character takes three bytes: back, a blank over it, and back again. The echoed
  // Y goes first because it was printed last.
  EXPECT_NE(between.find("Y\b \b"), std::string::npos);
  EXPECT_EQ(Count(received, "More ["), 1u);
  // On the console the prompt is gone too: no line shows it.
  for (int line = 1; line <= 23; ++line)
    EXPECT_EQ(ScreenLine(line).find("More"), std::string::npos) << line;
}

// The prompt depends on the count of lines shown, not on whether more follow. With exactly 24 it
// still comes, and a key must be ready for it.
TEST_F(DisplayFileTest, AFileOfExactlyTwentyFourLinesEndsWithTheMorePrompt) {
  dir().Write("NOPAGE", Numbered(24));
  line().TypeAt(Seconds(1), "Y");
  TakeReceived();
  DisplayFile("NoPage", No, Yes, No);
  EXPECT_EQ(Count(TakeReceived(), "More ["), 1u);
}

TEST_F(DisplayFileTest, WithoutThePauseFlagNoPromptComes) {
  dir().Write("NOPAGE", Numbered(60));
  TakeReceived();
  DisplayFile("NoPage", No, No, No);
  const std::string received = TakeReceived();
  EXPECT_EQ(LinesSeen(received), Range(1, 60));
  EXPECT_EQ(Count(received, "More ["), 0u);
}

TEST_F(DisplayFileTest, TheSysopAnswersMoreAtTheConsole) {
  dir().Write("NOPAGE", Numbered(30));
  // The prompt also listens to the sysop's keyboard: a lower-case n there ends the file just as
  // the caller's would.
  keyboard().Press("n", Seconds(1));
  TakeReceived();
  DisplayFile("NoPage", No, Yes, No);
  EXPECT_EQ(LinesSeen(TakeReceived()), Range(1, 24));
}

// The space bar.

TEST_F(DisplayFileTest, ASpaceFromEitherSideStopsAfterTheCurrentLine) {
  struct Case {
    std::string from_caller;
    std::string from_sysop;
    std::string lines_seen;
  };
  for (const Case& c : {
           Case{" ", "", Range(1, 1)},
           Case{"", " ", Range(1, 1)},
           Case{"ab ", "", Range(1, 3)},  // other keys are taken and dropped
           Case{"", "ab ", Range(1, 3)},
           Case{"x", " ", Range(1, 1)},  // each line asks both sides
           Case{"xyz", "", Range(1, 10)},
       }) {
    dir().Write("NOPAGE", Numbered(10));
    // Each case starts with an empty keyboard, so keys from the case before cannot stop this one.
    machine().bios().keyboard() = platform::Keyboard();
    line().Type(c.from_caller);
    keyboard().Type(c.from_sysop);
    TakeReceived();
    DisplayFile("NoPage", No, No, No);
    EXPECT_EQ(LinesSeen(TakeReceived()), c.lines_seen)
        << "caller '" << c.from_caller << "' sysop '" << c.from_sysop << "'";
  }
}

TEST_F(DisplayFileTest, TheCallerIsAskedFirst) {
  dir().Write("NOPAGE", Numbered(10));
  line().Type(" ");
  keyboard().Type("q");
  TakeReceived();
  DisplayFile("NoPage", No, No, No);
  EXPECT_EQ(LinesSeen(TakeReceived()), Range(1, 1));
  // The sysop's key was not looked at.
  EXPECT_EQ(machine().bios().keyboard().Pop(), "q");
}

TEST_F(DisplayFileTest, SysopKeysDuringTheDisplayAreDropped) {
  dir().Write("NOPAGE", Numbered(5));
  // Set to a known value, so that a function key acted on during the display would show as a
  // change. The keys must be used up all the same.
  state().PageBell = -1;
  keyboard().Press(testing_support::kF4);
  keyboard().Press(testing_support::kF8);
  TakeReceived();
  DisplayFile("NoPage", No, No, No);
  EXPECT_EQ(LinesSeen(TakeReceived()), Range(1, 5));
  EXPECT_EQ(state().PageBell, -1);
  EXPECT_TRUE(machine().bios().keyboard().Empty());
}

TEST_F(DisplayFileTest, SpaceAtTheMorePromptIsAnAnswerNotAStop) {
  dir().Write("NOPAGE", Numbered(30));
  line().TypeAt(Seconds(1), " ");
  TakeReceived();
  DisplayFile("NoPage", No, Yes, No);
  EXPECT_EQ(LinesSeen(TakeReceived()), Range(1, 30));
}

TEST_F(DisplayFileTest, PressAKeyPromptAfterTheFile) {
  dir().Write("NOPAGE", Numbered(3));
  line().TypeAt(Seconds(1), "k");
  TakeReceived();
  DisplayFile("NoPage", No, No, Yes);
  const std::string received = TakeReceived();
  EXPECT_LT(received.find("Line 03"), received.find("Press ["));
  EXPECT_NE(received.find("                         Press ["), std::string::npos);
  // Nothing unread is left on the line: the prompt consumed the key, so it cannot answer a later
  // question.
  EXPECT_EQ(line().Unread(), 0u);
}

TEST_F(DisplayFileTest, PressKeyFlagMustBeExactlyOne) {
  dir().Write("NOPAGE", Numbered(1));
  TakeReceived();
  // Unlike the graphics argument, where 7 counts as yes, 2 is not a yes here. No key is queued,
  // since no prompt should wait for one.
  DisplayFile("NoPage", No, No, 2);
  EXPECT_EQ(Count(TakeReceived(), "Press ["), 0u);
}

// Local mode.

TEST_F(DisplayFileTest, LocalModeShowsTheFileOnTheConsoleOnly) {
  StartLocalCaller();
  // Both files exist, so the coloured text on the console shows that the variant is chosen in
  // local mode too, while the caller's side receives nothing.
  dir().Write("NOPAGEG", Fixture("BANNERG"));
  dir().Write("NOPAGE", "plain\r\n");
  platform::ConsoleLocate(1, 1);
  TakeReceived();
  DisplayFile("NoPage", Yes, No, No);
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(ScreenLine(1), "RED green \xb0\xb1\xb2\xdb");
  EXPECT_EQ(ScreenLine(4), "no end");
}

TEST_F(DisplayFileTest, LocalModeMoreAndSpaceComeFromTheKeyboard) {
  StartLocalCaller();
  dir().Write("NOPAGE", Numbered(60));
  // Both keys come at once: Y answers the prompt, the space stops.
  keyboard().Press("Y", Seconds(1));
  keyboard().Press(" ", Seconds(1));
  platform::ConsoleLocate(1, 1);
  DisplayFile("NoPage", No, Yes, No);
  // The space stopped the second page after its first line.
  bool line_25 = false;
  bool line_26 = false;
  for (int line = 1; line <= 23; ++line) {
    line_25 = line_25 || ScreenLine(line) == "Line 25";
    line_26 = line_26 || ScreenLine(line) == "Line 26";
  }
  EXPECT_TRUE(line_25);
  EXPECT_FALSE(line_26);
}

// The caller hangs up in the middle of a file: the door closes.
TEST_F(DisplayFileTest, CarrierLostWhileShowingClosesTheDoor) {
  dir().Write("NOPAGE", Numbered(10));
  state().ClosingSequenceOff = 1;
  line().SetCarrier(false);
  // Lets the machine take in the lost carrier before the display starts.
  machine().RunEvents();
  TakeReceived();
  // DisplayFile is not expected to return normally here; the helper runs it and checks that the
  // door closes.
  ExpectClosed([] { DisplayFile("NoPage", No, No, No); });
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(state().BaudRate, 1);
}

}  // namespace
}  // namespace kit
