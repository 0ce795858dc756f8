// The sysop chat inside the input: starting with F10 and in mode 5, each
// side's colours, the wrap at column 80, Enter and Backspace, the end with
// Esc, the interrupted prompt restored, and the chat's time credit.
#include "kit/services/chat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/services/input.h"
#include "kit/startup/door_state.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"

namespace kit {
namespace {

using testing_support::kF10;
using testing_support::KitTest;
using testing_support::Seconds;

const std::string kEsc = "\x1b";
// Code 0 resets, 1 is bold and 32 is green, which the console shows as attribute 0x0A; 36 in the
// caller's colour gives cyan, 0x0B.
const std::string kSysopColour = kEsc + "[0;1;32m";
const std::string kCallerColour = kEsc + "[0;1;36m";
// These are 37 characters with the blank at the end, so what is typed first in a chat stands in
// column 38.
const std::string kGreeting = "Hello, John Doe. This is Pat Keeper. ";

class ChatTest : public KitTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
  }
  // The console line holding `text`, or 0.
  int LineWith(const std::string& text) {
    // The search runs from the top, so of several matching lines the uppermost is returned.
    for (int line = 1; line <= 23; ++line) {
      if (ScreenLine(line).find(text) != std::string::npos) return line;
    }
    return 0;
  }
};

// In mode 5 the prompt is not printed and nothing typed becomes the answer, so InputText keeps the
// value it had before the call.
TEST_F(ChatTest, ModeFiveChatsAtOnceAndReturnsAtItsEnd) {
  state().InputText = "before";
  keyboard().Press("\x1b", Seconds(30));
  InputLine("not shown", 5, 0, Yellow);
  EXPECT_EQ(state().InputText, "before");
  EXPECT_EQ(Received(), "\r\n\r\n\r\n" + kSysopColour + "Sysop started chat at 12:00\r\n\r\n" +
                            kEsc + "[0;1;37m" + kGreeting + "\r\n\r\n\r\n" + kSysopColour +
                            "Sysop ended chat at 12:00:30\r\n\r\n\r\n");
  EXPECT_EQ(ScreenLine(4), "Sysop started chat at 12:00");
  EXPECT_EQ(Attr(4, 1), 0x0A);
  // ScreenLine gives no trailing blanks, so the one at the end of the greeting is taken off before
  // comparing.
  EXPECT_EQ(ScreenLine(6), kGreeting.substr(0, kGreeting.size() - 1));
  EXPECT_EQ(Attr(6, 1), 0x0F);
  EXPECT_EQ(ScreenLine(9), "Sysop ended chat at 12:00:30");
  EXPECT_EQ(Attr(9, 1), 0x0A);
  EXPECT_EQ(platform::ConsoleRow(), 12);
  EXPECT_EQ(LineWith("not shown"), 0);
}

TEST_F(ChatTest, EachSideTypesInItsOwnColour) {
  keyboard().Type("Hi", Seconds(1));
  // What comes over the line is the caller's typing; the keyboard belongs to the sysop.
  line().TypeAt(Seconds(2), "yo");
  keyboard().Press("\x1b", Seconds(3));
  InputLine("", 5, 0, Yellow);
  const std::string received = Received();
  // A colour's sequence only where the typist changes.
  const std::string chat = kSysopColour + "Hi" + kCallerColour + "yo";
  EXPECT_NE(received.find(kGreeting + chat + "\r\n"), std::string::npos) << received;
  EXPECT_EQ(ScreenLine(6), kGreeting + "Hiyo");
  const int column = static_cast<int>(kGreeting.size()) + 1;
  EXPECT_EQ(Attr(6, column), 0x0A);
  EXPECT_EQ(Attr(6, column + 1), 0x0A);
  EXPECT_EQ(Attr(6, column + 2), 0x0B);
  EXPECT_EQ(Attr(6, column + 3), 0x0B);
  // The bytes sent to the caller must give the same colours on the caller's screen as on the
  // console.
  auto view = CallerView();
  EXPECT_EQ(view->Colour(6, column), LightGreen);
  EXPECT_EQ(view->Colour(6, column + 2), LightCyan);
}

TEST_F(ChatTest, ALineReachingColumnEightyWraps) {
  // The greeting fills 37 columns; 42 more reach column 80.
  keyboard().Type(std::string(42, 'x') + "abc", Seconds(1));
  // Three of the four backspaces remove abc. The fourth finds the wrapped line empty and does not
  // go back to the x above.
  keyboard().Type("\b\b\b\b", Seconds(2));  // the last only on an empty line
  keyboard().Press("\x1b", Seconds(3));
  InputLine("", 5, 0, Yellow);
  EXPECT_EQ(ScreenLine(6), kGreeting + std::string(42, 'x'));
  EXPECT_EQ(ScreenLine(7), "");
  const std::string received = Received();
  // The line end goes out right after the last x, before the next letter.
  EXPECT_NE(received.find("x\r\na"), std::string::npos) << received;
}

TEST_F(ChatTest, EnterStartsANewLineAndBackspaceStopsAtItsStart) {
  // On the second line c is removed and the other backspace has nothing left to take, so the
  // sysop's d lands in the first column there.
  line().TypeAt(Seconds(1), "ab\rc\b\b");
  keyboard().Type("d\r\b", Seconds(2));
  keyboard().Press("\x1b", Seconds(3));
  InputLine("", 5, 0, Yellow);
  EXPECT_EQ(ScreenLine(6), kGreeting + "ab");
  EXPECT_EQ(ScreenLine(7), "d");
  EXPECT_EQ(ScreenLine(8), "");
  // Three seconds of chat do not make a whole minute.
  EXPECT_EQ(state().CreditMinutes, 0);
}

// Only the sysop's Esc ends the chat. The caller's is shown as character 0x1B in column 38, and
// the chat goes on until second 2.
TEST_F(ChatTest, EscapeFromTheCallerIsJustACharacter) {
  line().TypeAt(Seconds(1), "\x1b");
  keyboard().Press("\x1b", Seconds(2));
  InputLine("", 5, 0, Yellow);
  EXPECT_EQ(testing_support::CharAt(screen(), 6, static_cast<int>(kGreeting.size()) + 1), 0x1B);
  EXPECT_EQ(Now(), Seconds(2));
}

TEST_F(ChatTest, FTenInterruptsAPromptWhichComesBackWithTheTypedText) {
  line().TypeAt(Seconds(1), "Ye");
  keyboard().Press(kF10, Seconds(2));
  keyboard().Type("hi", Seconds(3));
  keyboard().Press("\x1b", Seconds(70));
  line().TypeAt(Seconds(71), "s\r");
  InputLine("Do you wish to page? ", 0, 0, Yellow);
  EXPECT_EQ(state().InputText, "Yes");
  // From second 2 to second 70 are 68 seconds, which is one whole minute.
  EXPECT_EQ(state().CreditMinutes, 1);

  EXPECT_EQ(ScreenLine(1), "Do you wish to page? Ye");
  const int end_line = LineWith("Sysop ended chat at 12:01:10");
  ASSERT_GT(end_line, 0);
  // Three line ends follow the closing text, so the prompt returns three lines below it.
  const int again = end_line + 3;
  EXPECT_EQ(ScreenLine(again), "Do you wish to page? Yes");
  // 21 columns of prompt in yellow, 3 typed letters in light cyan and 56 untouched columns make up
  // the 80.
  EXPECT_EQ(testing_support::AttrRuns(screen(), again), "0Ex21 0Bx3 07x56");

  const std::string received = Received();
  // Prompt and typed letters are sent again after the chat, each in its colour. The s typed later
  // needs no new colour sequence.
  const std::string restored =
      kEsc + "[0;1;33mDo you wish to page? " + kCallerColour + "Ye" + "s\r\n";
  EXPECT_EQ(received.substr(received.size() - restored.size()), restored);
}

TEST_F(ChatTest, FTenInsideAChatStartsNoSecondChat) {
  keyboard().Press(kF10, Seconds(1));
  keyboard().Press(kF10, Seconds(2));
  keyboard().Press("\x1b", Seconds(3));
  keyboard().Press(kF10, Seconds(4));  // a chat again after the first ended
  keyboard().Press("\x1b", Seconds(5));
  line().TypeAt(Seconds(6), "\r");
  InputLine("? ", 0, 0, Yellow);
  const std::string received = Received();
  size_t starts = 0;
  for (size_t at = received.find("Sysop started chat"); at != std::string::npos;
       at = received.find("Sysop started chat", at + 1))
    ++starts;
  // F10 at second 2 falls inside the first chat and is ignored; the one at second 4 comes after
  // its end and opens the second.
  EXPECT_EQ(starts, 2u);
}

TEST_F(ChatTest, TheLengthLimitIsLiftedDuringTheChatAndComesBack) {
  keyboard().Press(kF10, Seconds(1));
  keyboard().Type("long chat line", Seconds(2));
  keyboard().Press("\x1b", Seconds(3));
  line().TypeAt(Seconds(4), "abcd\r");
  // The 2 is the length limit: of abcd only ab is kept, while the 14 characters typed in the chat
  // all appear.
  InputLine("", 0, 2, Yellow);
  EXPECT_EQ(ScreenLine(LineWith(kGreeting.substr(0, 10))), kGreeting + "long chat line");
  EXPECT_EQ(state().InputText, "ab");
}

TEST_F(ChatTest, TheCallersClockStopsWhileTheSysopChats) {
  // One minute left when the sysop answers; the chat lasts five, with no
  // warning and no time-up in it, and is credited in full.
  SetMinutesLeft(1);
  keyboard().Type("hi", Seconds(100));
  keyboard().Press("\x1b", Seconds(300));
  InputLine("", 5, 0, Yellow);
  EXPECT_EQ(Now(), Seconds(300));
  EXPECT_EQ(state().CreditMinutes, 5);
  EXPECT_EQ(Received().find("time is up"), std::string::npos);
  EXPECT_EQ(Received().find("remaining"), std::string::npos);
  EXPECT_EQ(MinutesLeftNow(), 1) << "the minute left before the chat is still there";
  EXPECT_EQ(SecondsLeftNow(), 60);

  // After the chat the clock runs again: the warning, then the time-up.
  TakeReceived();
  // No Enter follows, so the prompt is still waiting when the minute runs out, 60 seconds after
  // the chat's end at 300.
  line().TypeAt(Seconds(301), "x");
  EXPECT_EQ(ExpectClosed([] { InputLine("? ", 0, 0, Yellow); }), 0);
  EXPECT_EQ(Now(), Seconds(360));
  const std::string after = Received();
  EXPECT_LT(after.find("You have 1 minute remaining."), after.find("Sorry, but your time is up!"));
  // Needed beside the comparison above, which would also hold if this text were missing, as npos
  // is larger than any position.
  EXPECT_NE(after.find("Sorry, but your time is up!"), std::string::npos);
}

TEST_F(ChatTest, AChatWhenTheTimeIsAlmostUpIsNotCutShort) {
  SetMinutesLeft(2);
  // A key at 290 keeps both gaps, 290 and 190 seconds, under the 300 seconds without a key that
  // would close the door.
  keyboard().Type("still here", Seconds(290));
  keyboard().Press("\x1b", Seconds(480));
  InputLine("", 5, 0, Yellow);
  EXPECT_EQ(Now(), Seconds(480));
  EXPECT_EQ(state().CreditMinutes, 8);
  EXPECT_EQ(MinutesLeftNow(), 2);
}

TEST_F(ChatTest, KeyboardLimitAppliesInTheChat) {
  line().TypeAt(Seconds(100), "a");
  EXPECT_EQ(ExpectClosed([] { InputLine("", 5, 0, Yellow); }), 0);
  // The last key came at second 100, and 300 seconds without another one close the door. The chat
  // lasted 400 seconds, which are 6 whole minutes.
  EXPECT_EQ(Now(), Seconds(400));
  EXPECT_EQ(state().CreditMinutes, 6) << "a chat ended by the close is still credited";
}

TEST_F(ChatTest, CreditOfWholeMinutes) {
  const struct {
    double seconds;
    double credit;
  } cases[] = {{0, 0}, {59, 0}, {60, 1}, {61, 1}, {119, 1}, {150, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    // A new start gives each row a credit of 0 and a full 60 minutes; without it the credits would
    // add up.
    StartRemoteCaller();
    const double left = SecondsLeftNow();
    // The clock runs on from row to row, so the end of the chat is set relative to the present
    // moment.
    keyboard().Press("\x1b", Now() + Seconds(c.seconds));
    InputLine("", 5, 0, Yellow);
    EXPECT_EQ(state().CreditMinutes, c.credit);
    // The whole chat, seconds too, is given back: nothing of it was used.
    EXPECT_EQ(SecondsLeftNow(), left);
    EXPECT_EQ(state().LogoffMinute, MinuteOfDay() + 60);
  }
}

// The clock starts half a minute before midnight, so a short chat already crosses into the next
// day.
class MidnightChatTest : public KitTest {
 protected:
  MidnightChatTest() : KitTest(23, 59, 30) {}
  void SetUp() override { StartRemoteCaller(); }
};

TEST_F(MidnightChatTest, CreditAcrossMidnight) {
  // 23:59:30 to 00:01:00: 90 seconds, one minute; the log-off moment moves
  // on by all of them, from 00:59:30 to 01:01:00.
  EXPECT_EQ(state().LogoffMinute, 59);
  keyboard().Press("\x1b", Seconds(90));
  InputLine("", 5, 0, Yellow);
  EXPECT_EQ(state().CreditMinutes, 1);
  EXPECT_EQ(state().LogoffMinute, 61);
  EXPECT_EQ(MinutesLeftNow(), 60);
}

TEST_F(ChatTest, AClockThatRunsIsNotCredited) {
  clock().Advance(Seconds(120));
  CreditChatTime();
  // Without StopCallerClock() before it, the call finds no stopped time to give back.
  EXPECT_EQ(state().CreditMinutes, 0);
  StopCallerClock();
  clock().Advance(Seconds(120));
  StopCallerClock();  // stopping again keeps the first moment
  clock().Advance(Seconds(60));
  CreditChatTime();
  // 120 and 60 seconds since the first stop make 3 minutes. The 2 minutes before it were used up,
  // which leaves 58 of 60.
  EXPECT_EQ(state().CreditMinutes, 3);
  EXPECT_EQ(MinutesLeftNow(), 58);
}

}  // namespace
}  // namespace kit
