#include "door/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/startup/users_file.h"
#include "platform/errors.h"
#include "platform/runtime/byte_source.h"
#include "platform/runtime/console_print.h"
#include "tests/door/door_fixture.h"

namespace door {
namespace {

using door_testing::DoorTest;
using door_testing::DosLines;

TEST(SplitList, PiecesInOrderWithEmptyOnes) {
  const struct {
    const char* text;
    size_t slots;
    std::vector<std::string> pieces;
  } cases[] = {
      {"10;;30 ", 20, {"10", "", "30"}},
      {"20", 20, {"20"}},  // the separator is added before splitting
      {"20;", 20, {"20"}},
      {"", 20, {}},
      {"    ", 20, {}},
      {";", 20, {""}},
      {" 5 ; 6", 20, {" 5 ", " 6"}},
      {"abc;30", 20, {"abc", "30"}},
      {"1;2;3;4", 2, {"1", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitList(";", c.text, c.slots), c.pieces);
  }
}

TEST(SplitList, StopsAtTheLastSlotAndNeverPassesFifty) {
  std::string text;
  for (int i = 1; i <= 60; ++i)
    text += std::to_string(i) + ";";
  const std::vector<std::string> twenty = SplitList(";", text, kMaxForcePageLevels);
  ASSERT_EQ(twenty.size(), 20u);
  EXPECT_EQ(twenty.back(), "20");
  EXPECT_EQ(SplitList(";", text, 100).size(), kMaxListPieces);
}

TEST(SplitList, LongerSeparatorsAndNone) {
  EXPECT_EQ(SplitList("::", "a::b", 20), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitList("", "a;b", 20), (std::vector<std::string>{"a;b"}));
}

TEST(DayOfWeek, KnownDates) {
  const struct {
    int year, month, day, weekday;
  } cases[] = {
      {2026, 12, 21, 2},  // a Monday
      {2000, 2, 29, 3},   // leap day, a Tuesday
      {99, 12, 31, 6},    // 1999, a Friday
      {2024, 1, 15, 2},   // the test machine's Monday
      {2024, 1, 14, 1},   // Sunday
      {2024, 1, 20, 7},   // Saturday
      {1901, 1, 1, 3},    // a Tuesday
      {2099, 12, 31, 5},  // a Thursday
      {2024, 3, 1, 6},    // the day after a leap day, a Friday
      {2023, 3, 1, 4},    // Wednesday
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), c.weekday);
  }
}

TEST(DayOfWeek, EveryDayFrom1901To2099FollowsTheCalendar) {
  // 1 January 1901 was a Tuesday; each day moves the weekday on by one.
  int expected = 3;
  for (int year = 1901; year <= 2099; ++year) {
    const bool leap = year % 4 == 0;  // right for every year of this range
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= days[month - 1]; ++day) {
        ASSERT_EQ(DayOfWeek(year, month, day), expected) << year << "-" << month << "-" << day;
        expected = expected % 7 + 1;
      }
    }
  }
}

TEST(DayOfWeek, InvalidDatesGiveNine) {
  const struct {
    int year, month, day;
  } cases[] = {{2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}, {2024, 1, 32}, {-1, 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), 9) << c.year << "-" << c.month << "-" << c.day;
}

class TimeOfDayTest : public testing_support::KitTest {
 protected:
  TimeOfDayTest() : KitTest(21, 7, 9) {}
};

TEST_F(TimeOfDayTest, TakesTheClockTextApart) {
  clock().Advance(testing_support::Seconds(0.75));
  const ClockReading now = TimeOfDay();
  EXPECT_EQ(now.hour, 21);
  EXPECT_EQ(now.minute, 7);
  EXPECT_EQ(now.second, 9);
  EXPECT_EQ(now.seconds_since_midnight, 21 * 3600 + 7 * 60 + 9);
  clock().AdvanceToTimeOfDay(0, 0, 5);
  EXPECT_EQ(TimeOfDay().hour, 0);
  EXPECT_EQ(TimeOfDay().seconds_since_midnight, 5);
}

// The door's nine lines read from a text, as the kit leaves the file.
class ReadDoorSettingsTest : public DoorTest {
 protected:
  // The kit has read its four lines when the door reads on.
  void Read(const std::string& door_lines) {
    platform::StringSource source(DosLines({"C:\\DROP", "BBS", "Pat", "Keeper"}) + door_lines);
    platform::TextReader reader(source);
    for (int line = 1; line <= 4; ++line)
      reader.ReadLine();
    ReadDoorSettings(reader, "C:\\DOOR\\CFG.CFG");
  }
  // Reading that must end the program: what stderr got.
  std::string ReadFailing(const std::string& bytes) {
    ::testing::internal::CaptureStderr();
    bool ended = false;
    try {
      Read(bytes);
    } catch (const platform::ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.code, 0);
    }
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << "the program went on";
    return text;
  }
  const DoorSettings& settings() { return TheDoorSettings(); }
};

TEST_F(ReadDoorSettingsTest, ReadsScheduleAndLevels) {
  Read(DosLines({" 7 ", "YYYY", "  NNNNNNNNNYYYYYYYYYYYYNNN", "n,y", "\"Y,N\"", "x", "", "yN",
                 "20;30;100", "anything after is ignored"}));
  const DoorSettings& s = settings();
  EXPECT_EQ(s.PageSchedule[1], "YYYY");
  EXPECT_EQ(s.PageSchedule[2], "NNNNNNNNNYYYYYYYYYYYYNNN");  // leading blanks skipped
  EXPECT_EQ(s.PageSchedule[3], "n");                         // ends at the comma
  EXPECT_EQ(s.PageSchedule[4], "y");                         // ... and the rest is the next day's
  EXPECT_EQ(s.PageSchedule[5], "Y,N");
  EXPECT_EQ(s.PageSchedule[6], "x");
  EXPECT_EQ(s.PageSchedule[7], "");
  EXPECT_EQ(s.LevelsLine, "yN");  // the days shifted by one: Saturday's line is the levels line
}

TEST_F(ReadDoorSettingsTest, TheLevelsLineIsReadWhole) {
  Read(DosLines({"1", "Y", "Y", "Y", "Y", "Y", "Y", "Y", " 20, 30;\"100\" "}));
  EXPECT_EQ(settings().LevelsLine, " 20, 30;\"100\" ");
}

TEST_F(ReadDoorSettingsTest, AFileEndingEarlyNamesItAndTheMissingLine) {
  const std::vector<std::string> lines = {"1", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "20"};
  for (size_t present = 0; present < lines.size(); ++present) {
    SCOPED_TRACE(present);
    const std::vector<std::string> some(lines.begin(), lines.begin() + present);
    // The kit's four lines come first: the door's first line is line 5.
    EXPECT_EQ(ReadFailing(DosLines(some)),
              "Configuration file ( C:\\DOOR\\CFG.CFG ) ends before line " +
                  std::to_string(present + 5) + "!\n");
  }
}

TEST_F(ReadDoorSettingsTest, NothingReachesTheCallerNorTheLogs) {
  StartRemoteCaller();
  ReadFailing(DosLines({"1", "Y"}));
  EXPECT_EQ(Received(), "");
  EXPECT_FALSE(dir().Exists("BELLHOP.LOG"));
  EXPECT_EQ(ScreenLine(1), "Configuration file ( C:\\DOOR\\CFG.CFG ) ends before line 7!");
  EXPECT_EQ(Attr(1, 1), 0x0C);  // light red
}

// PCBOARD.DAT and PCBOARD.SYS of a PCBoard 14 node.
class Pcb14ExtrasTest : public DoorTest {
 protected:
  void SetUp() override {
    StartLocalCaller();
    state().BbsKind = "PCB14";
    state().DropFilePath = "C:\\PCB\\NODE2\\PCBOARD.SYS";
    state().UserRecord = 2;
    InstallPcboard14(door_testing::Pcboard14{}, door_testing::DoorLines::AllHours('Y'));
  }
  void WriteDat(const std::vector<std::string>& lines) {
    dir().Write("PCB/NODE2/PCBOARD.DAT", DosLines(lines));
  }
  const DoorSettings& settings() { return TheDoorSettings(); }
};

TEST_F(Pcb14ExtrasTest, ReadsTheLinesAndTheCallersRecord) {
  door_testing::Pcboard14 sys;
  sys.printer = "-1";
  dir().Write("PCB/NODE2/PCBOARD.SYS", sys.Bytes());
  ReadPcb14Extras();
  EXPECT_EQ(settings().PrinterOn, -1);
  EXPECT_EQ(state().UserFilePath, "C:\\PCB\\USERS");
  EXPECT_EQ(settings().CallerLogPath, "C:\\PCB\\CALLER2");  // line 90 is -1: line 91 appended
  EXPECT_EQ(settings().PrinterDevice, "0");
  EXPECT_EQ(state().Caller.SecurityLevel, 20);
}

TEST_F(Pcb14ExtrasTest, PrinterLineAndNodeLogSwitch) {
  const struct {
    const char* line90;
    const char* line91;
    const char* line119;
    const char* caller_log;
    const char* printer;
  } cases[] = {
      {"-1", "3", "1", "C:\\PCB\\CALLER3", "LPT1"},
      {"-1", " 7, more", "2", "C:\\PCB\\CALLER7", "LPT2"},
      {"0", "3", "0", "C:\\PCB\\CALLER", "0"},
      {" -1", "3", "", "C:\\PCB\\CALLER", "LPT"},  // not exactly -1; an empty line
      {"-1", "", " 0", "C:\\PCB\\CALLER", "LPT 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller_log);
    TheDoorSettings() = DoorSettings{};
    std::vector<std::string> lines = PcboardDatLines(c.line119);
    lines[89] = c.line90;
    lines[90] = c.line91;
    WriteDat(lines);
    ReadPcb14Extras();
    EXPECT_EQ(settings().CallerLogPath, c.caller_log);
    EXPECT_EQ(settings().PrinterDevice, c.printer);
  }
}

TEST_F(Pcb14ExtrasTest, LinesAfter119AreNotNeeded) {
  std::vector<std::string> lines = PcboardDatLines("1");
  lines.resize(119);
  WriteDat(lines);
  ReadPcb14Extras();
  EXPECT_EQ(settings().PrinterDevice, "LPT1");
}

TEST_F(Pcb14ExtrasTest, FailuresAreThrownForTheTrap) {
  const auto number_of = [&] {
    try {
      ReadPcb14Extras();
    } catch (const platform::DosError& error) {
      return error.number;
    }
    return 0;
  };
  std::vector<std::string> lines = PcboardDatLines("1");
  lines.resize(118);
  WriteDat(lines);
  EXPECT_EQ(number_of(), platform::kInputPastEnd);  // fewer than 119 lines

  std::filesystem::remove(dir().Host("PCB/NODE2/PCBOARD.DAT"));
  EXPECT_EQ(number_of(), platform::kFileNotFound);

  std::filesystem::remove(dir().Host("PCB/NODE2/PCBOARD.SYS"));
  EXPECT_EQ(number_of(), platform::kFileNotFound);
  EXPECT_FALSE(dir().Exists("PCB/NODE2/PCBOARD.SYS")) << "a missing drop file was made";
}

TEST_F(Pcb14ExtrasTest, AUsersFileWithoutTheCallerIsError53) {
  const struct {
    const char* name;
    std::string users;  // "" removes the file
    const char* message;
    const char* detail;
  } cases[] = {
      {"missing", "", "Can't find users file!", "users file \"C:\\PCB\\USERS\""},
      {"short", std::string(400, ' '), "Record 2 is not in users file ( C:\\PCB\\USERS )!",
       "no record 2 in the users file \"C:\\PCB\\USERS\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine().bios().screen() = platform::Screen{};
    platform::ConsoleLocate(1, 1);
    if (c.users.empty()) {
      std::filesystem::remove(dir().Host("PCB/USERS"));
    } else {
      dir().Write("PCB/USERS", c.users);
    }
    int number = 0;
    std::string detail;
    try {
      ReadPcb14Extras();
    } catch (const platform::DosError& error) {
      number = error.number;
      detail = error.detail;
    }
    EXPECT_EQ(number, platform::kFileNotFound);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(ScreenLine(1), c.message);
  }
}

}  // namespace
}  // namespace door
