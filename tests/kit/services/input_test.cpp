// Key and line input: lengths, single keys, backspace, upper-casing, the
// one-shot line end, one key per pass with the console first, the keyboard
// deadline, the key readers and the rub-out.
#include "kit/services/input.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/startup/door_state.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"

namespace kit {
namespace {

using testing_support::KitTest;
using testing_support::Seconds;

const std::string kEsc = "\x1b";
const std::string kTyping = kEsc + "[0;1;36m";  // light cyan
const std::string kPromptColour = kEsc + "[0;1;33m";
const std::string kRubOut = "\b \b";
const char kExpired[] = "Sorry, but your keyboard time has expired!";

// Each test starts with a fresh remote caller, so both sides count: the caller's bytes go through
// line() and Received(), the sysop's keys and screen through keyboard() and ScreenLine().
class InputTest : public KitTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
    // The expiry test compares everything the caller received up to the close, so the closing
    // sequence is switched off here.
    state().ClosingSequenceOff = 1;
  }
  // What the caller receives of a prompt before the first key.
  std::string Prompt(const std::string& prompt) {
    // The typing colour once: the terminal keeps it for the echo.
    return kPromptColour + prompt + kTyping;
  }
};

// A max_length of 0 sets no small limit, a positive one caps the text and -1 takes one key without
// waiting for Enter. With a limit of 5, "abcdef\bgh" keeps abcde, drops f without echo, rubs out
// e, takes g in its place and drops h, which gives "abcdg".
TEST_F(InputTest, LinesAsTyped) {
  const struct {
    const char* name;
    int max_length;
    std::string typed;
    std::string text;
    std::string echo;  // what follows the prompt for the caller
  } cases[] = {
      {"a line", 0, "hello\r", "hello", "hello\r\n"},
      {"an empty line", 0, "\r", "", "\r\n"},
      {"maximum length", 5, "abcdefg\r", "abcde", "abcde\r\n"},
      {"backspace makes room", 5, "abcdef\bgh\r", "abcdg", "abcde" + kRubOut + "g\r\n"},
      {"backspace on empty", 0, "\b\bok\r", "ok", "ok\r\n"},
      {"backspace to empty", 0, "ab\b\b\b\r", "", "ab" + kRubOut + kRubOut + "\r\n"},
      {"single key", -1, "xyz", "x", "x\r\n"},
      {"single key enter", -1, "\r", "", "\r\n"},
      {"single key backspace", -1, "\bk", "k", "k\r\n"},
      {"DEL rubs out like backspace", 0, "abcd\x7f\x7fX\r", "abX",
       "abcd" + kRubOut + kRubOut + "X\r\n"},
      {"DEL on empty", 0, "\x7fok\r", "ok", "ok\r\n"},
      {"escape is a character", 0, "a\x1b\r", "a\x1b", "a\x1b\r\n"},
      {"control bytes unfiltered", 0, "\x01\xb0\r", "\x01\xb0", "\x01\xb0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new caller for each row keeps leftovers apart: the single-key row reads only x of "xyz",
    // and the unread yz must not answer the next row.
    StartRemoteCaller();
    line().Type(c.typed);
    InputLine("? ", 0, c.max_length, Yellow);
    EXPECT_EQ(state().InputText, c.text);
    EXPECT_EQ(Received(), Prompt("? ") + c.echo);
  }
}

TEST_F(InputTest, DelFromTheConsoleRubsOutToo) {
  // The literal is split because a hex escape takes every hex digit after it: "\x7fd" would be
  // read as one escape, not as DEL and d.
  keyboard().Type(std::string("abc\x7f") + "d\r", Seconds(1));
  InputLine("Name: ", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "abd");
  EXPECT_EQ(ScreenLine(1), "Name: abd");
}

TEST_F(InputTest, TheConsoleShowsPromptAndTextInTheirColours) {
  line().Type("abc\bd\r");
  InputLine("Name: ", 0, 0, Yellow);
  EXPECT_EQ(ScreenLine(1), "Name: abd");
  // The runs add up to the 80 cells of the line: 6 for "Name: " in yellow, 3 for "abd" in light
  // cyan, 71 untouched. The d lands in the cell that the rubbed-out c had, so there is no fourth
  // cyan cell.
  EXPECT_EQ(testing_support::AttrRuns(screen(), 1), "0Ex6 0Bx3 07x71");
  EXPECT_EQ(platform::ConsoleRow(), 2);
  EXPECT_EQ(platform::ConsoleAttribute(), 0x0B) << "left in the typing colour";
}

TEST_F(InputTest, ModeOneEndsThePromptLine) {
  line().Type("x\r");
  InputLine("Question", 1, 0, Yellow);
  EXPECT_EQ(Received(), kPromptColour + "Question\r\n" + kTyping + "x\r\n");
  EXPECT_EQ(ScreenLine(1), "Question");
  EXPECT_EQ(ScreenLine(2), "x");
}

TEST_F(InputTest, FilteredControlsAreIgnored) {
  state().FilterControls = 1;
  // The count of 5 covers a and the four control or high bytes, which the filter drops without
  // echo. "bc" stands apart so that b and c are not read as digits of \xff. DEL then removes c and
  // leaves "ab".
  line().Type(std::string("a\x01\x1f\x80\xff", 5) + "bc\x7f\r");
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "ab") << "DEL is no character: it rubs out";
}

TEST_F(InputTest, UpperCasingChangesTheAnswerNotTheEcho) {
  for (const int upcase : {0, 1}) {
    SCOPED_TRACE(upcase);
    StartRemoteCaller();
    state().UpcaseInput = upcase;
    line().Type("yes, m\xe9\r");
    InputLine("", 0, 0, Yellow);
    // Only the stored answer is upper-cased, after the echo has shown the keys as typed. The byte
    // \xe9 stays as it is in both rounds.
    EXPECT_EQ(state().InputText, upcase ? "YES, M\xe9" : "yes, m\xe9");
    EXPECT_EQ(ScreenLine(1), "yes, m\xe9");
  }
}

TEST_F(InputTest, NoNewlineOnceSuppressesOneLineEnd) {
  // The flag holds for one input: InputLine clears it and leaves the cursor on row 1, so the
  // second call ends its line normally.
  state().NoNewlineOnce = 1;
  line().Type("a\r");
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().NoNewlineOnce, 0);
  EXPECT_EQ(TakeReceived(), Prompt("") + "a");
  EXPECT_EQ(platform::ConsoleRow(), 1);
  line().Type("b\r");
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(TakeReceived(), Prompt("") + "b\r\n");
}

TEST_F(InputTest, TheConsoleIsReadFirstOneKeyPerPass) {
  // Both sides typed ahead: the sysop's keys come first, and the caller's
  // are looked at only once the console has none.
  keyboard().Type("ab\r");
  line().Type("12");
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "ab");
  // This Enter has to come a second later. Had it been waiting on the console already, it would
  // have been read before the caller's "12" and ended an empty line.
  keyboard().Press("\r", Now() + Seconds(1));
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "12");
}

TEST_F(InputTest, KeysInterleaveByTime) {
  line().TypeAt(Seconds(1), "a");
  keyboard().Type("b", Seconds(2));
  line().TypeAt(Seconds(3), "c");
  keyboard().Type("\r", Seconds(4));
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "abc");
  // The call returns at the moment Enter arrives, with no extra waiting after it.
  EXPECT_EQ(Now(), Seconds(4));
}

TEST_F(InputTest, KeyboardTimeExpiresAfterThreeHundredQuietSeconds) {
  EXPECT_EQ(ExpectClosed([] { InputLine("? ", 0, 0, Yellow); }), 0);
  EXPECT_EQ(Now(), Seconds(300));
  EXPECT_EQ(Received(), Prompt("? ") + kEsc + "[0;1;31m" + kExpired + "\x07\r\n");
  EXPECT_EQ(ScreenLine(1), std::string("? ") + kExpired);
  EXPECT_EQ(Attr(1, 3), 0x0C);
}

// An accepted character moves the deadline to 300 seconds after itself, so a key at 200 closes at
// 500. The other keys change nothing in the text, the backspace because it is still empty, and
// leave the deadline where it was.
TEST_F(InputTest, AcceptedCharactersRenewTheDeadline) {
  const struct {
    const char* name;
    int max_length;
    std::string key;
    double at;
    double closes_at;
  } cases[] = {
      {"an accepted character", 0, "a", 200, 500},
      {"a backspace", 0, "\b", 200, 300},
      {"a character beyond the maximum", 1, "b", 200, 300},
      {"a filtered control", 0, "\x02", 200, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
    state().FilterControls = 1;
    const int64_t start = Now();
    if (c.max_length == 1) line().TypeAt(start + Seconds(10), "a");
    line().TypeAt(start + Seconds(c.at), c.key);
    // In the row with a maximum of 1 the a at 10 seconds fills the text and moves the deadline to
    // 310. The b at 200 is refused and does not move it again, so 310 replaces the row's own
    // value.
    const double full = c.max_length == 1 ? 310 : c.closes_at;
    ExpectClosed([&] { InputLine("", 0, c.max_length, Yellow); });
    EXPECT_EQ(Now() - start, Seconds(full));
  }
}

// The wait begins at 0.5 but is counted from second 0, so it ends at 300 and not at 300.5.
TEST_F(InputTest, TheDeadlineCountsFromTheWholeSecond) {
  clock().Advance(Seconds(0.5));
  ExpectClosed([] { InputLine("", 0, 0, Yellow); });
  EXPECT_EQ(Now(), Seconds(300));
}

TEST_F(InputTest, TheStatusBarIsDrawnFirstAndAgainWhenItsMinuteChanges) {
  const struct {
    const char* name;
    double enter_at;
    bool redrawn;
  } cases[] = {
      {"the same minute", 50, false},
      {"the next minute", 65, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRemoteCaller();
    clock().AdvanceToTimeOfDay(14, 0, 0);
    SetMinutesLeft(60);
    const int64_t start = Now();
    // Something scribbles on the bar while the input waits.
    At(start + Seconds(10),
       [this] { testing_support::PutText(machine().bios().screen(), 24, 79, "Z"); });
    line().TypeAt(start + Seconds(c.enter_at), "\r");
    InputLine("", 0, 0, Yellow);
    EXPECT_EQ(ScreenLine(24).substr(0, 18), "   (2400) John Doe");
    // The Z serves as a probe: it survives while the bar is left alone and vanishes when the bar
    // is drawn again. Enter at 50 seconds is still 14:00, at 65 it is 14:01.
    EXPECT_EQ(testing_support::CharAt(screen(), 24, 79) == 'Z', !c.redrawn);
    EXPECT_NE(ScreenLine(25).find(c.redrawn ? "14:01" : "14:00"), std::string::npos);
  }
}

// F4 flips PageBell from 0 to -1 in the middle of the input. The key does not enter the text, and
// the b after it is still echoed in light cyan.
TEST_F(InputTest, SysopKeysLeaveTheTypingColour) {
  state().PageBell = 0;
  line().TypeAt(Seconds(1), "a");
  keyboard().Press(testing_support::kF4, Seconds(2));
  line().TypeAt(Seconds(3), "b\r");
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().PageBell, -1);
  EXPECT_EQ(state().InputText, "ab");
  EXPECT_EQ(testing_support::AttrRuns(screen(), 1), "0Bx2 07x78");
}

TEST_F(InputTest, FEightSendsTheCallerBack) {
  keyboard().Press(testing_support::kF8, Seconds(5));
  EXPECT_EQ(ExpectClosed([] { InputLine("? ", 0, 0, Yellow); }), 0);
  EXPECT_NE(Received().find("Sysop requested you return to PCBoard."), std::string::npos);
  EXPECT_EQ(Now(), Seconds(5));
}

class MidnightInputTest : public KitTest {
 protected:
  MidnightInputTest() : KitTest(23, 58, 0) {}
  void SetUp() override {
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
  }
};

// The limit would be second 86280 + 300 = 86580 of the day, which no time of day reaches, so the
// wait has to carry over midnight.
TEST_F(MidnightInputTest, TheKeyboardLimitRunsAcrossMidnight) {
  EXPECT_EQ(ExpectClosed([] { InputLine("", 0, 0, Yellow); }), 0);
  EXPECT_EQ(Now(), Seconds(300));
  EXPECT_EQ(platform::TimeText(machine().Wall()), "00:03:00");
}

TEST_F(MidnightInputTest, ARenewalJustBeforeMidnightHolds) {
  line().TypeAt(Seconds(119.5), "a");  // 23:59:59.5
  ExpectClosed([] { InputLine("", 0, 0, Yellow); });
  // The renewal counts from the whole second 23:59:59, and 300 seconds later it is 00:04:59.
  EXPECT_EQ(platform::TimeText(machine().Wall()), "00:04:59");
}

// A max_length of 0 still has a ceiling of 32767 characters. Of the 33000 sent, the last 233 are
// dropped without echo, and Enter still ends the line.
TEST_F(InputTest, AFloodedLineStopsAtTheLongestText) {
  // In bursts the driver's ring can hold, a second apart.
  const size_t total = 33000;
  const std::string burst(1000, 'z');
  for (size_t burst_index = 0; burst_index * burst.size() < total; ++burst_index)
    line().TypeAt(Seconds(1 + static_cast<double>(burst_index)), burst);
  line().TypeAt(Seconds(40), "\r");
  InputLine("", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, std::string(32767, 'z'));
  const std::string received = Received();
  EXPECT_EQ(received, Prompt("") + std::string(32767, 'z') + "\r\n");
}

// The readers differ when nothing waits: ReadLocalKey clears the key and sets the count to 0,
// while ReadRemoteKey leaves its argument alone, so its callers need RemoteKeyCount first.
TEST_F(InputTest, KeyReaders) {
  int got = 9;
  std::string key = "old";
  ReadLocalKey(got, key);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(key, "");
  keyboard().Press(testing_support::kF4);
  ReadLocalKey(got, key);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(key, testing_support::kF4);

  int count = -1;
  RemoteKeyCount(count);
  EXPECT_EQ(count, 0);
  key = "unchanged";
  ReadRemoteKey(key);
  EXPECT_EQ(key, "unchanged");
  line().Type("xy");
  machine().RunEvents();
  RemoteKeyCount(count);
  EXPECT_EQ(count, 2);
  ReadRemoteKey(key);
  EXPECT_EQ(key, "x");
  RemoteKeyCount(count);
  EXPECT_EQ(count, 1);
}

TEST_F(InputTest, RubOutOnBothScreens) {
  std::string buffer = "abc";
  platform::ConsolePrint("abc");
  RubOut(buffer);
  EXPECT_EQ(buffer, "ab");
  EXPECT_EQ(ScreenLine(1), "ab");
  EXPECT_EQ(platform::ConsoleColumn(), 3);
  EXPECT_EQ(TakeReceived(), kRubOut);
  // The buffer decides, not the screen: once it is empty nothing is rubbed out or sent, though
  // "ab" is still displayed.
  buffer.clear();
  RubOut(buffer);
  EXPECT_EQ(ScreenLine(1), "ab");
  EXPECT_EQ(TakeReceived(), "");
}

TEST_F(InputTest, RubOutFollowsTextThatWrappedOntoTheNextLine) {
  line().Type("abc\b\b\r");
  InputLine(std::string(78, '.'), 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "a");
  EXPECT_EQ(ScreenLine(1), std::string(78, '.') + "a");
  EXPECT_EQ(ScreenLine(2), "");
}

class LocalInputTest : public KitTest {
 protected:
  void SetUp() override { StartLocalCaller(); }
};

// With a local caller the remote count is set to 0 and the remote reader leaves its key untouched,
// as with a silent line.
TEST_F(LocalInputTest, OnlyTheConsoleIsRead) {
  keyboard().Type("Local\r", Seconds(3));
  InputLine("Who? ", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "Local");
  EXPECT_EQ(ScreenLine(1), "Who? Local");
  int count = 5;
  RemoteKeyCount(count);
  EXPECT_EQ(count, 0);
  std::string key = "kept";
  ReadRemoteKey(key);
  EXPECT_EQ(key, "kept");
}

}  // namespace
}  // namespace kit
