#include "kit/startup/door32_drop_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drivers/serial.h"
#include "kit/startup/kit_startup.h"
#include "platform/host/stream_line.h"
#include "platform/line_handover.h"
#include "platform/unique_fd.h"
#include "tests/kit/startup/drop_file_fixture.h"
#include "tests/support/pty.h"
#include "tests/support/scripted_line.h"

namespace kit {
namespace {

using testing_support::DosLines;
using testing_support::Ending;
using testing_support::Lines;
using testing_support::ScriptedLine;

// An environment variable set (or unset, for null) for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A descriptor moved to a number of several hundreds, as a busy BBS hands
// them over, and without close-on-exec, as an inherited one is.
int Renumbered(int fd, int from = 400) {
  const int moved = fcntl(fd, F_DUPFD, from);
  close(fd);
  return moved;
}

// The two ends of a connection: the caller's and the one the BBS left open
// for the door, renumbered.
struct Connection {
  platform::UniqueFd caller;
  int door = -1;
};
Connection Connect() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  return {platform::UniqueFd(ends[0]), Renumbered(ends[1])};
}

std::string ReadSome(int fd) {
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class Door32Test : public testing_support::DropFileTest {
 protected:
  // Fixtures shaped like the files BBS packages write.
  static std::string Fixture(const std::string& relative) {
    return testing_support::ReadFile(std::filesystem::path(PORTICO_FIXTURES) / "door32" / relative);
  }
  static std::string Edited(const std::string& bytes,
                            const std::vector<std::pair<int, std::string>>& edits) {
    std::vector<std::string> lines = Lines(bytes);
    for (const auto& [line, text] : edits)
      lines.at(line - 1) = text;
    return DosLines(lines);
  }
  void UseDropFile(const std::string& bytes) {
    s().DropFilePath = Put("node2/door32.sys", bytes).string();
    s().SysopFirstName = "Priya";
    s().SysopLastName = "Castellane";
  }
  std::string Failure(int line, const std::string& what) {
    return "Drop file ( " + s().DropFilePath + " ) line " + std::to_string(line) + ": " + what +
           "!\n";
  }
  // COM1's line is still the one the test attached: the handle was not used.
  bool Com1Untouched() {
    return dynamic_cast<ScriptedLine*>(platform::TheMachine().line(0)) != nullptr;
  }

  // The host named COM1's line itself (as PORTICO_COM1 does), on the
  // machine the step runs on: the handle is not used.
  void HostNamesCom1() { host_named_com1_ = true; }
  Ending Run(const std::function<void()>& step) {
    if (host_named_com1_) platform::SetHostLineSettings(platform::TheMachine(), {.com1_set = true});
    return DropFileTest::Run(step);
  }

  bool host_named_com1_ = false;
  // Unset unless a test sets them: the page bell is the kind's own, and the
  // kit never looks at PORTICO_COM1 itself.
  ScopedEnv com1_{"PORTICO_COM1", nullptr};
  ScopedEnv page_bell_{"PORTICO_PAGE_BELL", nullptr};
};

TEST_F(Door32Test, ReadsTheCallerFromFilesAsBbsPackagesWriteThem) {
  const struct {
    const char* fixture;
    bool remote;
    int32_t baud;
    const char* name;
    const char* first_name;
    int32_t user_record;
    int32_t level;
    double minutes;
    int32_t ansi;
    int32_t node;
    int sysop;
  } cases[] = {
      {"synchronet_telnet/door32.sys", true, 38400, "Delphine Okoro", "Delphine", 17, 20, 45, 1, 2,
       0},
      // A Windows handle of several hundreds, a 12th line left empty.
      {"elebbs_telnet/DOOR32.SYS", true, 115200, "Marisol Duvane", "Marisol", 3, 500, 32719, 1, 4,
       0},
      // Handle 1, standard output: a placeholder, for the door runs on stdio.
      {"mystic_stdio/door32.sys", true, 38400, "Cornelius Brandt", "Cornelius", 5, 30, 60, 1, 3, 0},
      // A serial caller in plain ASCII; "1" is the port, written as the handle.
      {"mbse_serial/door32.sys", true, 19200, "Estelle Vantree", "Estelle", 4, 20, 90, 0, 1, 0},
      {"local/door32.sys", false, 1, "Priya Castellane", "Priya", 1, 110, 1440, 1, 1, 1},
  };
  // The line is the one the host named, so the handle is not looked at.
  HostNamesCom1();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    ScriptedLine& line = testing_support::AttachScriptedLine(fresh.machine(), 0);
    UseDropFile(Fixture(c.fixture));
    const Ending end = Run(ReadDoor32);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;

    EXPECT_EQ(s().BaudRate, c.baud);
    EXPECT_EQ(s().ComPort, c.remote ? 1 : 0);
    EXPECT_EQ(s().DataBits, 8);
    EXPECT_EQ(s().CallerName, c.name);
    EXPECT_EQ(s().CallerFirstName, c.first_name);
    EXPECT_EQ(s().UserRecord, c.user_record);
    EXPECT_EQ(s().Caller.SecurityLevel, c.level);
    EXPECT_EQ(s().MinutesAllowed, c.minutes);
    EXPECT_EQ(s().AnsiMode, c.ansi);
    EXPECT_EQ(s().NodeNumber, c.node);
    EXPECT_EQ(s().CallerIsSysop, c.sysop);
    EXPECT_EQ(s().SysopName, "Priya Castellane");
    EXPECT_EQ(s().PageBell, 0);
    EXPECT_EQ(s().CallerAlarm, 0);
    EXPECT_EQ(s().PortName, "");
    EXPECT_EQ(s().LocalPrintOff, 0);
    EXPECT_EQ(s().LastColour, 7);
    EXPECT_EQ(s().EntryTime, "12:00");
    // From 12:00 the day has 719 minutes more; a longer allowance is cut.
    EXPECT_EQ(s().MinutesLeft, std::min(c.minutes, 1439.0));
    if (c.remote) {
      ASSERT_FALSE(line.formats().empty());
      EXPECT_EQ(line.formats().back(),
                (platform::LineFormat{c.baud, 8, platform::Parity::kNone, 1}));
    } else {
      EXPECT_TRUE(line.formats().empty());  // local: no port opened
    }
  }
}

TEST_F(Door32Test, NamesAndNumbersAreWholeLines) {
  HostNamesCom1();
  testing_support::AttachScriptedLine(machine(), 0);
  UseDropFile(Edited(
      Fixture("synchronet_telnet/door32.sys"),
      {{5, " 17 "}, {6, "Okoro, Delphine  "}, {8, "20 (new user)"}, {9, "45.5"}, {11, "  2"}}));
  ASSERT_FALSE(Run(ReadDoor32).exit_code);
  // A comma is part of the name; trailing blanks are not.
  EXPECT_EQ(s().CallerName, "Okoro, Delphine");
  EXPECT_EQ(s().CallerFirstName, "Okoro,");
  EXPECT_EQ(s().UserRecord, 17);
  EXPECT_EQ(s().Caller.SecurityLevel, 20);
  EXPECT_EQ(s().MinutesAllowed, 45.5);
  EXPECT_EQ(s().NodeNumber, 2);
}

TEST_F(Door32Test, EveryGraphicsEmulationIsAnAnsiCaller) {
  const struct {
    const char* emulation;
    int32_t ansi;
  } cases[] = {{"0", 0}, {"1", 1},  {"2", 1}, {"3", 1},   {"4", 1},
               {"5", 0}, {"-1", 0}, {"", 0},  {"ANSI", 0}};
  HostNamesCom1();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emulation);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    testing_support::AttachScriptedLine(fresh.machine(), 0);
    UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{10, c.emulation}}));
    ASSERT_FALSE(Run(ReadDoor32).exit_code);
    EXPECT_EQ(s().AnsiMode, c.ansi);
  }
}

// Over telnet the rate is a figure; a serial rate is real, and one the UART
// cannot run at opens the port at the nearest it can, never a failed page.
TEST_F(Door32Test, ATelnetRateIsNominalASerialRateIsRealOrTheNearest) {
  const struct {
    const char* comm_type;
    const char* rate;
    int32_t baud;        // BaudRate
    int32_t programmed;  // the port's rate
  } cases[] = {
      {"2", "38400", 38400, 38400},
      {"2", "115200", 115200, 115200},
      {"2", "2400", 2400, 2400},
      {"2", "57600", 115200, 115200},  // no rate the port can be set to
      {"2", "14400", 115200, 115200},
      {"2", "0", 115200, 115200},
      {"2", "1", 115200, 115200},  // never local mode
      {"2", "fast", 115200, 115200},
      {"1", "19200", 19200, 19200},
      {"1", "38400", 38400, 38400},
      {"1", "57600", 57600, 57600},
      {"1", "14400", 14400, 19200},
      {"1", "0", 0, kNoGivenRate},
      {"1", "1", 0, kNoGivenRate},
  };
  HostNamesCom1();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comm_type) + " " + c.rate);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    ScriptedLine& line = testing_support::AttachScriptedLine(fresh.machine(), 0);
    UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{1, c.comm_type}, {3, c.rate}}));
    const Ending end = Run(ReadDoor32);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    EXPECT_EQ(s().BaudRate, c.baud);
    ASSERT_FALSE(line.formats().empty());
    EXPECT_EQ(line.formats().back().baud, c.programmed);
  }
}

TEST_F(Door32Test, TheTelnetHandleBecomesComOneWithTelnetHandling) {
  Connection connection = Connect();
  ASSERT_GE(connection.door, 400);
  // The line the host opened for COM1 by default gives way to the handle.
  testing_support::AttachScriptedLine(machine(), 0);
  UseDropFile(
      Edited(Fixture("synchronet_telnet/door32.sys"), {{2, std::to_string(connection.door)}}));
  const Ending end = Run(ReadDoor32);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;

  auto* line = dynamic_cast<platform::StreamLine*>(machine().line(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->HostDescriptor(), connection.door);
  EXPECT_NE(line->telnet(), nullptr);
  EXPECT_EQ(s().BaudRate, 38400);

  // The door's telnet offers reach the caller: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
  machine().Idle();
  EXPECT_EQ(ReadSome(connection.caller.get()), "\xFF\xFB\x01\xFF\xFB\x03");

  // The caller's negotiation is taken off its data; CR NUL is CR.
  const std::string typed("\xFF\xFD\x01Y\r\0", 6);
  ASSERT_EQ(write(connection.caller.get(), typed.data(), typed.size()), 6);
  std::string received;
  for (int pass = 0; pass < 20 && received.size() < 2; ++pass) {
    machine().Idle();
    std::string buffer(16, '\0');
    int16_t port = 1;
    int16_t count = 0;
    int16_t status = 0;
    drivers::ComRead(port, buffer, count, status);
    ASSERT_EQ(status, 0);
    received += buffer.substr(0, static_cast<size_t>(count));
  }
  EXPECT_EQ(received, "Y\r");
}

TEST_F(Door32Test, ASerialHandleMayBeATerminalOrASocketWithoutTelnet) {
  testing_support::Pty pty;
  Connection connection = Connect();
  const struct {
    const char* what;
    int handle;
  } cases[] = {
      {"a terminal", Renumbered(dup(pty.slave()))},
      {"a socket", connection.door},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    UseDropFile(Edited(Fixture("mbse_serial/door32.sys"), {{2, std::to_string(c.handle)}}));
    const Ending end = Run(ReadDoor32);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    auto* line = dynamic_cast<platform::StreamLine*>(fresh.machine().line(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->HostDescriptor(), c.handle);
    EXPECT_EQ(line->telnet(), nullptr);
    EXPECT_EQ(s().BaudRate, 19200);
  }
}

TEST_F(Door32Test, AHandleThatIsNoLineTheBbsHandedOverStopsStartUp) {
  const std::string file = (dir() / "door.cfg").string();
  testing_support::WriteFile(file, "C:\\BBS\\DOOR32.SYS\r\n");
  const int regular_file = Renumbered(open(file.c_str(), O_RDONLY));
  const int free_number = Renumbered(open("/dev/null", O_RDONLY), 700);
  close(free_number);
  const struct {
    std::string handle;
    std::string what;
  } cases[] = {
      {std::to_string(free_number),
       "handle " + std::to_string(free_number) + " is not an open descriptor"},
      // The door's own configuration file, say, must never become the line.
      {std::to_string(regular_file), "handle " + std::to_string(regular_file) +
                                         " is a regular file, neither a socket nor a terminal"},
      {"abc", "handle \"abc\" is no descriptor"},
      {"-1", "handle \"-1\" is no descriptor"},
      {"", "handle \"\" is no descriptor"},
      {"8 9", "handle \"8 9\" is no descriptor"},
      {"99999999999", "handle \"99999999999\" is no descriptor"},
      {std::string("8\x1b[2J", 5), "handle \"8?[2J\" is no descriptor"},
      {std::string(40, '7'), "handle \"" + std::string(24, '7') + "...\" is no descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    testing_support::AttachScriptedLine(fresh.machine(), 0);
    UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{2, c.handle}}));
    const Ending end = Run(ReadDoor32);
    ASSERT_TRUE(end.exit_code);
    EXPECT_EQ(*end.exit_code, 0);
    EXPECT_EQ(end.stderr_text, Failure(2, c.what));
    EXPECT_TRUE(Com1Untouched());
    const platform::Screen& screen = fresh.machine().bios().screen();
    EXPECT_EQ(testing_support::AttrAt(screen, 1, 1), 0x0C);  // light red
  }
  close(regular_file);
}

TEST_F(Door32Test, AHandleAlreadyBehindComTwoIsRefused) {
  Connection connection = Connect();
  testing_support::AttachScriptedLine(machine(), 0);
  machine().AttachLine(
      1, std::make_unique<platform::StreamLine>(connection.door, connection.door, true));
  UseDropFile(
      Edited(Fixture("synchronet_telnet/door32.sys"), {{2, std::to_string(connection.door)}}));
  const Ending end = Run(ReadDoor32);
  ASSERT_TRUE(end.exit_code);
  EXPECT_EQ(end.stderr_text,
            Failure(2, "handle " + std::to_string(connection.door) + " is COM2's line already"));
  EXPECT_TRUE(Com1Untouched());
}

TEST_F(Door32Test, ALineTheHostNamedWinsOverTheHandle) {
  // Even a handle that is no number is not looked at.
  for (const char* handle : {"1", "abc", "8", "0"}) {
    SCOPED_TRACE(handle);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    ScriptedLine& line = testing_support::AttachScriptedLine(fresh.machine(), 0);
    HostNamesCom1();
    UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{2, handle}}));
    const Ending end = Run(ReadDoor32);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    EXPECT_TRUE(Com1Untouched());
    ASSERT_FALSE(line.formats().empty());
    EXPECT_EQ(line.formats().back().baud, 38400);
  }
}

TEST_F(Door32Test, TheKitAsksTheHostNotTheEnvironment) {
  // PORTICO_COM1 in this process's environment, but no host read it: the
  // handle is the line.
  com1_.Set("stdio");
  Connection connection = Connect();
  testing_support::AttachScriptedLine(machine(), 0);
  UseDropFile(
      Edited(Fixture("synchronet_telnet/door32.sys"), {{2, std::to_string(connection.door)}}));
  const Ending end = Run(ReadDoor32);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  EXPECT_FALSE(Com1Untouched());
  EXPECT_EQ(machine().line(0)->HostDescriptor(), connection.door);
}

TEST_F(Door32Test, ATelnetHandleThatIsATerminalIsServedAsATerminal) {
  // A host's own telnet or ssh server hands over the pty it runs the door on.
  testing_support::Pty pty;
  for (const char* charset : {"cp437", "utf8"}) {
    SCOPED_TRACE(charset);
    const int handle = Renumbered(dup(pty.slave()));  // the line closes it
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    const bool utf8 = std::string(charset) == "utf8";
    platform::SetHostLineSettings(fresh.machine(),
                                  {.handed_over_charset = utf8 ? platform::CallerCharset::kUtf8
                                                               : platform::CallerCharset::kCp437});
    UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{2, std::to_string(handle)}}));
    const Ending end = Run(ReadDoor32);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    auto* line = dynamic_cast<platform::StreamLine*>(fresh.machine().line(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->HostDescriptor(), handle);
    EXPECT_EQ(line->telnet(), nullptr);  // no telnet on a terminal
    EXPECT_TRUE(line->PollsModemLines());
    EXPECT_EQ(line->Charset(),
              utf8 ? platform::CallerCharset::kUtf8 : platform::CallerCharset::kCp437);
    // The door's box corner reaches the caller's side of the pty.
    line->Send(0xC9);
    line->Flush();
    char shown[8] = {};
    const ssize_t n = read(pty.master(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              utf8 ? "\xE2\x95\x94" : "\xC9");
  }
}

TEST_F(Door32Test, ALocalCallerHasNoHandle) {
  // Unset PORTICO_COM1 and a handle that names nothing: local mode reads
  // neither.
  UseDropFile(Edited(Fixture("local/door32.sys"), {{2, "junk"}, {3, "junk"}}));
  const Ending end = Run(ReadDoor32);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  EXPECT_EQ(s().BaudRate, 1);
  EXPECT_EQ(s().ComPort, 0);
  EXPECT_EQ(machine().line(0), nullptr);
}

TEST_F(Door32Test, ACommTypeOtherThanZeroToTwoStopsStartUp) {
  HostNamesCom1();
  for (const char* type : {"3", "9", "-1", "", "telnet", "2x", "1 2"}) {
    SCOPED_TRACE(type);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{1, type}}));
    const Ending end = Run(ReadDoor32);
    ASSERT_TRUE(end.exit_code);
    EXPECT_EQ(end.stderr_text,
              Failure(1, std::string("comm type \"") + type + "\" is not 0, 1 or 2"));
  }
  // Blanks around the digit are no matter.
  TheDoorState() = DoorState{};
  testing_support::AttachScriptedLine(machine(), 0);
  UseDropFile(Edited(Fixture("synchronet_telnet/door32.sys"), {{1, " 2 "}}));
  EXPECT_FALSE(Run(ReadDoor32).exit_code);
}

TEST_F(Door32Test, AFileEndingEarlyNamesTheMissingLine) {
  const std::vector<std::string> lines = Lines(Fixture("synchronet_telnet/door32.sys"));
  for (const size_t kept : {size_t{0}, size_t{1}, size_t{6}, size_t{10}}) {
    SCOPED_TRACE(kept);
    TheDoorState() = DoorState{};
    UseDropFile(
        DosLines(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(kept))));
    const Ending end = Run(ReadDoor32);
    ASSERT_TRUE(end.exit_code);
    EXPECT_EQ(end.stderr_text, "Drop file ( " + s().DropFilePath + " ) ends before line " +
                                   std::to_string(kept + 1) + "!\n");
    EXPECT_EQ(s().CallerName, "");  // nothing was taken from it
  }
}

TEST_F(Door32Test, JunkIsReadOrRefusedNeverACrash) {
  HostNamesCom1();
  std::mt19937 random(10);
  std::vector<std::string> files = {
      std::string(3, '\0'), std::string(100000, '2'),                   // one line, overlong
      DosLines(std::vector<std::string>(11, std::string(40000, 'x'))),  // overlong lines
      std::string("2\r8\r38400\r"),                                     // lone CRs: one line
  };
  for (int i = 0; i < 40; ++i) {
    std::string bytes(static_cast<size_t>(random() % 400), '\0');
    for (char& c : bytes)
      c = static_cast<char>(random() % 8 == 0 ? '\n' : random() % 256);
    files.push_back(bytes);
  }
  for (const std::string& bytes : files) {
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    testing_support::AttachScriptedLine(fresh.machine(), 0);
    UseDropFile(bytes);
    const Ending end = Run(ReadDoor32);
    if (end.exit_code) {
      EXPECT_FALSE(end.stderr_text.empty());
    }
  }
}

}  // namespace
}  // namespace kit
