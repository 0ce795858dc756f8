#include "door/activity_log.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "door/settings.h"
#include "platform/errors.h"
#include "tests/door/door_fixture.h"

namespace door {
namespace {

using door_testing::DoorLines;
using door_testing::Pcboard14;
using testing_support::Seconds;

constexpr const char* kStamp = "01-15-24 (12:00) ";  // the test machine's Monday noon

// A PCBoard 14 node with its caller log, the printer on LPT1 unless a test
// says otherwise.
class ActivityLogTest : public door_testing::DoorTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
    InstallPcboard14(Pcboard14{}, DoorLines::AllHours('Y'));
    state().BbsKind = "PCB14";
    state().DropFilePath = "C:\\PCB\\NODE2\\PCBOARD.SYS";
    settings().CallerLogPath = "C:\\PCB\\CALLER2";
    settings().PrinterDevice = "0";
  }
  DoorSettings& settings() { return TheDoorSettings(); }
  void PrintOn(const std::string& host_path) {
    SetPrinter(host_path);
    settings().PrinterOn = -1;
    settings().PrinterDevice = "LPT1";
  }
  // A failing call: its error number, 0 when it did not fail.
  int FailureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const platform::DosError& error) {
      return error.number;
    }
    return 0;
  }
};

TEST_F(ActivityLogTest, EntriesAndTheirLinesInBellhopLog) {
  const struct {
    std::string entry;
    std::string line;
  } cases[] = {
      {"      John Doe Entered Bellhop Door",
       std::string(kStamp) + " John Doe Entered Bellhop Door"},
      {"          Results of Page: Page not allowed at this time",
       std::string(15, ' ') + "Results of Page: Page not allowed at this time"},
      {"          Reason for Page:  ten blanks ",
       std::string(15, ' ') + "Reason for Page:  ten blanks"},
      // Nine blanks are not a detail's indent; a text of fewer than ten
      // characters keeps the dated stamp.
      {"         x", std::string(kStamp) + "    x"},
      {"     abc", std::string(kStamp) + "abc"},
      {"abc", std::string(kStamp)},
      {"", std::string(kStamp)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    Log(c.entry);
    EXPECT_EQ(ActivityLog(), c.line + "\r\n");
  }
}

TEST_F(ActivityLogTest, NodesWritingAtOnceNeverTearALine) {
  // Two nodes: this process and a child, each logging as fast as it can.
  constexpr int kEntries = 400;
  const std::string ours = "      Node One Caller Entered Bellhop Door";
  const std::string theirs = "          Reason for Page: node two is writing as well";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < kEntries; ++i)
      Log(theirs);
    _exit(0);
  }
  for (int i = 0; i < kEntries; ++i)
    Log(ours);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto field = [](const std::string& text) {
    return text + std::string(62 - text.size(), ' ');
  };
  int mine = 0;
  int other = 0;
  for (const std::string& line : door_testing::SplitLines(CallerLog())) {
    if (line == field(ours)) {
      ++mine;
    } else {
      ASSERT_EQ(line, field(theirs));
      ++other;
    }
  }
  EXPECT_EQ(mine, kEntries);
  EXPECT_EQ(other, kEntries);
  const std::vector<std::string> log = ActivityLines();
  ASSERT_EQ(log.size(), 2u * kEntries);
  for (const std::string& line : log) {
    ASSERT_TRUE(line == std::string(kStamp) + " Node One Caller Entered Bellhop Door" ||
                line == std::string(15, ' ') + "Reason for Page: node two is writing as well")
        << line;
  }
}

TEST_F(ActivityLogTest, TheCallerLogGetsTheWholeFieldAndEveryLineIsAppended) {
  Log("      John Doe Entered Bellhop Door");
  clock().Advance(Seconds(61));
  Log("          Reason for Page: printer jam");
  const std::string first = "      John Doe Entered Bellhop Door";
  const std::string second = "          Reason for Page: printer jam";
  EXPECT_EQ(CallerLog(), first + std::string(62 - first.size(), ' ') + "\r\n" + second +
                             std::string(62 - second.size(), ' ') + "\r\n");
  EXPECT_EQ(CallerLog().size(), 128u);
  EXPECT_EQ(ActivityLog(), std::string(kStamp) + " John Doe Entered Bellhop Door\r\n" +
                               std::string(15, ' ') + "Reason for Page: printer jam\r\n");
}

TEST_F(ActivityLogTest, LongEntriesAreCutAtSixtyTwo) {
  const std::string name(30, 'N');
  Log("      " + name + " Entered Bellhop Door");  // 57 characters
  const std::string reason(50, 'r');
  Log("          Reason for Page: " + reason);
  const std::string cut = "          Reason for Page: " + reason.substr(0, 35);
  EXPECT_EQ(CallerLog(), "      " + name + " Entered Bellhop Door     \r\n" + cut + "\r\n");
  EXPECT_EQ(ActivityLines()[0], std::string(kStamp) + " " + name + " Entered Bellhop Door");
  EXPECT_EQ(ActivityLines()[1], std::string(15, ' ') + "Reason for Page: " + reason.substr(0, 35));
}

TEST_F(ActivityLogTest, TheSeparatorGoesToBellhopLogOnly) {
  LogSeparator();
  EXPECT_EQ(ActivityLog(), std::string(62, '*') + "\r\n");
  EXPECT_EQ(CallerLog(), "");
}

TEST_F(ActivityLogTest, ControlBytesReachTheLogsAsQuestionMarks) {
  PrintOn(dir().Host("printer.txt"));
  const std::string reason = "hi\x1b[2J\r\n01-15-24 Sysop\x7f\x07\t\xE1";
  Log("          Reason for Page: " + reason);
  const std::string safe = "hi?[2J??01-15-24 Sysop???\xE1";
  EXPECT_EQ(ActivityLog(), std::string(15, ' ') + "Reason for Page: " + safe + "\r\n");
  const std::string field = "          Reason for Page: " + safe;
  EXPECT_EQ(CallerLog(), field + std::string(62 - field.size(), ' ') + "\r\n");
  EXPECT_EQ(Read("printer.txt"), field + std::string(62 - field.size(), ' ') + "\r\n");
  // The entry itself keeps the bytes as typed.
  EXPECT_EQ(LogField().Text().substr(27, 4), "hi\x1b[");
}

TEST_F(ActivityLogTest, OnlyPcboard14WritesTheCallerLogAndThePrinter) {
  PrintOn(dir().Host("printer.txt"));
  for (const char* kind : {"PCB121", "PCB122", "DOORSYS", "WILDCAT", "RBBS", "DOOR32"}) {
    SCOPED_TRACE(kind);
    state().BbsKind = kind;
    Log("      John Doe Entered Bellhop Door");
    EXPECT_EQ(CallerLog(), "");
    EXPECT_EQ(Read("printer.txt"), "");
  }
  EXPECT_EQ(ActivityLines().size(), 6u);
}

TEST_F(ActivityLogTest, ThePrinterPrintsWhileItIsOnAndNamed) {
  const std::string printer = dir().Host("printer.txt");
  const struct {
    double printer_on;
    const char* device;
    bool printed;
  } cases[] = {{-1, "LPT1", true}, {-1, "0", false}, {0, "LPT1", false}, {1, "LPT1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.printer_on));
    std::filesystem::remove(printer);
    PrintOn(printer);
    settings().PrinterOn = c.printer_on;
    settings().PrinterDevice = c.device;
    Log("      John Doe Entered Bellhop Door");
    EXPECT_EQ(
        Read("printer.txt"),
        c.printed ? "      John Doe Entered Bellhop Door" + std::string(27, ' ') + "\r\n" : "");
  }
}

TEST_F(ActivityLogTest, APrinterThatFailsIsSwitchedOffAndTheRunGoesOn) {
  const struct {
    const char* why;
    std::string host_path;
    bool named;
  } cases[] = {
      {"out of paper (27)", "/dev/full", true},
      {"a fault (25): no device there", "/nonexistent/lp0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    InstallPcboard14(Pcboard14{.printer = "-1"}, DoorLines::AllHours('Y'));
    std::filesystem::remove(dir().Host("BELLHOP.LOG"));
    std::filesystem::remove(dir().Host("PCB/CALLER2"));
    const std::string before = DropFile();
    PrintOn(c.host_path);
    machine().dos().settings().printer_named[0] = c.named;

    Log("      John Doe Entered Bellhop Door");
    EXPECT_EQ(settings().PrinterOn, 0);
    const std::string after = DropFile();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(2, 2), " 0");
    EXPECT_EQ(after.substr(0, 2) + after.substr(4), before.substr(0, 2) + before.substr(4));
    // The entry still reaches both logs, and so does the next one.
    Log("          Reason for Page: x");
    EXPECT_EQ(ActivityLines().size(), 2u);
    EXPECT_EQ(CallerLog().size(), 128u);
  }
}

TEST_F(ActivityLogTest, APrinterNameThatIsNoPrinterIsAFailureOfItsOwn) {
  for (const char* device : {"LPT", "LPT 0", "LPT4", "LPTC:\\LOG"}) {
    SCOPED_TRACE(device);
    settings().PrinterOn = -1;
    settings().PrinterDevice = device;
    EXPECT_EQ(FailureOf([] { Log("      John Doe Entered Bellhop Door"); }),
              platform::kDeviceUnavailable);
    EXPECT_EQ(settings().PrinterOn, -1);
  }
  EXPECT_FALSE(dir().Exists("LPT"));
  EXPECT_FALSE(dir().Exists("LPT 0"));
}

TEST_F(ActivityLogTest, AMissingCallerLogDirectoryFails) {
  settings().CallerLogPath = "C:\\NOWHERE\\CALLER2";
  EXPECT_EQ(FailureOf([] { Log("      John Doe Entered Bellhop Door"); }), platform::kPathNotFound);
}

TEST_F(ActivityLogTest, FatalErrorOfThePrinterClearsTheFlagAndReturns) {
  for (const int number : {24, 25, 27}) {
    SCOPED_TRACE(number);
    InstallPcboard14(Pcboard14{.printer = "-1"}, DoorLines::AllHours('Y'));
    settings().PrinterOn = -1;
    FatalError(number, 12);
    EXPECT_EQ(settings().PrinterOn, 0);
    EXPECT_EQ(DropFile().substr(2, 2), " 0");
    EXPECT_EQ(Received(), "");
    EXPECT_EQ(ErrorReport(), "");
  }
}

TEST_F(ActivityLogTest, FatalErrorReportsAndClosesTheDoor) {
  state().ClosingSequenceOff = 1;  // as the door has it by then
  ::testing::internal::CaptureStderr();
  const int code = ExpectClosed([] { FatalError(53, 8, "PCBOARD.DAT: No such file"); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "bellhop: Error Number  53 at line  8: PCBOARD.DAT: No such file\n");
  EXPECT_EQ(ErrorReport(), "Error Number  53 at line  8 on 01-15-2024 at 12:00:00\r\n");
  const std::unique_ptr<testing_support::CallerScreen> view = CallerView();
  EXPECT_EQ(view->Line(4), "A fatal error has occurred, Program Aborting.....");
  EXPECT_EQ(view->Line(5), "Please Notify Sysop of this error:");
  EXPECT_EQ(view->Line(6), "Error Number  53 at line  8");
  EXPECT_EQ(view->Colour(4, 1), 14);
  EXPECT_NE(Received().find("Program Aborting.....\x07"), std::string::npos) << "no bell";
  EXPECT_EQ(ScreenLine(4), "A fatal error has occurred, Program Aborting.....");
  EXPECT_EQ(ScreenLine(6), "Error Number  53 at line  8");
  // The pause of three seconds, then five line ends, then the close.
  EXPECT_GE(Now(), Seconds(2));
  EXPECT_LE(Now(), Seconds(3.1));
  EXPECT_TRUE(Received().ends_with("\r\n\r\n\r\n\r\n\r\n"));
  EXPECT_EQ(ActivityLog(), "") << "no Exited entry";
}

TEST_F(ActivityLogTest, AnErrorReportThatCannotBeWrittenStillReachesConsoleAndStderr) {
  dir().MakeDir("Bellhop.ERR");
  ::testing::internal::CaptureStderr();
  const int code = ExpectClosed([] { FatalError(61, 12); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err.find("bellhop: Error Number  61 at line  12\n"), 0u) << err;
  EXPECT_NE(err.find("bellhop: Bellhop.ERR cannot be written"), std::string::npos) << err;
  EXPECT_EQ(ScreenLine(6), "Error Number  61 at line  12");
}

TEST_F(ActivityLogTest, ACallerWhoHangsUpDuringTheReportLeavesTheErrorReport) {
  line().DropCarrierAt(Seconds(1));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ExpectClosed([] { FatalError(70, 13); }), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ErrorReport(), "Error Number  70 at line  13 on 01-15-2024 at 12:00:00\r\n");
  EXPECT_NE(ConsoleText().find("Carrier Dropped..."), std::string::npos);
}

}  // namespace
}  // namespace door
