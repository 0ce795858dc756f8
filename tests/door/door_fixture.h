// An installation of BELLHOP in a test's temporary directory (drive C), and
// the door run on the kit fixture's machine.
//
// A test writes a configuration file (the kit's four lines, then the door's
// nine), a drop file and, for PCBoard 14, PCBOARD.DAT, the users file and the
// caller log's directory; it scripts the caller's line and the sysop's
// keyboard on the virtual clock, runs RunDoor until the program ends, and
// reads the logs, the rewritten drop file and both screens.
#ifndef PORTICO_TESTS_DOOR_DOOR_FIXTURE_H_
#define PORTICO_TESTS_DOOR_DOOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/activity_log.h"
#include "door/door.h"
#include "door/settings.h"
#include "drivers/serial.h"
#include "kit/startup/kit_startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/settings.h"
#include "platform/errors.h"
#include "platform/host/console.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_line.h"

namespace door_testing {

using testing_support::Seconds;

// CR LF after each line.
inline std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// A text file's lines without their CR LF.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The console as a sysop's terminal that nobody watches, counting beeps.
class CountingConsole : public platform::ConsoleFrontEnd {
 public:
  explicit CountingConsole(int* beeps) : beeps_(beeps) {}
  bool IsHeadless() const override { return true; }
  void Beep() override { ++*beeps_; }
  bool RunEvents(int64_t) override { return false; }

 private:
  int* beeps_;
};

// A PCBOARD.SYS record of the PCBoard 14 layout.
struct Pcboard14 {
  std::string printer = " 0";  // offset 2
  std::string page_bell = "-1";
  std::string caller_alarm = " 0";
  char sysop_flag = ' ';
  char graphics = 'Y';
  std::string port_speed = "38400";
  std::string connect_speed = "14400";  // "Local" for a local caller
  int user_record = 2;
  std::string name = "JOHN QUINCY DOE";
  int minutes_left = 60;
  int node = 2;
  char port_digit = '1';  // '0' for none
  int credit = 0;         // offset 78

  std::string Bytes() const {
    std::string b(128, ' ');
    auto text = [&b](size_t offset, std::string value, size_t length) {
      value.resize(length, ' ');
      b.replace(offset, length, value);
    };
    auto int16 = [&b](size_t offset, int value) {
      b[offset] = static_cast<char>(value & 0xFF);
      b[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    text(2, printer, 2);
    text(4, page_bell, 2);
    text(6, caller_alarm, 2);
    b[8] = sysop_flag;
    b[11] = graphics;
    text(13, port_speed, 5);
    text(18, connect_speed, 5);
    int16(23, user_record);
    text(40, "SECRET", 12);
    int16(63, 1024);
    b[65] = 0;
    int16(78, credit);
    text(84, name, 25);
    int16(109, minutes_left);
    b[111] = static_cast<char>(node);
    for (int i = 0; i < 4; ++i)
      b[121 + i] = 0;
    b[125] = port_digit;
    return b;
  }
};

// How the door was left.
struct DoorEnd {
  std::optional<int> exit_code;  // set when the program ended
  std::string stderr_text;
};

// The nine door lines after the kit's four.
struct DoorLines {
  std::string unused = "1";
  std::array<std::string, 7> schedule;  // Sunday first
  std::string levels = "100;110";
  static DoorLines AllHours(char hour_flag) {
    DoorLines lines;
    lines.schedule.fill(std::string(24, hour_flag));
    return lines;
  }
};

class DoorTest : public testing_support::KitTest {
 protected:
  explicit DoorTest(int hour = 12, int minute = 0, int second = 0) : KitTest(hour, minute, second) {
    ClosePort();
    machine().AttachConsole(std::make_unique<CountingConsole>(&beeps_));
  }
  ~DoorTest() override {
    kit::CloseConfigFile();
    ClosePort();
  }

  // Writes CFG.CFG with the kit's lines (drop file, BBS name, sysop Pat
  // Keeper) and the door's lines.
  void WriteConfig(const std::string& drop_file, const DoorLines& lines) {
    std::vector<std::string> all = {drop_file, "Test Harbour BBS", "Pat", "Keeper", lines.unused};
    all.insert(all.end(), lines.schedule.begin(), lines.schedule.end());
    all.push_back(lines.levels);
    WriteConfigText(DosLines(all));
  }
  void WriteConfigText(const std::string& bytes) { dir().Write("CFG.CFG", bytes); }

  // A PCBoard 14 installation: PCB\NODE2\PCBOARD.SYS, PCBOARD.DAT beside it
  // (users file C:\PCB\USERS, caller log C:\PCB\CALLER + node 2, printer
  // `printer_line`), the users file with the caller at record 2 of level
  // `level`, and the configuration.
  void InstallPcboard14(const Pcboard14& sys, const DoorLines& lines, int level = 20,
                        const std::string& printer_line = "0") {
    dir().Write("PCB/NODE2/PCBOARD.SYS", sys.Bytes());
    dir().Write("PCB/NODE2/PCBOARD.DAT", DosLines(PcboardDatLines(printer_line)));
    std::string users(3 * 400, ' ');
    for (int record = 0; record < 3; ++record)
      users[record * 400 + 107] = static_cast<char>(record == 1 ? level : 110);
    users.replace(400, 15, "JOHN QUINCY DOE");
    dir().Write("PCB/USERS", users);
    WriteConfig("C:\\PCB\\NODE2\\PCBOARD.SYS", lines);
  }
  std::vector<std::string> PcboardDatLines(const std::string& printer_line) const {
    std::vector<std::string> lines(123);
    for (size_t i = 0; i < lines.size(); ++i)
      lines[i] = "bbs line " + std::to_string(i + 1);
    lines[28] = "C:\\PCB\\USERS";
    lines[29] = "C:\\PCB\\CALLER";
    lines[89] = "-1";
    lines[90] = "2";
    lines[118] = printer_line;
    return lines;
  }

  // A remote caller's line at COM1; call before RunTheDoor.
  testing_support::ScriptedLine& AttachCaller() {
    caller_ = &testing_support::AttachScriptedLine(machine(), 0);
    return *caller_;
  }
  testing_support::ScriptedLine& caller() { return *caller_; }

  // LPT1 behind a host path.
  void SetPrinter(const std::string& host_path) {
    platform::DosSettings& settings = machine().dos().settings();
    settings.printers[0] = host_path;
    settings.printer_named[0] = true;
  }

  // Runs the door with the command tail "CFG.CFG" and `keywords`.
  DoorEnd RunTheDoor(const std::string& keywords = "") {
    DoorEnd end;
    // As at process start (a case of a table runs the door again on the
    // test's machine); a port a lost caller left open is closed.
    kit::TheDoorState() = kit::DoorState{};
    door::TheDoorSettings() = door::DoorSettings{};
    door::LogField() = door::LogText{};
    ClosePort();
    ::testing::internal::CaptureStderr();
    try {
      door::RunDoor(keywords.empty() ? "CFG.CFG" : "CFG.CFG " + keywords);
    } catch (const platform::ProgramEnd& program_end) {
      end.exit_code = program_end.code;
    } catch (...) {
      end.stderr_text = ::testing::internal::GetCapturedStderr();
      ADD_FAILURE() << "the door ended by an exception: " << end.stderr_text;
      return end;
    }
    end.stderr_text = ::testing::internal::GetCapturedStderr();
    return end;
  }

  // What the caller received, as bytes and as their terminal shows it.
  std::string CallerBytes() {
    if (!caller_) return {};
    machine().RunEvents();
    return caller_->sent();
  }
  std::unique_ptr<testing_support::CallerScreen> View() {
    return std::make_unique<testing_support::CallerScreen>(CallerBytes());
  }
  std::string CallerText() {
    testing_support::CallerScreen view(CallerBytes());
    std::string text;
    for (int line = 1; line <= 25; ++line)
      text += view.Line(line) + "\n";
    return text;
  }
  // The console's text lines (no status bar), one per line.
  std::string ConsoleText() { return testing_support::Text(screen(), 1, 23); }

  std::string ActivityLog() { return Read("BELLHOP.LOG"); }
  std::vector<std::string> ActivityLines() { return SplitLines(ActivityLog()); }
  std::string CallerLog() { return Read("PCB/CALLER2"); }
  std::string ErrorReport() { return Read("Bellhop.ERR"); }
  std::string DropFile() { return Read("PCB/NODE2/PCBOARD.SYS"); }
  std::string Read(const std::string& relative) {
    return dir().Exists(relative) ? dir().Read(relative) : "";
  }

  int beeps() const { return beeps_; }

 private:
  static void ClosePort() {
    int16_t port = 1;
    int16_t status = 0;
    drivers::ComClose(port, status);
  }

  testing_support::ScriptedLine* caller_ = nullptr;
  int beeps_ = 0;
};

}  // namespace door_testing

#endif  // PORTICO_TESTS_DOOR_DOOR_FIXTURE_H_
