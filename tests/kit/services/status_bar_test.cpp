#include "kit/services/status_bar.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "kit/services/input.h"
#include "kit/startup/door_state.h"
#include "platform/bios/bios.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace kit {
namespace {

using testing_support::AttrRuns;
using testing_support::Line;

// Attributes of the bar: black on white, yellow on red, blue on white,
// blinking white on black.
constexpr uint8_t kPlain = 0x70;
constexpr uint8_t kBlink = 0x87;

// A line as Line() reads it: texts placed at 1-based columns.
std::string At(std::initializer_list<std::pair<int, std::string>> pieces) {
  std::string line(80, ' ');
  // Pieces are laid down in the order given, so a later one overwrites an earlier one where they
  // overlap. Columns count from 1 and string positions from 0, hence the minus one.
  for (const auto& [column, text] : pieces)
    line.replace(column - 1, text.size(), text);
  // Trailing blanks are dropped to match what Line() returns. For an all-blank line
  // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is erased and ""
  // remains.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Fills up with blanks to the width, and cuts a longer text to it. Comparing the padded field also
// proves that nothing from an earlier, longer text is left behind in it.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The door state is one global object shared by all tests, so it is reset before the known
    // values go in and again in TearDown.
    TheDoorState() = DoorState{};
    DoorState& s = TheDoorState();
    s.BaudRate = 2400;
    s.CallerName = "JOHN DOE";
    s.AnsiMode = 1;
    s.MinutesLeft = 45;
    s.DoorName = "Bellhop";
    s.DoorVersion = "1.0";
    s.EntryTime = "12:30";
    // Column 80 carries a mark that the bar must never overwrite.
    testing_support::PutText(screen(), 24, 80, "#");
    testing_support::PutText(screen(), 25, 80, "#");
  }
  void TearDown() override { TheDoorState() = DoorState{}; }

  DoorState& s() { return TheDoorState(); }
  platform::Screen& screen() { return machine_.machine().bios().screen(); }
  std::string Bar(int line) { return Line(screen(), line); }

  // The attribute is checked along with the character, because a bar that only coloured column 80
  // would leave the '#' readable.
  void ExpectColumn80Untouched() {
    for (int line : {24, 25}) {
      EXPECT_EQ(testing_support::CharAt(screen(), line, 80), '#') << "line " << line;
      EXPECT_EQ(testing_support::AttrAt(screen(), line, 80), 0x07) << "line " << line;
    }
  }

  // The clock starts at 12:34:56, which is why the bar is expected to show 12:34; the seconds are
  // not displayed.
  testing_support::ScopedTestMachine machine_{2024, 1, 15, 12, 34, 56};
};

TEST_F(StatusBarTest, RemoteCallerLayoutAndColours) {
  s().PageBell = -1;
  s().CallerAlarm = -1;
  DrawStatusBar();
  EXPECT_EQ(
      Bar(24),
      At({{3, " (2400) JOHN DOE"}, {40, "(BA)"}, {45, "(GR)"}, {60, "Timeleft :  45"}, {80, "#"}}));
  // Runs are read left to right as hexadecimal attribute, x, and number of cells: 79 cells of 70
  // and then the mark's single cell of 07. The counts of a line add up to 80.
  EXPECT_EQ(AttrRuns(screen(), 24), "70x79 07x1");
  EXPECT_EQ(
      Bar(25),
      At({{1, " Portico 3.2"}, {31, "Bellhop 1.0"}, {68, "12:30"}, {74, "12:34"}, {80, "#"}}));
  // The blue part covers columns 1 to 12, exactly the length of the program text; columns 13 to 79
  // are plain.
  EXPECT_EQ(AttrRuns(screen(), 25), "71x12 70x67 07x1");
  ExpectColumn80Untouched();
}

TEST_F(StatusBarTest, LocalCallerShowsLocalWithoutGraphics) {
  // A rate of 1 is shown as the word Local instead of a number.
  s().BaudRate = 1;
  s().AnsiMode = 0;
  DrawStatusBar();
  EXPECT_EQ(
      Bar(24),
      At({{3, " (Local) JOHN DOE"}, {40, "()"}, {45, "(NGR)"}, {60, "Timeleft :  45"}, {80, "#"}}));
  EXPECT_EQ(AttrRuns(screen(), 24), "70x79 07x1");
}

TEST_F(StatusBarTest, NodeShownOnlyWithMultiNode) {
  struct Case {
    int multi_node;
    int node;
    std::string columns_1_2;
    std::string runs;
  };
  // The cases draw over each other on one screen. The last one therefore also proves that
  // switching MultiNode off blanks the two node columns and takes them from yellow on red back to
  // plain.
  for (const Case& c : {
           Case{1, 3, "3 ", "4Ex2 70x77 07x1"},
           Case{1, 12, "12", "4Ex2 70x77 07x1"},
           Case{1, 123, "12", "4Ex2 70x77 07x1"},  // cut to its two columns
           Case{0, 3, "  ", "70x79 07x1"},
       }) {
    s().MultiNode = c.multi_node;
    s().NodeNumber = c.node;
    DrawStatusBar();
    EXPECT_EQ(Bar(24).substr(0, 2), c.columns_1_2) << c.node;
    EXPECT_EQ(Bar(24).substr(2, 9), " (2400) J") << c.node;
    EXPECT_EQ(AttrRuns(screen(), 24), c.runs) << c.node;
  }
}

TEST_F(StatusBarTest, SwitchesAndGraphicsMarks) {
  struct Case {
    int page_bell;
    int caller_alarm;
    int ansi;
    std::string switches;
    std::string graphics;
  };
  // Each case draws over the one before, so the order matters: the final "()" follows "(BA)" and
  // would show leftover letters if the field were not cleared to its full width.
  for (const Case& c : {
           Case{0, 0, 1, "()", "(GR)"}, Case{-1, 0, 1, "(B)", "(GR)"},
           Case{0, -1, 0, "(A)", "(NGR)"}, Case{-1, -1, 0, "(BA)", "(NGR)"},
           Case{1, 1, 2, "()", "()"},  // only -1 is on; only 1 and 0 name a mode
       }) {
    s().PageBell = c.page_bell;
    s().CallerAlarm = c.caller_alarm;
    s().AnsiMode = c.ansi;
    DrawStatusBar();
    const std::string line = Bar(24);
    // Offset 39 is column 40. The switches own columns 40 to 44, the graphics mark 45 to 59, and
    // the time text starts at 60 however long the marks are.
    EXPECT_EQ(line.substr(39, 5), Padded(c.switches, 5));
    EXPECT_EQ(line.substr(44, 15), Padded(c.graphics, 15));
    EXPECT_EQ(line.substr(59, 11), "Timeleft : ");
  }
}

TEST_F(StatusBarTest, MinutesLeftAsPrintedNumber) {
  // The number has a leading place for its sign and a blank behind it: 45 gives " 45 ", while -3
  // puts the minus into the leading place and gives "-3 ".
  for (const auto& [minutes, text] : std::initializer_list<std::pair<double, std::string>>{
           {45, " 45 "}, {0, " 0 "}, {-3, "-3 "}, {1439, " 1439 "}}) {
    s().MinutesLeft = minutes;
    DrawStatusBar();
    // The slice begins at column 71, so piece column 10 is screen column 80, where the mark
    // stands.
    EXPECT_EQ(Bar(24).substr(70), At({{1, text}, {10, "#"}})) << minutes;
  }
}

TEST_F(StatusBarTest, ExitAndSysopNextMarksBlink) {
  struct Case {
    int exit_after_call;
    int sysop_next;
    std::string tail;  // columns 68 to 80
    std::string runs;
  };
  // Marks start at column 73, straight after the entry time. With none or one, the clock stands in
  // columns 74 to 78; with both, N takes column 74 and the clock moves to 75 to 79, still short of
  // the mark. The runs follow: 12 + 60 + 2 + 5 + 1 = 80 for both marks.
  for (const Case& c : {
           Case{0, 0, "12:30 12:34 #", "71x12 70x67 07x1"},
           Case{-1, 0, "12:30X12:34 #", "71x12 70x60 87x1 70x6 07x1"},
           Case{0, -1, "12:30N12:34 #", "71x12 70x60 87x1 70x6 07x1"},
           Case{-1, -1, "12:30XN12:34#", "71x12 70x60 87x2 70x5 07x1"},
       }) {
    s().ExitAfterCall = c.exit_after_call;
    s().SysopNext = c.sysop_next;
    DrawStatusBar();
    EXPECT_EQ(Bar(25).substr(67), c.tail) << c.exit_after_call << c.sysop_next;
    EXPECT_EQ(AttrRuns(screen(), 25), c.runs) << c.exit_after_call << c.sysop_next;
    ExpectColumn80Untouched();
  }
}

TEST_F(StatusBarTest, DoorNameCentredInFortyEightColumns) {
  struct Case {
    std::string name;
    std::string version;
    int column;  // where the name starts
  };
  // The start is 13 plus half of the free columns, rounded down. "Bellhop 1.0" is 11 long, so (48
  // - 11) / 2 gives 18 and column 31; a length of 33 gives 7 and column 20. From 47 characters
  // upward the indent is 0 and must not turn negative.
  for (const Case& c : {
           Case{"Bellhop", "1.0", 13 + 18},
           Case{"B", "", 13 + 23},                     // "B " is two long
           Case{std::string(44, 'N'), "1.0", 13 + 0},  // 48: no blanks
           Case{std::string(45, 'N'), "1.0", 13 + 0},  // 49: none either
           Case{std::string(43, 'N'), "1.0", 13 + 0},  // 47: half a blank
           Case{std::string(30, 'N'), "v2", 13 + (48 - 33) / 2},
       }) {
    s().DoorName = c.name;
    s().DoorVersion = c.version;
    DrawStatusBar();
    // The blank between name and version is there even when the version is empty, and it counts
    // towards the length being centred.
    const std::string text = c.name + " " + c.version;
    EXPECT_EQ(Bar(25).substr(c.column - 1, text.size()), text) << text.size();
    // Everything between column 13 and the name must be blank, which catches remains of the wider
    // name drawn by the previous case.
    EXPECT_EQ(Bar(25).substr(12, c.column - 13), std::string(c.column - 13, ' ')) << text.size();
    EXPECT_EQ(Bar(25).substr(67, 5), "12:30") << text.size();
  }
}

TEST_F(StatusBarTest, LongTextsAreCutToTheirFields) {
  s().CallerName = std::string(60, 'W');
  s().BaudRate = 2147483647;
  s().DoorName = std::string(70, 'D');
  s().DoorVersion = "9.9";
  s().EntryTime = "12:30:59";
  s().MinutesLeft = 123456789012.0;
  s().ExitAfterCall = -1;
  s().SysopNext = -1;
  s().PageBell = -1;
  s().CallerAlarm = -1;
  DrawStatusBar();

  const std::string speed_and_name = " (2147483647) " + std::string(60, 'W');
  // Speed and name share columns 3 to 39. The speed with its brackets and blanks takes 14 of the
  // 37 columns, so 23 letters of the name fit.
  EXPECT_EQ(Bar(24).substr(2, 37), speed_and_name.substr(0, 37));
  EXPECT_EQ(Bar(24).substr(39, 20), Padded("(BA) (GR)", 20));
  // The label fills columns 60 to 70, leaving nine columns: the sign's blank and the first eight
  // digits. The number is cut rather than rounded or put in another form.
  EXPECT_EQ(Bar(24).substr(59), "Timeleft :  12345678#");
  // The name field reaches to column 67. It is wider than the 48 columns used for centring, so a
  // long name may run past those but never into the entry time at column 68.
  EXPECT_EQ(Bar(25).substr(12, 55), std::string(55, 'D'));
  EXPECT_EQ(Bar(25).substr(67), "12:30XN12:34#");
  ExpectColumn80Untouched();
  // The bar never scrolled: lines 1 to 23 are still blank.
  for (int line = 1; line <= 23; ++line)
    EXPECT_EQ(Bar(line), "") << line;
}

// An empty entry time still takes up five blanks; otherwise the X mark and the clock would slide
// to the left.
TEST_F(StatusBarTest, ShortEntryTimeKeepsItsFiveColumns) {
  s().EntryTime = "";
  s().ExitAfterCall = -1;
  DrawStatusBar();
  EXPECT_EQ(Bar(25).substr(67), "     X12:34 #");
}

TEST_F(StatusBarTest, TextAreaStaysAndViewIsRestored) {
  testing_support::MarkLines(screen());
  testing_support::PutText(screen(), 24, 80, "#");
  testing_support::PutText(screen(), 25, 80, "#");
  platform::ConsoleLocate(12, 7);
  DrawStatusBar();
  for (int line = 1; line <= 23; ++line)
    EXPECT_EQ(Bar(line), "line " + std::to_string(line));
  const platform::PrintState& print = machine_.machine().bios().print_state();
  EXPECT_EQ(print.view_top, 0);
  EXPECT_EQ(print.view_bottom, 22);
  EXPECT_EQ(platform::ConsoleAttribute(), 0x0F);  // bright white on black

  // A line end on line 23 scrolls the text area only.
  platform::ConsoleLocate(23, 1);
  platform::ConsoleNewLine();
  EXPECT_EQ(Bar(22), "line 23");
  EXPECT_EQ(Bar(24).substr(0, 17), "   (2400) JOHN DO");
}

TEST_F(StatusBarTest, CursorComesBackOnLine23AtMost) {
  struct Case {
    int row, column, back_row;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{12, 40, 12}, Case{23, 80, 23}, Case{24, 7, 23},
                        Case{25, 1, 23}, Case{25, 80, 23}}) {
    platform::ConsoleLocate(c.row, c.column);
    DrawStatusBar();
    EXPECT_EQ(platform::ConsoleRow(), c.back_row) << c.row << "," << c.column;
    EXPECT_EQ(platform::ConsoleColumn(), c.column) << c.row << "," << c.column;
  }
}

TEST_F(StatusBarTest, RedrawReplacesTheOldBar) {
  s().CallerName = std::string(30, 'L');
  s().ExitAfterCall = -1;
  DrawStatusBar();
  // Each new value is shorter than the old one: the name shrinks from 30 letters to 2, the minutes
  // lose a digit and the X goes. Only a draw that blanks its fields passes, and the attribute
  // check proves that the blinking cell is plain again.
  s().CallerName = "AL";
  s().ExitAfterCall = 0;
  s().MinutesLeft = 5;
  machine_.clock().AdvanceToTimeOfDay(13, 5, 0);
  DrawStatusBar();
  EXPECT_EQ(Bar(24),
            At({{3, " (2400) AL"}, {40, "()"}, {45, "(GR)"}, {60, "Timeleft :  5"}, {80, "#"}}));
  EXPECT_EQ(Bar(25).substr(67), "12:30 13:05 #");
  EXPECT_EQ(AttrRuns(screen(), 25), "71x12 70x67 07x1");
}

// HandleSysopKey: the switch keys.

std::string Key(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

constexpr int kF4 = 62;
constexpr int kF7 = 65;
constexpr int kAltX = 45;
constexpr int kAltN = 49;

// Values follow the door state: -1 is on and 0 is off. Other values can be stored too, and the key
// tests use them. The braces in the cases list the fields in this order.
struct Switches {
  int page_bell, caller_alarm, exit_after_call, sysop_next;
  bool operator==(const Switches&) const = default;
};

// The test framework finds this function by its argument type and uses it to print the four values
// when a comparison fails.
void PrintTo(const Switches& s, std::ostream* os) {
  *os << "{" << s.page_bell << "," << s.caller_alarm << "," << s.exit_after_call << ","
      << s.sysop_next << "}";
}

class SysopKeyTest : public StatusBarTest {
 protected:
  // Writes the fields without drawing, so the bar stays as it was until DrawStatusBar runs or a
  // switch key is handled.
  void Set(const Switches& w) {
    s().PageBell = w.page_bell;
    s().CallerAlarm = w.caller_alarm;
    s().ExitAfterCall = w.exit_after_call;
    s().SysopNext = w.sysop_next;
  }
  Switches Get() { return {s().PageBell, s().CallerAlarm, s().ExitAfterCall, s().SysopNext}; }
};

TEST_F(SysopKeyTest, SwitchKeys) {
  struct Case {
    int scan_code;
    Switches before, after;
  };
  // A key swaps -1 and 0 in its own field and leaves other values alone. When X or N does swap,
  // its partner is set to 0 whichever way it went: Alt-X on {0, 0, -1, -1} clears both. When the
  // own field holds another value, the partner stays as well, as with {0, 0, 1, -1}.
  for (const Case& c : {
           Case{kF4, {-1, 0, 0, 0}, {0, 0, 0, 0}}, Case{kF4, {0, -1, -1, 0}, {-1, -1, -1, 0}},
           Case{kF4, {1, 0, 0, 0}, {1, 0, 0, 0}},  // neither on nor off: stays
           Case{kF7, {0, -1, 0, 0}, {0, 0, 0, 0}}, Case{kF7, {-1, 0, 0, -1}, {-1, -1, 0, -1}},
           Case{kF7, {0, 2, 0, 0}, {0, 2, 0, 0}}, Case{kAltX, {0, 0, 0, 0}, {0, 0, -1, 0}},
           Case{kAltX, {0, 0, -1, 0}, {0, 0, 0, 0}},
           Case{kAltX, {0, 0, 0, -1}, {0, 0, -1, 0}},  // X replaces N
           Case{kAltX, {0, 0, -1, -1}, {0, 0, 0, 0}},  // off, and N off too
           Case{kAltX, {0, 0, 1, -1}, {0, 0, 1, -1}},  // changes nothing at all
           Case{kAltN, {0, 0, 0, 0}, {0, 0, 0, -1}}, Case{kAltN, {0, 0, 0, -1}, {0, 0, 0, 0}},
           Case{kAltN, {0, 0, -1, 0}, {0, 0, 0, -1}},  // N replaces X
           Case{kAltN, {0, 0, -1, 7}, {0, 0, -1, 7}},  // changes nothing at all
       }) {
    Set(c.before);
    HandleSysopKey(Key(c.scan_code));
    EXPECT_EQ(Get(), c.after) << "scan code " << c.scan_code;
  }
}

TEST_F(SysopKeyTest, SwitchKeysRedrawTheBarAtOnce) {
  Set({-1, -1, 0, 0});
  DrawStatusBar();
  // An assertion that stops the test, because the checks below only mean something if both letters
  // were on the bar to begin with.
  ASSERT_EQ(Bar(24).substr(39, 4), "(BA)");

  HandleSysopKey(Key(kF4));
  EXPECT_EQ(Bar(24).substr(39, 4), "(A) ");
  HandleSysopKey(Key(kF7));
  EXPECT_EQ(Bar(24).substr(39, 4), "()  ");

  HandleSysopKey(Key(kAltX));
  EXPECT_EQ(Bar(25).substr(67, 6), "12:30X");
  HandleSysopKey(Key(kAltN));  // N replaces X
  EXPECT_EQ(Bar(25).substr(67, 6), "12:30N");
  EXPECT_EQ(testing_support::AttrAt(screen(), 25, 73), kBlink);
  HandleSysopKey(Key(kAltN));  // and goes again
  EXPECT_EQ(Bar(25).substr(67), "12:30 12:34 #");
  EXPECT_EQ(testing_support::AttrAt(screen(), 25, 73), kPlain);
}

TEST_F(SysopKeyTest, OtherKeysDoNothing) {
  Set({-1, -1, -1, 0});
  platform::ConsoleLocate(5, 9);
  // The list covers other scan codes, a lone zero, a plain letter, the empty string, and F4's two
  // characters followed by a third. That last one shows that the whole string must match, not just
  // its start.
  for (const std::string& key : {Key(59), Key(68), Key(67), Key(0), std::string(1, '\0'),
                                 std::string("A"), std::string{'\0', 62, 0}, std::string()}) {
    HandleSysopKey(key);
    EXPECT_EQ(Get(), (Switches{-1, -1, -1, 0})) << key.size();
    EXPECT_EQ(Bar(24), std::string(79, ' ') + "#") << "no redraw";
    EXPECT_EQ(platform::ConsoleRow(), 5);
    EXPECT_EQ(platform::ConsoleColumn(), 9);
  }
  EXPECT_EQ(AttrRuns(screen(), 24), "07x80");
}

// F8 and the keys at work inside the input loop.

class SysopKeyDoorTest : public testing_support::KitTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
    state().ClosingSequenceOff = 1;
  }
};

TEST_F(SysopKeyDoorTest, F8SendsTheCallerBackToTheBbs) {
  platform::ConsoleLocate(10, 1);
  // Discards what the caller has received so far, so that the comparison after the key sees
  // nothing but the key's own output.
  TakeReceived();
  EXPECT_EQ(ExpectClosed([] { HandleSysopKey(testing_support::kF8); }), 0);
  EXPECT_EQ(TakeReceived(),
            "\r\n\r\n\r\n\x1b[0;1;31mSysop requested you return to PCBoard.\x07\r\n");
  EXPECT_EQ(ScreenLine(13), "Sysop requested you return to PCBoard.");
  EXPECT_EQ(Attr(13, 1), 0x0C);
}

TEST_F(SysopKeyDoorTest, F8AtTheKeyboardWhileWaitingForInput) {
  // The key is due five seconds into the wait, so it is InputLine that has to pick it up and pass
  // it on; the test does not call HandleSysopKey itself.
  keyboard().Press(testing_support::kF8, testing_support::Seconds(5));
  TakeReceived();
  EXPECT_EQ(ExpectClosed([] { InputLine("Name? ", 0, 0, Yellow); }), 0);
  EXPECT_NE(TakeReceived().find("Sysop requested you return to PCBoard."), std::string::npos);
}

TEST_F(SysopKeyDoorTest, SwitchKeysDuringInputShowOnTheBarAtOnce) {
  state().PageBell = -1;
  keyboard().Press(testing_support::kF4, testing_support::Seconds(1));
  keyboard().Press(testing_support::kAltN, testing_support::Seconds(2));
  keyboard().Type("ok\r", testing_support::Seconds(3));
  InputLine("Name? ", 0, 0, Yellow);
  // The two switch keys came before the typed text, yet neither they nor their zero characters end
  // up in the answer.
  EXPECT_EQ(state().InputText, "ok");
  EXPECT_EQ(state().PageBell, 0);
  EXPECT_EQ(state().SysopNext, -1);
  EXPECT_EQ(ScreenLine(24).substr(39, 4), "()  ");
  EXPECT_EQ(ScreenLine(25)[72], 'N');
  EXPECT_EQ(Attr(25, 73), kBlink);
  // Nothing of the bar reaches the caller.
  EXPECT_EQ(Received().find("Timeleft"), std::string::npos);
}

}  // namespace
}  // namespace kit
