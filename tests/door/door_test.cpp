// One run of BELLHOP from its command line to its end, in process: the
// kit's start-up reads a PCBoard 14 (or other) installation in the test's
// directory, the caller types on a scripted line, the sysop on the scripted
// keyboard, and the virtual clock moves only while the door waits.
#include "door/door.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/door/door_fixture.h"

namespace door {
namespace {

using door_testing::DoorEnd;
using door_testing::DoorLines;
using door_testing::DosLines;
using door_testing::Pcboard14;
using testing_support::kF10;
using testing_support::kF8;
using testing_support::Seconds;

// Test clock's date and minute at noon. The blank that ends it and the one that starts " John
// Quincy Doe" together give the two blanks between stamp and name.
constexpr const char* kStamp = "01-15-24 (12:00) ";
// Entries between "Entered" and "Exited" carry no stamp; they are indented by 15 blanks instead.
const std::string kDetail(15, ' ');

// The entries of BELLHOP.LOG, by what they say.
std::string Entered() {
  // The drop file holds the name in capitals, JOHN QUINCY DOE; the log is expected to show it in
  // mixed case.
  return std::string(kStamp) + " John Quincy Doe Entered Bellhop Door";
}
// The default stamp suits runs that end before 12:01. A longer run passes its own, such as
// "01-15-24 (12:02) " after 131 seconds.
std::string Exited(const std::string& stamp = kStamp) {
  return stamp + " John Quincy Doe Exited Bellhop Door";
}
// Starts the log of a run and precedes "Entered", so it is already there when a run fails before
// the caller is logged in.
std::string Separator() {
  return std::string(62, '*');
}

// Sets up a PCBoard 14 caller, scripts the usual answers and reads back what a run left behind.
// Install comes first, since it attaches the line that caller() returns; then the keys are
// scheduled, then Run plays them on the virtual clock.
class DoorRunTest : public door_testing::DoorTest {
 protected:
  explicit DoorRunTest(int hour = 12, int minute = 0, int second = 0)
      : DoorTest(hour, minute, second) {}
  // A remote PCBoard 14 caller at level 20, paging open all day unless the
  // test says otherwise.
  void Install(const DoorLines& lines = DoorLines::AllHours('Y'), const Pcboard14& sys = {}) {
    InstallPcboard14(sys, lines);
    // Attaches a new line on each call, so in a table test caller() and CallerBytes() refer to the
    // latest case.
    AttachCaller();
  }
  // The caller answers the two questions, a second apart.
  void Answer(const std::string& page, const std::string& reason = "printer on fire") {
    // The times are absolute on the test's clock, so this helper suits the first run of a test.
    // Tests that loop add their offsets to Now(), because the clock has moved on by the second
    // case.
    caller().TypeAt(Seconds(1), page + "\r");
    caller().TypeAt(Seconds(2), reason + "\r");
  }
  // Expects exit code 0 for every ending tested here, fatal errors included; those are told apart
  // by the error report and stderr, which is why the DoorEnd is returned.
  DoorEnd Run(const std::string& keywords = "") {
    const DoorEnd end = RunTheDoor(keywords);
    EXPECT_EQ(end.exit_code, 0) << end.stderr_text;
    return end;
  }
  // The dots of the ringing line the caller saw.
  int Dots() {
    // Counts from the prompt to the next line end. The line shows one dot of its own before the
    // first ring, so the result is rings + 1: 2 after an abort in the first ring, 31 when rung
    // out.
    const std::string bytes = CallerBytes();
    const size_t start = bytes.find("(Press SPACE to abort) ");
    // No prompt means the door did not ring.
    if (start == std::string::npos) return 0;
    const size_t end = bytes.find("\r\n", start);
    int dots = 0;
    // If the run stopped before a line end, `end` is npos, and the test against size() is what
    // stops the loop.
    for (size_t i = start; i < end && i < bytes.size(); ++i)
      dots += bytes[i] == '.';
    return dots;
  }
  // Reads the 16-bit credit at offset 78 of the rewritten PCBOARD.SYS, low byte first: bytes 02 00
  // give 2. The casts to uint8_t keep a byte of 80 hex or more from being sign-extended into the
  // other half.
  int16_t CreditField() {
    const std::string sys = DropFile();
    return static_cast<int16_t>(static_cast<uint8_t>(sys[78]) |
                                (static_cast<uint8_t>(sys[79]) << 8));
  }
};

TEST_F(DoorRunTest, ACallerWhoDoesNotAskForAPageGoesBack) {
  // " yes" is a refusal because of its leading blank: the first character decides, and blanks are
  // not skipped. An empty line is a refusal too.
  for (const char* answer : {"n", "", " yes", "no", "x"}) {
    SCOPED_TRACE(answer);
    // The log outlives a run on the same test directory, so it is removed to let the expected
    // lines count from this case's separator.
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    Install();
    caller().TypeAt(Now() + Seconds(1), std::string(answer) + "\r");
    Run();
    EXPECT_EQ(ActivityLines(),
              (std::vector<std::string>{Separator(), Entered(),
                                        kDetail + "Page was not requested, return to PCBoard...",
                                        Exited()}));
    // The counter is not reset between cases, so this also covers the earlier answers.
    EXPECT_EQ(beeps(), 0);
  }
}

TEST_F(DoorRunTest, TheFirstQuestionAsTheCallerSeesIt) {
  Install();
  caller().TypeAt(Seconds(1), "n\r");
  Run();
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(1), "");
  // "(60 min. left) " takes 15 columns and the question with its blank 25, so the answer starts in
  // column 41, where the last colour check looks.
  EXPECT_EQ(view->Line(2), "(60 min. left) Do you wish to page Pat? n");
  EXPECT_EQ(view->Colour(2, 1), 14);   // "(" yellow
  EXPECT_EQ(view->Colour(2, 2), 12);   // the minutes light red
  EXPECT_EQ(view->Colour(2, 4), 14);   // " min. left) "
  EXPECT_EQ(view->Colour(2, 41), 11);  // the answer light cyan
  // Nothing of the kit's closing sequence: the door switched it off.
  EXPECT_EQ(CallerBytes().find("Closing Door"), std::string::npos);
  // The sysop's console shows the same line in the same row as the caller's terminal.
  EXPECT_EQ(ScreenLine(2), "(60 min. left) Do you wish to page Pat? n");
}

// A yes is recognised by the question that follows it: the reason typed a second later reaches the
// log as its third line.
TEST_F(DoorRunTest, AnyAnswerStartingWithYIsAYes) {
  for (const char* answer : {"y", "yes", "Yeah", "Y"}) {
    SCOPED_TRACE(answer);
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    // Closed hours end the run without 30 seconds of ringing, and level 20 is not in the default
    // "100;110", so no third question is asked.
    Install(DoorLines::AllHours('N'));
    caller().TypeAt(Now() + Seconds(1), std::string(answer) + "\r");
    caller().TypeAt(Now() + Seconds(2), "why\r");
    Run();
    EXPECT_EQ(ActivityLines().at(2), kDetail + "Reason for Page: why");
  }
}

TEST_F(DoorRunTest, NoReasonGivenGoesBack) {
  Install();
  // Sends a bare carriage return as the reason. The page is then dropped before the hours are
  // looked at, so no "Results of Page" entry follows.
  Answer("y", "");
  Run();
  EXPECT_EQ(ActivityLines(),
            (std::vector<std::string>{Separator(), Entered(),
                                      kDetail + "No reason given for page, return to PCBoard...",
                                      Exited()}));
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(4), "(60 min. left) What is your reason for paging Pat?");
}

// The reason is asked for and logged before the hour is judged, so a closed hour still leaves it
// in the log.
TEST_F(DoorRunTest, AClosedHourShowsNoPage) {
  Install(DoorLines::AllHours('N'));
  Answer("y");
  Run();
  EXPECT_EQ(ActivityLines(),
            (std::vector<std::string>{
                Separator(), Entered(), kDetail + "Reason for Page: printer on fire",
                kDetail + "Results of Page: Page not allowed at this time", Exited()}));
  // No NoPage file in the directory: its replacement text, light red.
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(5), "Paging the Sysop is not allowed at this time...");
  EXPECT_EQ(view->Colour(5, 1), 12);
  EXPECT_EQ(CallerBytes().find("Force a page"), std::string::npos) << "level 20 is not listed";
  EXPECT_EQ(beeps(), 0);
}

// Both files stay in place for both cases, so the choice rests on the graphics flag of the drop
// file alone: 'Y' takes the name with G added, 'N' the plain name.
TEST_F(DoorRunTest, TheNoPageScreenAndItsGraphicsVariant) {
  dir().Write("NOPAGE", "plain no page\r\n");
  dir().Write("NOPAGEG", "\x1b[1;31mcoloured no page\r\n");
  const struct {
    char graphics;
    const char* shown;
  } cases[] = {{'Y', "coloured no page"}, {'N', "plain no page"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    Install(DoorLines::AllHours('N'), Pcboard14{.graphics = c.graphics});
    caller().TypeAt(Now() + Seconds(1), "y\r");
    caller().TypeAt(Now() + Seconds(2), "why\r");
    Run();
    EXPECT_NE(CallerText().find(c.shown), std::string::npos) << CallerText();
  }
}

// Runs the door at noon with different Monday strings. An open hour leads to the announcement; a
// closed one offers a forced page when the character is N or n and the caller's level, 20, is
// listed as well.
TEST_F(DoorRunTest, TheHoursCharacterDecides) {
  // The test machine's Monday, at noon: position 13 of Monday's string.
  const struct {
    // The hour is the index into the string: 12 filler characters cover hours 0 to 11, and the one
    // after them is noon's. The filler is the opposite of the expected result, so reading an hour
    // too early would show.
    std::string monday;
    std::string levels;
    // Whether the announcement appears. The bell is off in this test, so nothing actually sounds.
    bool rings;
    bool forced_offered;
  } cases[] = {
      {std::string(12, 'N') + "Y", "100", true, false},
      {std::string(12, 'N') + "y", "100", true, false},  // either case
      {std::string(12, 'Y') + "N", "20", false, true},
      {std::string(12, 'Y') + "n", "20", false, true},
      {std::string(12, 'Y') + "X", "20", false, false},  // closed, no offer
      {std::string(12, 'Y') + " ", "20", false, false},
      {std::string(12, 'Y'), "20", false, false},  // too short: no character for noon
      {std::string(12, 'Y') + "N", "100;110", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monday + " / " + c.levels);
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    DoorLines lines = DoorLines::AllHours('Y');
    // The schedule starts with Sunday, so index 1 is Monday. The days on either side are closed,
    // so that a run using the wrong day would fail the open cases.
    lines.schedule[1] = c.monday;
    lines.schedule[0] = lines.schedule[2] = std::string(24, 'N');
    lines.levels = c.levels;
    Install(lines, Pcboard14{.page_bell = " 0"});  // no waiting for the rings
    caller().TypeAt(Now() + Seconds(1), "y\r");
    caller().TypeAt(Now() + Seconds(2), "why\r");
    // Declines the forced page when it is offered.
    caller().TypeAt(Now() + Seconds(3), "n\r");
    Run();
    const std::string bytes = CallerBytes();
    EXPECT_EQ(bytes.find("Force a page with Pat?") != std::string::npos, c.forced_offered);
    EXPECT_EQ(bytes.find("would like to talk to you") != std::string::npos, c.rings);
    const std::vector<std::string> log = ActivityLines();
    // An open hour also ends unanswered here, because with the page bell off the sysop gets no
    // ringing to answer.
    EXPECT_EQ(log.at(3), c.rings ? kDetail + "Results of Page: Pat did not answer page"
                                 : kDetail + "Results of Page: Page not allowed at this time");
  }
}

TEST_F(DoorRunTest, ForcedPageOfferedAndTaken) {
  DoorLines lines = DoorLines::AllHours('N');
  // An empty entry and a trailing blank in the list must not keep level 20 from matching.
  lines.levels = "10;;20 ";
  Install(lines);
  Answer("y");
  caller().TypeAt(Seconds(3), "yes\r");
  Run();
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(5), "You can take your chances and page the sysop anyway....");
  EXPECT_EQ(view->Line(7), "(60 min. left) Force a page with Pat? yes");
  EXPECT_NE(CallerText().find("John Quincy Doe would like to talk to you...."), std::string::npos);
  // A forced page rings like an ordinary one, for the full 30 rings. From the reason at 2 s and
  // the yes at 3 s that ends at about 33 s, so the exit is still stamped 12:00.
  EXPECT_EQ(beeps(), 30);
  EXPECT_EQ(
      ActivityLines(),
      (std::vector<std::string>{
          Separator(), Entered(), kDetail + "Reason for Page: printer on fire",
          kDetail + "John Quincy Doe requested a forced page",
          kDetail + "Results of Page: Pat did not answer page", Exited("01-15-24 (12:00) ")}));
}

// An empty answer declines just as "no" does.
TEST_F(DoorRunTest, ForcedPageDeclinedIsNotAllowed) {
  for (const char* answer : {"no", ""}) {
    SCOPED_TRACE(answer);
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    // With this file present its text takes the place of the built-in "You can take your chances"
    // line.
    dir().Write("PAGENOW", "page anyway?\r\n");
    DoorLines lines = DoorLines::AllHours('N');
    lines.levels = "20";
    Install(lines);
    caller().TypeAt(Now() + Seconds(1), "y\r");
    caller().TypeAt(Now() + Seconds(2), "why\r");
    caller().TypeAt(Now() + Seconds(3), std::string(answer) + "\r");
    Run();
    EXPECT_NE(CallerText().find("page anyway?"), std::string::npos);
    // The result is the fourth line, directly after the reason: a declined offer leaves no
    // "requested a forced page" entry.
    EXPECT_EQ(ActivityLines().at(3), kDetail + "Results of Page: Page not allowed at this time");
    EXPECT_EQ(beeps(), 0);
  }
}

TEST_F(DoorRunTest, PageBellOff) {
  // The hour is open; the caller is turned away because the drop file's page bell field is off.
  Install(DoorLines::AllHours('Y'), Pcboard14{.page_bell = " 0"});
  Answer("y");
  Run();
  EXPECT_EQ(beeps(), 0);
  const std::string text = CallerText();
  EXPECT_NE(text.find("Sorry, the sysop isn't around right now!"), std::string::npos);
  EXPECT_EQ(text.find("Paging Sysop"), std::string::npos);
  // No NoChat file: its replacement text.
  EXPECT_NE(text.find("Sorry, the sysop is not available for Chat...."), std::string::npos);
  EXPECT_EQ(ActivityLines().at(3), kDetail + "Results of Page: Pat did not answer page");
  // The reason arrives at 2 s, so ending before 3 s shows that the door did not wait through any
  // rings.
  EXPECT_LT(Now(), Seconds(3));
}

TEST_F(DoorRunTest, TheAnnouncementAndTheRingingLine) {
  Install();
  Answer("y", "  the   printer  ");
  // Ringing starts at 2 s with one ring a second, so this key falls in the second ring. The line
  // then ends in three dots: its own and two rings.
  caller().TypeAt(Seconds(3.5), " ");
  Run();
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(7), "Pat,");
  EXPECT_EQ(view->Colour(7, 1), 10);
  EXPECT_EQ(view->Line(8), "John Quincy Doe would like to talk to you....");
  EXPECT_EQ(view->Colour(8, 1), 11);
  EXPECT_EQ(view->Line(9), "  The Topic of Conversation will be about:");
  EXPECT_EQ(view->Colour(9, 3), 14);
  // Trimmed and centred: (80 - 13) / 2 = 33, so 32 blanks before it.
  EXPECT_EQ(view->Line(10), std::string(32, ' ') + "the   printer");
  EXPECT_EQ(view->Colour(10, 33), 15);
  EXPECT_EQ(view->Line(11), "");
  EXPECT_EQ(view->Line(12), "Paging Sysop (Press SPACE to abort) ...");
  EXPECT_EQ(view->Colour(12, 1), 11);
  // The prompt fills columns 1 to 36 and the line's own dot is in column 37, so column 38 is the
  // first ring's dot.
  EXPECT_EQ(view->Colour(12, 38), 15);
  // The reason is logged as typed.
  EXPECT_EQ(ActivityLines().at(2), kDetail + "Reason for Page:   the   printer");
  // The caller's terminal does not ring with the console.
  const std::string bytes = CallerBytes();
  EXPECT_EQ(bytes.substr(0, bytes.find("Paging Sysop")).find('\x07'), std::string::npos);
}

TEST_F(DoorRunTest, TheCallerAbortsWithSpace) {
  const struct {
    const char* keys;
    double at;
    // Rings before the page ended. It is compared with the console's beeps, which come one to a
    // ring, and so leaves out the line's own dot.
    int dots;
  } cases[] = {
      {" ", 2.5, 1},   // in the first second: one dot, then the line end
      {"x ", 2.5, 2},  // one character a ring: the x, then the SPACE
      {"ab", 2.5, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    Install();
    const int64_t start = Now();
    // Beeps add up over the cases, so the test compares the difference.
    const int beeps_before = beeps();
    caller().TypeAt(start + Seconds(1), "y\r");
    caller().TypeAt(start + Seconds(2), "why\r");
    caller().TypeAt(start + Seconds(c.at), c.keys);
    Run();
    EXPECT_EQ(beeps() - beeps_before, c.dots);
    EXPECT_EQ(ActivityLines().at(3), kDetail + "Results of Page: Pat did not answer page");
  }
}

// The abort's line end closes row 12 and the judgement's two leave rows 13 and 14 blank, which
// puts the NOCHAT text on row 15.
TEST_F(DoorRunTest, AbortShowsOneDotAndNoChat) {
  dir().Write("NOCHAT", "no chat today\r\n");
  Install();
  Answer("y");
  caller().TypeAt(Seconds(2.5), " ");
  Run();
  EXPECT_EQ(Dots(), 2);  // the line's own and the first ring's
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(12), "Paging Sysop (Press SPACE to abort) ..");
  // The line end of the abort, then the two of the judgement.
  EXPECT_EQ(view->Line(13), "");
  EXPECT_EQ(view->Line(14), "");
  EXPECT_EQ(view->Line(15), "no chat today");
}

TEST_F(DoorRunTest, RungOut) {
  Install();
  Answer("y");
  keyboard().Press("x", Seconds(4.5));  // the sysop's other keys are dropped
  // At a question F8 sends the caller back to the BBS; while the door rings it has no effect, and
  // the page goes on to its 30th ring.
  keyboard().Press(kF8, Seconds(5.5));  // function keys too
  Run();
  EXPECT_EQ(beeps(), 30);
  EXPECT_EQ(Dots(), 31);  // the one after "abort) " and one a ring
  EXPECT_EQ(ActivityLines().at(3), kDetail + "Results of Page: Pat did not answer page");
  // About 30 seconds of ringing after the reason.
  EXPECT_GE(Now(), Seconds(31));
  EXPECT_LT(Now(), Seconds(33));
  // The cursor was left after the last dot: the judgement's two line ends
  // follow straight on.
  const std::string bytes = CallerBytes();
  // After an abort there would be three line ends here. Rung out, the last dot is followed by the
  // judgement's two.
  EXPECT_NE(bytes.find(".\r\n\r\n"), std::string::npos);
}

// Both keys fall in the ring between 3 s and 4 s. The caller's abort takes precedence, so no chat
// starts.
TEST_F(DoorRunTest, BothPressSpaceInTheSameRingAndTheCallerWins) {
  Install();
  Answer("y");
  caller().TypeAt(Seconds(3.4), " ");
  keyboard().Press(" ", Seconds(3.5));
  Run();
  EXPECT_EQ(CallerBytes().find("Sysop started chat"), std::string::npos);
  EXPECT_EQ(ActivityLines().at(3), kDetail + "Results of Page: Pat did not answer page");
}

TEST_F(DoorRunTest, TheSysopAnswersChatsAndEndsWithEsc) {
  Install();
  Answer("y");
  // Rings sound at 2, 3, 4 and 5 s, hence the four beeps below. The chat starts when the fourth
  // ring ends.
  keyboard().Press(" ", Seconds(5.5));  // answered in the ring that ends at 6 s
  keyboard().Type("hello", Seconds(10));
  caller().TypeAt(Seconds(20), "hi there\r");
  keyboard().Press("\x1b", Seconds(131));  // 125 s of chat: two minutes' credit
  Run();
  EXPECT_EQ(beeps(), 4);
  const std::string text = CallerText();
  EXPECT_NE(text.find("Sysop started chat at 12:00"), std::string::npos) << text;
  EXPECT_NE(text.find("Hello, John Quincy Doe. This is Pat Keeper. hello"), std::string::npos)
      << text;
  EXPECT_NE(text.find("hi there"), std::string::npos);
  EXPECT_NE(text.find("Sysop ended chat at 12:02:11"), std::string::npos) << text;
  // 2.0 s to 131.0 s.
  EXPECT_EQ(ActivityLines().at(3), kDetail + "Successful Page Lasting 2 min. 9 sec.");
  EXPECT_EQ(text.find("not available for Chat"), std::string::npos);
  EXPECT_EQ(ActivityLines().at(4), Exited("01-15-24 (12:02) "));
  // The chat's minutes go back to the BBS.
  EXPECT_EQ(CreditField(), 2);
}

// The length of the page decides whether it counts as answered, even though the sysop does chat in
// every case. Below 35 seconds it is logged as unanswered; from 35 on it is successful, with its
// length rounded to the nearest second.
TEST_F(DoorRunTest, ThirtyFiveSecondsIsTheLineBetweenAnsweredAndNot) {
  const struct {
    // Seconds from the start of the case to the sysop's Esc. Take off 2 for the page's length:
    // 37.8 gives 35.8, logged as 36, and 104.0 gives 102, logged as 1 min. 42 sec.
    double esc_at;  // the page starts at 2.0 s
    std::string result;
  } cases[] = {
      {36.95, "Results of Page: Pat did not answer page"},  // 34.9 s to the tick
      {37.0, "Successful Page Lasting 0 min. 35 sec."},
      {37.3, "Successful Page Lasting 0 min. 35 sec."},
      {37.8, "Successful Page Lasting 0 min. 36 sec."},  // to the nearest second
      {62.2, "Successful Page Lasting 1 min. 0 sec."},
      {104.0, "Successful Page Lasting 1 min. 42 sec."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.esc_at);
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    Install();
    const int64_t start = Now();
    caller().TypeAt(start + Seconds(1), "y\r");
    caller().TypeAt(start + Seconds(2), "why\r");
    keyboard().Press(" ", start + Seconds(3.5));
    keyboard().Press("\x1b", start + Seconds(c.esc_at));
    Run();
    // The tolerance is just above one tick of the PC timer, about 0.055 s.
    EXPECT_NEAR(ThePageFlow().PageDuration, c.esc_at - 2.0, 0.06);
    EXPECT_EQ(ActivityLines().at(3), kDetail + c.result);
    // An answered page under 35 seconds still ends with "NoChat".
    EXPECT_EQ(CallerText().find("not available for Chat") != std::string::npos,
              c.result.find("did not answer") != std::string::npos);
  }
}

// Starts the clock 12 seconds before midnight; the test's Seconds() still count from that start.
class MidnightDoorTest : public DoorRunTest {
 protected:
  MidnightDoorTest() : DoorRunTest(23, 59, 48) {}
};

TEST_F(MidnightDoorTest, APageAcrossMidnightLastsItsTime) {
  Install();
  Answer("y");  // the page starts at 23:59:50
  keyboard().Press(" ", Seconds(3.5));
  keyboard().Press("\x1b", Seconds(52));  // 00:00:40
  Run();
  // By time of day alone the page would run from 86390 to 40, a difference of -86350; the day's
  // 86400 seconds must be added to reach 50.
  EXPECT_NEAR(ThePageFlow().PageDuration, 50, 0.06);
  const std::vector<std::string> log = ActivityLines();
  EXPECT_EQ(log.at(1), "01-15-24 (23:59)  John Quincy Doe Entered Bellhop Door");
  EXPECT_EQ(log.at(3), kDetail + "Successful Page Lasting 0 min. 50 sec.");
  // The date in the stamp moves on with the clock, so one run's entries can carry two dates.
  EXPECT_EQ(log.at(4), "01-16-24 (00:00)  John Quincy Doe Exited Bellhop Door");
}

TEST_F(DoorRunTest, TheLogsOfOneRunByteForByte) {
  // Covers the name's clean-up: leading blanks go, the letter after the apostrophe becomes a
  // capital, those after the hyphen and after two blanks do not, and the inner blanks stay.
  Install(DoorLines::AllHours('Y'), Pcboard14{.name = "  o'BRIEN-SMITH  the.3rd"});
  Answer("y", "late \x1b[31mbill");
  caller().TypeAt(Seconds(4.5), " ");
  Run();
  const std::string name = "O'Brien-smith  the.3rd";
  // Bellhop's own log has lines of varying length. The escape byte of the typed reason is stored
  // as a question mark in both logs.
  EXPECT_EQ(ActivityLog(), Separator() + "\r\n" + kStamp + " " + name +
                               " Entered Bellhop Door\r\n" + kDetail +
                               "Reason for Page: late ?[31mbill\r\n" + kDetail +
                               "Results of Page: Pat did not answer page\r\n" + kStamp + " " +
                               name + " Exited Bellhop Door\r\n");
  // A caller log record is 62 characters padded with blanks, then CR LF. The text must not exceed
  // 62, or the unsigned subtraction would wrap to a huge count.
  const auto field = [](const std::string& text) {
    return text + std::string(62 - text.size(), ' ') + "\r\n";
  };
  // The caller log has neither separator nor stamps, and its indents are its own: 6 blanks for
  // entering and leaving, 10 for the details.
  EXPECT_EQ(CallerLog(), field("      " + name + " Entered Bellhop Door") +
                             field("          Reason for Page: late ?[31mbill") +
                             field("          Results of Page: Pat did not answer page") +
                             field("      " + name + " Exited Bellhop Door"));
  // The caller and the console see the reason as typed.
  EXPECT_NE(CallerBytes().find("late \x1b[31mbill"), std::string::npos);
}

TEST_F(DoorRunTest, ThePrinterGetsEveryEntryWhileItPrints) {
  const std::string printer = dir().Host("printer.txt");
  SetPrinter(printer);
  InstallPcboard14(Pcboard14{.printer = "-1"}, DoorLines::AllHours('Y'), 20, "1");
  AttachCaller();
  caller().TypeAt(Seconds(1), "n\r");
  Run();
  // The printer receives the caller log's padded records, not the lines of BELLHOP.LOG.
  EXPECT_EQ(Read("printer.txt"), CallerLog());
  EXPECT_EQ(DropFile().substr(2, 2), "-1");
}

TEST_F(DoorRunTest, APrinterOutOfPaperSwitchesPrintingOffAndTheRunGoesOn) {
  // A Linux device that can be opened but fails writes as if the disk were full, which serves as
  // the printer error.
  SetPrinter("/dev/full");
  InstallPcboard14(Pcboard14{.printer = "-1"}, DoorLines::AllHours('Y'), 20, "1");
  AttachCaller();
  caller().TypeAt(Seconds(1), "n\r");
  Run();
  // The flag goes back to the BBS switched off, so the failure outlasts this run.
  EXPECT_EQ(DropFile().substr(2, 2), " 0");
  EXPECT_EQ(ActivityLines().size(), 4u);
  // Three records of 62 characters and CR LF: entered, not requested, exited. BELLHOP.LOG has a
  // fourth line, its separator. Neither log loses an entry to the printer.
  EXPECT_EQ(CallerLog().size(), 3u * 64);
  EXPECT_EQ(ErrorReport(), "");
  EXPECT_EQ(CallerText().find("fatal"), std::string::npos);
}

TEST_F(DoorRunTest, AnEmptyPrinterLineIsAFatalError) {
  InstallPcboard14(Pcboard14{.printer = "-1"}, DoorLines::AllHours('Y'), 20, "");
  AttachCaller();
  const DoorEnd end = Run();
  EXPECT_EQ(ErrorReport(), "Error Number  68 at line  12 on 01-15-2024 at 12:00:00\r\n");
  EXPECT_NE(end.stderr_text.find("no printer device LPT"), std::string::npos);
  // Without a number the device name is just "LPT"; it must not end up as an ordinary file of that
  // name in the installation.
  EXPECT_FALSE(dir().Exists("LPT"));
}

TEST_F(DoorRunTest, MissingPcboardDatIsAFatalErrorAtStepEight) {
  Install();
  // Removed after Install, which writes it. The drop file stays readable, so the kit starts up and
  // the caller can be shown the error.
  std::filesystem::remove(dir().Host("PCB/NODE2/PCBOARD.DAT"));
  const DoorEnd end = Run();
  EXPECT_EQ(ErrorReport(), "Error Number  53 at line  8 on 01-15-2024 at 12:00:00\r\n");
  const std::unique_ptr<testing_support::CallerScreen> view = View();
  EXPECT_EQ(view->Line(4), "A fatal error has occurred, Program Aborting.....");
  EXPECT_EQ(view->Line(6), "Error Number  53 at line  8");
  // Before step 9, so the kit's closing sequence shows.
  EXPECT_NE(CallerBytes().find("Closing Door"), std::string::npos);
  // Nothing was logged, and the drop file was written back.
  EXPECT_FALSE(dir().Exists("BELLHOP.LOG"));
  EXPECT_NE(end.stderr_text.find("bellhop: Error Number  53 at line  8"), std::string::npos);
}

TEST_F(DoorRunTest, AMissingUsersFileIsAFatalErrorAtStepEight) {
  Install();
  std::filesystem::remove(dir().Host("PCB/USERS"));
  Run();
  EXPECT_EQ(ErrorReport(), "Error Number  53 at line  8 on 01-15-2024 at 12:00:00\r\n");
  // The users file is needed before the first question, so the caller is not asked anything.
  EXPECT_EQ(CallerBytes().find("Do you wish to page"), std::string::npos);
}

TEST_F(DoorRunTest, AMissingCallerLogDirectoryEndsTheRunBeforeAnyQuestion) {
  Install();
  std::vector<std::string> dat = PcboardDatLines("0");
  dat[29] = "C:\\NOWHERE\\CALLER";
  dir().Write("PCB/NODE2/PCBOARD.DAT", DosLines(dat));
  Run();
  EXPECT_EQ(ErrorReport(), "Error Number  76 at line  12 on 01-15-2024 at 12:00:00\r\n");
  EXPECT_EQ(CallerBytes().find("Do you wish"), std::string::npos);
  // Unlike a failure at step 8, this one comes after the door has switched the kit's closing
  // sequence off.
  EXPECT_EQ(CallerBytes().find("Closing Door"), std::string::npos);
  // The separator is written before the caller log is opened, so it is all that this run leaves in
  // BELLHOP.LOG.
  EXPECT_EQ(ActivityLines(), (std::vector<std::string>{Separator()}));
}

TEST_F(DoorRunTest, AConfigurationEndingEarlyStopsBeforeTheTrap) {
  Install();
  const std::string sys_before = DropFile();
  WriteConfigText(
      DosLines({"C:\\PCB\\NODE2\\PCBOARD.SYS", "BBS", "Pat", "Keeper", "1", "YYYY", "YYYY"}));
  const DoorEnd end = Run();
  EXPECT_EQ(end.stderr_text, "Configuration file ( CFG.CFG ) ends before line 8!\n");
  EXPECT_EQ(ScreenLine(1), "Configuration file ( CFG.CFG ) ends before line 8!");
  EXPECT_EQ(CallerBytes(), "");
  EXPECT_FALSE(dir().Exists("BELLHOP.LOG"));
  // The sysop's record of the failure.
  EXPECT_EQ(ErrorReport(),
            "Configuration file ( CFG.CFG ) ends before line 8! on 01-15-2024 at 12:00:00\r\n");
  // The run ends before the drop file is rewritten, so it must match byte for byte.
  EXPECT_EQ(DropFile(), sys_before);
}

TEST_F(DoorRunTest, CarrierLostWhileAsked) {
  Install(DoorLines::AllHours('Y'), Pcboard14{.page_bell = "-1"});
  caller().DropCarrierAt(Seconds(4));
  // F4 is pressed while the caller is being asked. The changed bell setting must reach offset 4 of
  // the drop file even though the carrier drops three seconds later.
  keyboard().Press(testing_support::kF4, Seconds(1));  // the bell off, written back
  Run();
  EXPECT_NE(ConsoleText().find("Carrier Dropped..."), std::string::npos);
  // A caller lost at a question leaves no "Exited" entry.
  EXPECT_EQ(ActivityLines(), (std::vector<std::string>{Separator(), Entered()}));
  EXPECT_EQ(DropFile().substr(4, 2), " 0");
}

TEST_F(DoorRunTest, CarrierLostWhileRinging) {
  Install();
  Answer("y");
  caller().DropCarrierAt(Seconds(7.5));
  Run();
  // Rings sound at 2, 3, 4, 5, 6 and 7 s before the carrier drops at 7.5 s.
  EXPECT_EQ(beeps(), 6);
  EXPECT_NE(ConsoleText().find("Carrier Dropped..."), std::string::npos);
  EXPECT_EQ(ActivityLines().size(), 3u);  // no result, no exit
}

TEST_F(DoorRunTest, CarrierLostInTheChatIsLoggedAndCredited) {
  Install();
  Answer("y");
  keyboard().Press(" ", Seconds(3.5));
  keyboard().Type("are you there?", Seconds(100));
  caller().DropCarrierAt(Seconds(200));
  Run();
  EXPECT_NE(ConsoleText().find("Carrier Dropped..."), std::string::npos);
  const std::vector<std::string> log = ActivityLines();
  ASSERT_EQ(log.size(), 5u);
  // Once a chat has begun, a lost carrier still gets a result and an exit entry, unlike a loss at
  // a question or while ringing.
  EXPECT_EQ(log.at(3), kDetail + "Results of Page: Carrier lost");
  EXPECT_EQ(log.at(4), Exited("01-15-24 (12:03) "));
  // The chat from 4 s to 200 s: three whole minutes.
  EXPECT_EQ(CreditField(), 3);
}

// The caller types nothing at all, and the question gives up after about 300 seconds. The run then
// ends without an exit entry.
TEST_F(DoorRunTest, KeyboardTimeOut) {
  Install();
  Run();
  // Printed after the question, so it wraps at column 80.
  EXPECT_NE(CallerBytes().find("Sorry, but your keyboard time has expired!"), std::string::npos);
  EXPECT_GE(Now(), Seconds(299));
  EXPECT_LE(Now(), Seconds(301));
  EXPECT_EQ(ActivityLines(), (std::vector<std::string>{Separator(), Entered()}));
}

TEST_F(DoorRunTest, TimeUp) {
  // One minute left runs out well before the 300 seconds of the keyboard limit, so the time
  // message is the one that shows.
  Install(DoorLines::AllHours('Y'), Pcboard14{.minutes_left = 1});
  Run();
  const std::string text = CallerText();
  EXPECT_NE(text.find("You have 1 minute remaining."), std::string::npos) << text;
  EXPECT_NE(text.find("Sorry, but your time is up!"), std::string::npos) << text;
  EXPECT_EQ(ActivityLines().size(), 2u);
}

TEST_F(DoorRunTest, TheSysopSendsTheCallerBackWithF8) {
  Install();
  keyboard().Press(kF8, Seconds(1));
  Run();
  EXPECT_NE(CallerText().find("Sysop requested you return to PCBoard."), std::string::npos);
  EXPECT_EQ(ActivityLines().size(), 2u);
}

TEST_F(DoorRunTest, AChatAtAQuestionComesBackToIt) {
  Install();
  // Half an answer, without a carriage return. The chat must keep it, so that the "s" typed
  // afterwards completes "Yes".
  caller().TypeAt(Seconds(1), "Ye");
  keyboard().Press(kF10, Seconds(2));
  keyboard().Press("\x1b", Seconds(70));
  caller().TypeAt(Seconds(71), "s\r");
  caller().TypeAt(Seconds(72), "\r");
  Run();
  const std::string text = CallerText();
  EXPECT_NE(text.find("(60 min. left) Do you wish to page Pat? Ye\n"), std::string::npos) << text;
  // The question again, and what the caller had typed, in the typing colour.
  EXPECT_NE(text.find("\nDo you wish to page Pat? Yes\n"), std::string::npos) << text;
  EXPECT_EQ(ActivityLines().at(2), kDetail + "No reason given for page, return to PCBoard...");
  // The chat from 2 s to 70 s lasts 68 seconds, one whole minute.
  EXPECT_EQ(CreditField(), 1);
}

TEST_F(DoorRunTest, ALocalCallerPagesAtTheConsole) {
  // The connect speed "Local" and port digit '0' make the caller local. Install still attaches a
  // line, so the empty CallerBytes() below shows that nothing was sent to it.
  Install(DoorLines::AllHours('Y'), Pcboard14{.connect_speed = "Local", .port_digit = '0'});
  keyboard().Type("y\r", Seconds(1));
  keyboard().Type("local test\r", Seconds(2));
  // Caller and sysop share the keyboard here; SPACE while ringing answers the page and does not
  // abort it. With Esc at 40 s the page lasts 38 seconds.
  keyboard().Press(" ", Seconds(3.5));
  keyboard().Press("\x1b", Seconds(40));
  Run();
  EXPECT_EQ(CallerBytes(), "");
  const std::string console = ConsoleText();
  EXPECT_NE(console.find("John Quincy Doe would like to talk to you...."), std::string::npos)
      << console;
  EXPECT_EQ(ActivityLines().at(3), kDetail + "Successful Page Lasting 0 min. 38 sec.");
}

TEST_F(DoorRunTest, OtherKindsLogToBellhopLogOnly) {
  // A DOOR.SYS installation with a caller who is not asked for a level.
  dir().Write(
      "BBS/DOOR.SYS",
      DosLines({"COM0:", "0",   "8",   "1",        "N",  "Y", "Y",        "Y",    "Y",  "Ann Other",
                "Town",  "555", "555", "SECRET",   "20", "5", "01/01/24", "3600", "60", "GR",
                "N",     "",    "0",   "12/31/99", "7",  "Z", "0",        "0",    "0",  "999"}));
  DoorLines lines = DoorLines::AllHours('Y');
  WriteConfig("C:\\BBS\\DOOR.SYS", lines);
  // A PCBoard 14 installation beside it is never read.
  dir().Write("PCB/NODE2/PCBOARD.DAT", "");
  keyboard().Type("n\r", Seconds(1));
  Run();
  EXPECT_EQ(ActivityLines(),
            (std::vector<std::string>{Separator(),
                                      std::string(kStamp) + " Ann Other Entered Bellhop Door",
                                      kDetail + "Page was not requested, return to PCBoard...",
                                      std::string(kStamp) + " Ann Other Exited Bellhop Door"}));
  // There is no PCBoard caller log for this kind of drop file; the entries go to BELLHOP.LOG
  // alone.
  EXPECT_FALSE(dir().Exists("PCB/CALLER2"));
}

TEST_F(DoorRunTest, TheDoorsNameOnTheStatusBar) {
  Install();
  caller().TypeAt(Seconds(1), "n\r");
  Run();
  // Row 25 is the status bar, which ConsoleText() leaves out, so the row is read directly. The
  // byte E1 is a single character of the DOS code page.
  EXPECT_NE(ScreenLine(25).find("Bellhop 1.0\xE1"), std::string::npos) << ScreenLine(25);
}

}  // namespace
}  // namespace door
