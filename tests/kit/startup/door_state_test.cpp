/*
 * Exercises the state a door run keeps on its machine and the helpers that fill it or calculate
 * from it. The time tests set an allowance, have ComputeLogoffMinute() fix the moment of logoff,
 * and compare it with what MinutesLeftNow() and SecondsLeftNow() work out from the test clock,
 * which starts at noon. The others cover the constant texts, the sysop rule, first names and the
 * tests for the kind of BBS.
 */
#include "kit/startup/door_state.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace kit {
namespace {

class DoorStateTest : public testing_support::MachineTest {
 protected:
  // Looks the state up on each call instead of keeping a reference, so that s() follows whichever
  // test machine is current.
  DoorState& s() { return TheDoorState(); }
};

TEST_F(DoorStateTest, EachMachineIsAFreshRun) {
  s().BbsKind = "DOORSYS";
  s().Caller.City = "Anytown";
  s().Caller.SecurityLevel = 65535;
  {
    // This machine is the current one until the block closes; after that s() finds the outer
    // machine's state again.
    const testing_support::ScopedTestMachine next_run;
    EXPECT_EQ(s().BbsKind, "");
    EXPECT_EQ(s().Caller.SecurityLevel, 0);
    s().BbsKind = "RBBS";
  }
  // The first run's state is its machine's, untouched by the second.
  EXPECT_EQ(s().BbsKind, "DOORSYS");
  EXPECT_EQ(s().Caller.SecurityLevel, 65535);
}

TEST_F(DoorStateTest, StartsAllZeroWithFixedTextsOfZeroBytes) {
  EXPECT_EQ(s().BbsKind, "");
  EXPECT_EQ(s().BaudRate, 0);
  EXPECT_EQ(s().Caller.SecurityLevel, 0);
  // Comparing with a string of NULs checks the length too: a fixed text starts at its full width,
  // while BbsKind starts empty.
  EXPECT_EQ(s().Caller.City.View(), std::string(24, '\0'));
  EXPECT_EQ(s().Caller.LastMessageRead[39].View(), std::string(4, '\0'));
  EXPECT_EQ(s().UserName.View(), std::string(25, '\0'));
  EXPECT_EQ(s().ColourTable[7], "");
}

TEST_F(DoorStateTest, PresentationConstants) {
  SetPresentationConstants();
  // The index is the PC colour number, where blue is 1 and red is 4; ANSI counts them the other
  // way round, so entry 1 is 34 and entry 4 is 31. Entries 8 to 15 repeat the eight hues with the
  // bold attribute.
  const char* expected[16] = {"[0;30m",   "[0;34m",   "[0;32m",   "[0;36m",
                              "[0;31m",   "[0;35m",   "[0;33m",   "[0;37m",
                              "[0;1;30m", "[0;1;34m", "[0;1;32m", "[0;1;36m",
                              "[0;1;31m", "[0;1;35m", "[0;1;33m", "[0;1;37m"};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(s().ColourTable[i], "\x1b" + std::string(expected[i]));
  EXPECT_EQ(s().ColourTable[LightRed], "\x1b[0;1;31m");
  EXPECT_EQ(s().ColourTable[Brown], "\x1b[0;33m");
  EXPECT_EQ(s().SeqBlink, "\x1b[5m");
  EXPECT_EQ(s().SeqReset, "\x1b[0m");
  EXPECT_EQ(s().SeqUnderline, "\x1b[4m");
  EXPECT_EQ(s().SeqReverse, "\x1b[7m");
  // Asserted, not just expected, because the loop below would index past the end of a shorter
  // string.
  ASSERT_EQ(s().AllBytes.size(), 256u);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(static_cast<uint8_t>(s().AllBytes[b]), b);
  EXPECT_EQ(s().Yes, 1);
  EXPECT_EQ(s().No, 0);
  EXPECT_EQ(s().SingleKey, -1);
  EXPECT_EQ(s().FileNotFoundText, "File not found - Please report to sysop!");
  EXPECT_EQ(s().SysopAwayText, "Sorry, the sysop isn't around right now!");
  // Set twice, still the same 256 bytes.
  SetPresentationConstants();
  EXPECT_EQ(s().AllBytes.size(), 256u);
}

TEST_F(DoorStateTest, TheLogoffMomentRunsPastMidnightAndStaysPast) {
  clock().AdvanceToTimeOfDay(23, 50, 30);
  s().MinutesAllowed = 30;
  ComputeLogoffMinute();
  // 23:50 is minute 1430 of the day; 1430 + 30 = 1460, less the 1440 of a whole day, leaves 20.
  EXPECT_EQ(s().LogoffMinute, 20);
  EXPECT_EQ(s().MinutesLeft, 30);
  EXPECT_EQ(s().EntryTime, "23:50");

  // Up at 00:20:30, thirty minutes on; a part of a minute counts as one.
  const struct {
    // The rows run forward in time on one clock. At 23:50:59 there are 29 minutes 31 seconds to
    // go, which is 1771 seconds and counts as 30 minutes.
    int hour, minute, second;
    double left;
    double seconds;
  } cases[] = {
      {23, 50, 59, 30, 1771}, {23, 59, 59, 21, 1231}, {0, 0, 0, 21, 1230}, {0, 10, 59, 10, 571},
      {0, 19, 59, 1, 31},     {0, 20, 29, 1, 1},      {0, 20, 30, 0, 0},   {0, 21, 59, 0, 0},
      {12, 0, 0, 0, 0},       {23, 50, 0, 0, 0},  // a day on is not a day given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":" << c.second);
    clock().AdvanceToTimeOfDay(c.hour, c.minute, c.second);
    EXPECT_EQ(MinutesLeftNow(), c.left);
    EXPECT_EQ(SecondsLeftNow(), c.seconds);
  }
  // Asking changes nothing.
  EXPECT_EQ(s().MinutesLeft, 30);
}

TEST_F(DoorStateTest, SecondsTheDropFileGaveAreKept) {
  // The seconds hold when they fall within the minutes given: 2730 is 45 whole minutes and a half,
  // so it stays, while 2500 is only 41 and gives way to 45 * 60 = 2700.
  const struct {
    double minutes, seconds;
    double left;  // seconds
  } cases[] = {
      {45, 2730, 2730},                 // both, and they agree
      {45, 2700, 2700}, {45, 0, 2700},  // no seconds: the minutes
      {45, 2500, 2700},                 // seconds of another minute: the minutes hold
      {0, 59, 59},                      // less than a minute
      {-1, -30, 0},                     // overdrawn
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    s().MinutesAllowed = c.minutes;
    s().SecondsAllowed = c.seconds;
    ComputeLogoffMinute();
    // The clock has not moved since the logoff moment was set, so this is the full allowance.
    EXPECT_EQ(SecondsLeftNow(), c.left);
  }
}

TEST_F(DoorStateTest, LogoffMinuteOfAWholeDayOrMoreAndOfOverdrawnTime) {
  // Noon is minute 720, so 1439 minutes end at 2159 - 1440 = 719. Without the cap at 1439, a whole
  // day would end at minute 720 again, the same as no time at all.
  const struct {
    double allowed;
    double logoff;
    double left;
  } cases[] = {
      {0, 720, 0},        // noon, nothing left
      {719, 1439, 719},   // up to the last minute of the day
      {720, 0, 720},      // exactly midnight
      {1439, 719, 1439},  // a day less a minute
      {1440, 719, 1439},  // a whole day or more counts as that
      {9999, 719, 1439},  // the "unlimited" time of a sysop
      {-10, 720, 0},      // overdrawn time leaves none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed);
    s().MinutesAllowed = c.allowed;
    ComputeLogoffMinute();
    EXPECT_EQ(s().LogoffMinute, c.logoff);
    EXPECT_EQ(s().MinutesLeft, c.left);
    // The cap applies to MinutesLeft alone; the allowance stays as given, 9999 included.
    EXPECT_EQ(s().MinutesAllowed, c.allowed);
  }
}

TEST_F(DoorStateTest, CallerIsSysopByFirstNameOrFullName) {
  // Either the first name is exactly "Sysop" or the full name equals SysopName; case and a
  // trailing blank both matter.
  const struct {
    const char* name;
    int is_sysop;
  } cases[] = {
      {"Sysop Jones", 1},
      {"Sysop", 1},
      {"SYSOP JONES", 0},
      {"sysop", 0},
      {"Joe Smith", 1},
      {"JOE SMITH", 0},
      {"Joe Smith ", 0},
      {"Sysoperator", 0},
      {"", 0},
      {"Mary Sysop Jones", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the flag a sysop row left at 1, which the rule would not take back. It wipes
    // SysopName as well, so the names are set after it.
    TheDoorState() = DoorState{};
    s().SysopName = "Joe Smith";
    s().CallerName = c.name;
    s().CallerFirstName = FirstName(c.name);
    DecideCallerIsSysop();
    EXPECT_EQ(s().CallerIsSysop, c.is_sysop);
  }
  // The rule only ever sets the flag.
  s().CallerName = "Somebody Else";
  s().CallerFirstName = "Somebody";
  s().CallerIsSysop = 1;
  DecideCallerIsSysop();
  EXPECT_EQ(s().CallerIsSysop, 1);
}

TEST_F(DoorStateTest, FirstNameEndsAtTheFirstBlank) {
  // The cut comes at the first blank wherever it stands, so a leading blank leaves an empty first
  // name, while a hyphen does not end one.
  const struct {
    const char* name;
    const char* first;
  } cases[] = {
      {"Joe Smith", "Joe"}, {"Sysop", "Sysop"}, {"Joe  Smith", "Joe"},
      {" Joe", ""},         {"", ""},           {"Ann-Marie O Brien", "Ann-Marie"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FirstName(c.name), c.first) << c.name;
}

TEST_F(DoorStateTest, BbsKindTests) {
  // The first five characters decide, in capitals: PCB145 passes as PCB14 does, and PCB1 is too
  // short for either test.
  const struct {
    const char* kind;
    bool pcb14, pcb12;
  } cases[] = {
      {"PCB14", true, false},    {"PCB145", true, false}, {"PCB121", false, true},
      {"PCB122", false, true},   {"PCB12", false, true},  {"PCB1", false, false},
      {"DOORSYS", false, false}, {"pcb14", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPcboard14(c.kind), c.pcb14) << c.kind;
    EXPECT_EQ(IsPcboard12(c.kind), c.pcb12) << c.kind;
  }
}

}  // namespace
}  // namespace kit
