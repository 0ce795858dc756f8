// Sorting by value, random numbers, time credit, the clock text, reversal,
// the weekday and the exit code, also as the parent process sees it.
#include "kit/extras/utility.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "kit/services/closing.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;
using testing_support::Seconds;

using Texts = std::vector<std::string>;

// The range ends at index n + 1, so n is not a count. With n = 1, indexes 0 to 2 of 1, 2, 3, 9
// become 3, 2, 1 and the 9 at index 3 stays where it was; with n = 2 the range reaches it and it
// moves to the front. Whole lists are compared, so elements outside the range are checked too.
TEST(SortByValue, LargestFirstOverElementsZeroToNPlusOne) {
  struct Case {
    Texts list;
    int n;
    Texts sorted;
  };
  const Case cases[] = {
      {{"5", "10", "9"}, 1, {"10", "9", "5"}},
      {{"1", "2", "3", "9"}, 1, {"3", "2", "1", "9"}},
      {{"1", "2", "3", "9"}, 2, {"9", "3", "2", "1"}},
      // Equal values keep their order; a text without a number is 0.
      {{"2", "a", "0", "2.0"}, 2, {"2", "2.0", "a", "0"}},
      {{" 15", "3x", "-4", "1e2"}, 2, {"1e2", " 15", "3x", "-4"}},
      // n below 1 sorts nothing.
      {{"1", "2", "3"}, 0, {"1", "2", "3"}},
      {{"1", "2", "3"}, -5, {"1", "2", "3"}},
      // A list that does not reach n + 1 is sorted as far as it goes.
      {{"1", "3", "2"}, 5, {"3", "2", "1"}},
      {{"1", "3"}, 1, {"3", "1"}},
      {{"7"}, 3, {"7"}},
      {{}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list) + " n=" + std::to_string(c.n));
    // The sort works in place and the rows are const, so each row sorts a copy.
    Texts list = c.list;
    SortByValue(list, c.n);
    EXPECT_EQ(list, c.sorted);
  }
}

// CloseDoor() is run by the exit code tests below; with the closing sequence off it ends without
// the texts and their pauses.
class UtilityTest : public KitTest {
 protected:
  void SetUp() override {
    StartLocalCaller();
    state().ClosingSequenceOff = 1;
  }
};

// A low without a fraction has no influence: 100 and 3 give 0 to 2 although low is above high, and
// -3 and 4 give 0 to 3.
TEST_F(UtilityTest, RandomNumbersRunFromZeroToHighLessOneWhateverLowIs) {
  const double tick = 1.0 / platform::kTicksPerSecond;
  struct Case {
    double low, high;
  };
  for (const Case c : {Case{5, 10}, Case{0, 6}, Case{-3, 4}, Case{100, 3}}) {
    SCOPED_TRACE(std::to_string(c.low) + " " + std::to_string(c.high));
    std::set<double> seen;
    for (int i = 0; i < 400; ++i) {
      // Draws within one tick are equal, so without this step the set would hold a single value.
      clock().Advance(Seconds(tick));
      const double r = RandomNumber(c.low, c.high);
      EXPECT_EQ(r, std::floor(r));
      EXPECT_GE(r, 0);
      EXPECT_LE(r, c.high - 1);
      seen.insert(r);
    }
    // The checks above leave only the whole numbers 0 to high - 1, so a set of that size holds
    // each of them; for high 6 these are 0 to 5.
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.high)) << "every value comes up";
  }
}

TEST_F(UtilityTest, RandomNumbersWithinOneTickAreTheSame) {
  const double first = RandomNumber(1, 1000);
  EXPECT_EQ(RandomNumber(1, 1000), first);
  clock().Advance(Seconds(1));
  // A fraction of low stays with the result.
  const double r = RandomNumber(0.5, 10);
  // Taking the 0.5 off again must leave a whole number, as in 4.5 - 0.5 = 4.
  EXPECT_EQ(r - 0.5, std::floor(r - 0.5));
}

// Noon is minute 720 and the log-off minute wraps at 1440: 1439 minutes left give 720 + 1439 -
// 1440 = 719. Half a minute on top of 100 reads as 101 left, rounded up, while the log-off minute
// 820.5 is cut to 820.
TEST_F(UtilityTest, AddMinutesMovesTheLogOffMomentWithinADay) {
  // Noon; what is left stays within 0 and a day less a minute, and the
  // credit counts every minute given.
  struct Case {
    double left, minutes, after, logoff;
  };
  const Case cases[] = {
      {100, 10, 110, 830},  {1430, 10, 1439, 719}, {10, -20, 0, 720},
      {0, 3000, 1439, 719}, {5, 0, 5, 725},        {0, -1440, 0, 720},
      {100, 0.5, 101, 820}, {720, 0, 720, 0},      {719, 1, 720, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " + " + std::to_string(c.minutes));
    SetMinutesLeft(c.left);
    // Starting from 7 shows that the credit is added to and not replaced. It takes the minutes
    // before any limit: 3000 more leave 1439 but credit 3007, and -20 brings it to -13.
    state().CreditMinutes = 7;
    AddMinutes(c.minutes);
    EXPECT_EQ(MinutesLeftNow(), c.after);
    EXPECT_EQ(state().LogoffMinute, c.logoff);
    EXPECT_EQ(state().CreditMinutes, 7 + c.minutes);
  }
}

// 12 is taken off hours above 12 only, so 13 becomes 1 and 24 becomes 12, while 0 and 12 stay as
// they are.
TEST(ClockText, TwelveHourClockWithoutLeadingZeros) {
  struct Case {
    int hour, minute;
    int hour_after;
    std::string text;
  };
  const Case cases[] = {
      {0, 5, 0, "0:5"},      {12, 0, 12, "12:0"}, {13, 30, 1, "1:30"}, {14, 5, 2, "2:5"},
      {23, 59, 11, "11:59"}, {24, 0, 12, "12:0"}, {9, 7, 9, "9:7"},    {11, 45, 11, "11:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // ClockText writes the converted hour back into its argument, which therefore has to be a
    // variable; the old text shows that the result replaces it.
    int hour = c.hour;
    std::string text = "old";
    ClockText(hour, c.minute, text);
    EXPECT_EQ(hour, c.hour_after);
    EXPECT_EQ(text, c.text);
  }
}

TEST(ReverseText, BytesInReverseOrder) {
  struct Case {
    std::string text, reversed;
  };
  const Case cases[] = {
      {"abc", "cba"}, {"abcde", "edcba"}, {"x", "x"}, {"", ""}, {"\x01\xFF", "\xFF\x01"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    ReverseText(text);
    EXPECT_EQ(text, c.reversed);
  }
}

TEST_F(UtilityTest, TodayDayOfWeekFromSundayOneToSaturdaySeven) {
  EXPECT_EQ(TodayDayOfWeek(), 2);  // Monday 2024-01-15
  // Five days of 86400 seconds lead from Monday, 2, to Saturday, 7; one more day wraps round to
  // Sunday, 1.
  clock().Advance(Seconds(5 * 86400));
  EXPECT_EQ(TodayDayOfWeek(), 7);
  clock().Advance(Seconds(86400));
  EXPECT_EQ(TodayDayOfWeek(), 1);
}

// The code DOS ends the program with, as main() gets it.
int EndCode() {
  // CloseDoor() ends the program by throwing ProgramEnd, which carries the exit code up to here.
  try {
    CloseDoor();
  } catch (const platform::ProgramEnd& end) {
    return end.code;
  }
  // Reached only if CloseDoor() returns; -1 is outside 0 to 255, so it matches no expected code.
  return -1;
}

// A refused code leaves the last accepted one in force: 7 and then 256 ends with 7, while 256
// alone ends with 0.
TEST_F(UtilityTest, SetErrorLevelTakesOnlyCodesFrom0To255) {
  struct Case {
    std::vector<int> codes;
    int exit_code;
  };
  const Case cases[] = {
      {{7}, 7},  {{255}, 255},  {{0}, 0},     {{3, 7}, 7}, {{256}, 0},
      {{-1}, 0}, {{7, 256}, 7}, {{7, -1}, 7}, {{}, 0},     {{65535}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    // Each row gets its own machine, so no code or interrupt vector is carried over from the row
    // before.
    testing_support::ScopedTestMachine fresh;
    // The DOS interrupt vector has to be noted before the first SetErrorLevel, as the comparisons
    // below need the unhooked value.
    const platform::FarPtr dos = platform::TheMachine().GetVector(0x21);
    for (const int code : c.codes)
      SetErrorLevel(code);
    // An accepted 0 hooks the vector as well, though its exit code equals that of a row where
    // nothing was accepted; the first code tells the two apart.
    const bool set = c.exit_code != 0 || (!c.codes.empty() && c.codes[0] == 0);
    EXPECT_EQ(platform::TheMachine().GetVector(0x21) != dos, set) << "hooked only when set";
    EXPECT_EQ(EndCode(), c.exit_code);
    EXPECT_EQ(platform::TheMachine().GetVector(0x21), dos) << "given back at the end";
  }
}

TEST_F(UtilityTest, TheParentProcessSeesTheExitCode) {
  struct Case {
    std::vector<int> codes;
    int status;
  };
  // The -1 row shows that a code is refused and not merely cut to eight bits, since cutting would
  // give 255.
  const Case cases[] = {{{7}, 7}, {{255}, 255}, {{3, 7}, 7}, {{256}, 0}, {{-1}, 0}, {{9, -1}, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The door's last steps, and main()'s return of the code.
      for (const int code : c.codes)
        SetErrorLevel(code);
      // The child is a copy of the test process. _exit ends it here, so it neither goes on with
      // the remaining rows nor flushes output buffers inherited from the parent.
      _exit(EndCode());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a child that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

}  // namespace
}  // namespace kit
