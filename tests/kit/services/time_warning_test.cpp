// Time-limit warnings at 5, 3 and 1 minutes, each once in a row, and the
// end when the time is up, from the print and from the input's passes.
#include "kit/services/time_warning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;
using testing_support::Seconds;

const std::string kEsc = "\x1b";
const std::string kRed = kEsc + "[0;1;31m";

// A warning as the caller gets it: the red sequence unless the terminal
// is in red already.
std::string Warning(const std::string& text, bool red_already = false) {
  return "\r\n" + (red_already ? "" : kRed) + text + "\x07\r\n";
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class TimeWarningTest : public KitTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
  }
};

TEST_F(TimeWarningTest, WarningsFollowTheMinutesLeft) {
  const struct {
    const char* name;
    std::vector<double> minutes;
    std::vector<int> warnings;
  } cases[] = {
      {"6 5 5 4", {6, 5, 5, 4}, {5}},
      {"6 4 3 (5 skipped)", {6, 4, 3}, {3}},
      {"5 3 1", {5, 3, 1}, {5, 3, 1}},
      {"5, credit to 12, 5 again, 3", {5, 12, 5, 3}, {5, 3}},
      {"3 5 3: each warning once in a row", {3, 5, 3}, {3, 5, 3}},
      {"none above 5", {100, 30, 6, 2}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRemoteCaller();
    std::string expected;
    for (const int minutes : c.warnings)
      expected +=
          Warning(minutes == 1 ? "You have 1 minute remaining."
                               : "You have " + std::to_string(minutes) + " minutes remaining.",
                  !expected.empty());
    for (const double minutes : c.minutes)
      TimeWarning(minutes);
    EXPECT_EQ(Received(), expected);
    EXPECT_EQ(state().LastWarning, c.warnings.empty() ? 0 : c.warnings.back());
  }
}

TEST_F(TimeWarningTest, TheConsoleShowsTheTextBeforeTheWarningTheCallerAfter) {
  SetMinutesLeft(5);
  PrintColour("Hi", No, Yes, Yellow);
  EXPECT_EQ(Received(), kEsc + "[0;1;33m" + Warning("You have 5 minutes remaining.") + "Hi\r\n");
  EXPECT_EQ(ScreenLine(1), "Hi");
  EXPECT_EQ(ScreenLine(2), "You have 5 minutes remaining.");
  EXPECT_EQ(Attr(2, 1), 0x0C);
  EXPECT_EQ(state().MinutesLeft, 5);
  EXPECT_EQ(state().TimeCheckArmed, "Y");
}

TEST_F(TimeWarningTest, TheCheckSkippedOnceIsArmedAgain) {
  SetMinutesLeft(5);
  state().TimeCheckArmed = "N";
  PrintColour("a", No, No, -5);
  EXPECT_EQ(state().TimeCheckArmed, "Y");
  EXPECT_EQ(Received(), "a");
  PrintColour("b", No, No, -5);
  EXPECT_EQ(state().LastWarning, 5);
}

TEST_F(TimeWarningTest, TimeUpEndsTheDoorOnce) {
  for (const double minutes : {0.0, -3.0}) {
    SCOPED_TRACE(minutes);
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
    EXPECT_EQ(ExpectClosed([minutes] { TimeWarning(minutes); }), 0);
    EXPECT_EQ(Received(), "\r\n" + Warning("Sorry, but your time is up!"));
  }
}

TEST_F(TimeWarningTest, ACallerWithoutTimeIsToldAtTheFirstPrint) {
  SetMinutesLeft(0);
  EXPECT_EQ(ExpectClosed([] { PrintColour("Welcome", No, Yes, Yellow); }), 0);
  EXPECT_EQ(Received(), kEsc + "[0;1;33m\r\n" + Warning("Sorry, but your time is up!"));
  EXPECT_EQ(ScreenLine(1), "Welcome");
  EXPECT_EQ(ScreenLine(3), "Sorry, but your time is up!");
}

TEST_F(TimeWarningTest, TheInputWarnsAsTimeRunsOutAndEndsOnTime) {
  // Six minutes left at 12:00:00; the caller keeps the keyboard alive.
  SetMinutesLeft(6);
  line().RecordSendTimes(&machine());
  for (const int at : {100, 200, 300})
    line().TypeAt(Seconds(at), "a");
  EXPECT_EQ(ExpectClosed([] { InputLine("? ", 0, 0, Yellow); }), 0);
  EXPECT_EQ(Now(), Seconds(360));
  const std::string& sent = line().sent();
  const auto times = line().send_times();
  const struct {
    const char* text;
    int at;
  } cases[] = {
      {"You have 5 minutes remaining.", 60},
      {"You have 3 minutes remaining.", 180},
      {"You have 1 minute remaining.", 300},
      {"Sorry, but your time is up!", 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Occurrences(sent, c.text), 1);
    EXPECT_EQ(times.at(sent.find(c.text)), Seconds(c.at));
  }
  // After each warning the typing colour comes back, so the answer's keys
  // do not echo in the warning's red; the next warning turns red again.
  const std::string typing = kEsc + "[0;1;36m";
  EXPECT_NE(sent.find(Warning("You have 5 minutes remaining.") + typing + "a"), std::string::npos)
      << sent;
  EXPECT_NE(sent.find("a" + Warning("You have 3 minutes remaining.")), std::string::npos) << sent;
}

TEST_F(TimeWarningTest, TheTimeRunsOutWhileOutputWaitsForACallerWhoDoesNotRead) {
  // Two minutes left, and the caller reads nothing until 600 s: the time
  // is up at 120 s all the same, and a minute later the door stops waiting
  // for the line and closes.
  SetMinutesLeft(2);
  line().SetCanSend(false);
  At(Seconds(600), [this] { line().SetCanSend(true); });
  EXPECT_EQ(ExpectClosed([] { PrintColour("Welcome", No, Yes, Yellow); }), 0);
  EXPECT_GE(Now(), Seconds(180));
  EXPECT_LT(Now(), Seconds(182));
  EXPECT_EQ(ScreenLine(3), "Sorry, but your time is up!");
}

TEST_F(TimeWarningTest, OutputThatDrainsSlowlyIsNotCutShortBeforeTheTime) {
  // A stalled line well within the time: the print waits for it.
  SetMinutesLeft(10);
  line().SetCanSend(false);
  At(Seconds(300), [this] { line().SetCanSend(true); });
  PrintColour("Welcome", No, Yes, Yellow);
  EXPECT_GE(Now(), Seconds(300));
  EXPECT_NE(Received().find("Welcome"), std::string::npos);
}

}  // namespace
}  // namespace kit
