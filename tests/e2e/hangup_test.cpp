// The real `bellhop` killed from outside, as a BBS does when the caller hangs
// up or the node is recycled, and as the kernel does when the door's
// terminal goes away: with a caller on the line, the door ends as a lost
// carrier ends it (the drop file written back, the log entry, exit code 0);
// in local mode it ends with the sysop's terminal put back.
//
// Each run is on a copy of a sample installation. The caller is the test's
// end of a socket pair (PORTICO_COM1=fd:10), or a pty that is the door's
// stdin, stdout and controlling terminal (PORTICO_COM1=stdio); the console is
// headless or a pty the test owns. Every wait is a bounded poll on those and
// on the process itself (a pidfd).
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/door_process.h"
#include "tests/support/pty.h"

namespace {

// From the signal to the end of the process; the lost-carrier way out takes
// a fraction of a second.
constexpr int kEndMillis = 5000;

using e2e::DoorProcess;
using e2e::Installation;
using e2e::Lines;

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by SIG") + sigabbrev_np(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Ends within the bound, by exiting with `code` (not by the signal's default
// action).
void ExpectEnd(DoorProcess& door, int code) {
  const std::optional<int> status = door.WaitEnd(kEndMillis);
  ASSERT_TRUE(status.has_value()) << "the door did not end within " << kEndMillis << " ms";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == code)
      << Describe(*status) << ", not exit code " << code << "\n"
      << door.Stderr();
}

// BELLHOP.LOG as a lost carrier at the first question leaves it: the
// separator and the caller's entry, no exit entry.
void ExpectLogOfALostCarrier(const Installation& installation, const std::string& caller) {
  const std::vector<std::string> log = Lines(installation.Read("BELLHOP.LOG"));
  ASSERT_EQ(log.size(), 2u) << installation.Read("BELLHOP.LOG");
  EXPECT_EQ(log[0], std::string(62, '*'));
  EXPECT_TRUE(std::regex_match(
      log[1], std::regex(R"(\d\d-\d\d-\d\d \(\d\d:\d\d\)  )" + caller + " Entered Bellhop Door")))
      << log[1];
}

// What a lost carrier makes of PCBOARD.SYS on node 2: the switches did not
// change, so they keep the BBS's own form ("-1", " 0"), and every other byte
// is as the BBS wrote it too.
void ExpectPcboardWrittenBack(const std::string& before, const std::string& after) {
  ASSERT_EQ(before.substr(4, 4), "-1 0");
  EXPECT_EQ(after, before) << "the drop file was not written back as a lost carrier writes it";
}

// CALLINFO.BBS: the caller's name as the door writes it and, the mark of a
// lost carrier, "LOCAL" for "REMOTE"; the minutes left may have gone down by
// the one minute the clock turned meanwhile.
void ExpectCallInfoWrittenBack(const std::string& before, const std::string& after) {
  std::vector<std::string> expected = Lines(before);
  std::vector<std::string> lines = Lines(after);
  ASSERT_EQ(lines.size(), expected.size());
  ASSERT_EQ(expected[0], "PHILIPPA GRANT");
  ASSERT_EQ(expected[27], "REMOTE");
  expected[0] = "Philippa Grant";
  expected[27] = "LOCAL";
  ASSERT_EQ(expected[4], "45");
  if (lines[4] == "44") expected[4] = "44";
  EXPECT_EQ(lines, expected);
}

struct SignalCase {
  int signal_number;
  const char* installation;
  const char* drop_file;
  const char* question;
  const char* caller;
  void (*expect_written_back)(const std::string& before, const std::string& after);
  bool console_pty = false;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << "SIG" << sigabbrev_np(c.signal_number) << " on " << c.installation
      << (c.console_pty ? " with the console on a pty" : "");
}

std::string CaseName(const testing::TestParamInfo<SignalCase>& info) {
  return std::string(sigabbrev_np(info.param.signal_number)) + "_" + info.param.installation +
         (info.param.console_pty ? "_console" : "");
}

class SignalWithACallerTest : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalWithACallerTest, EndsAsALostCarrierDoes) {
  const SignalCase& c = GetParam();
  Installation installation(c.installation);
  const std::string before = installation.Read(c.drop_file);
  DoorProcess::Options options;
  if (c.console_pty) options.console = e2e::Console::kPty;
  DoorProcess door(installation, options);
  const termios console_before = c.console_pty ? door.console_modes_at_start() : termios{};
  ASSERT_TRUE(door.WaitForCaller(c.question)) << door.caller_bytes() << door.Stderr();

  door.Signal(c.signal_number);
  ExpectEnd(door, 0);
  EXPECT_TRUE(door.caller_saw_end()) << "the line was not closed";
  c.expect_written_back(before, installation.Read(c.drop_file));
  ExpectLogOfALostCarrier(installation, c.caller);
  if (c.console_pty) {
    EXPECT_TRUE(testing_support::SameModes(door.console_pty().SlaveModes(), console_before));
    EXPECT_FALSE(door.console_screen().alt_screen());
  }
}

constexpr const char* kPcboardSys = "PCB/NODE2/PCBOARD.SYS";
constexpr const char* kCallInfo = "WC/NODE2/CALLINFO.BBS";

INSTANTIATE_TEST_SUITE_P(
    AtTheFirstQuestion, SignalWithACallerTest,
    testing::Values(SignalCase{SIGHUP, "pcboard14", kPcboardSys, "Do you wish to page Gideon? ",
                               "Marisol Duvane", ExpectPcboardWrittenBack},
                    SignalCase{SIGTERM, "pcboard14", kPcboardSys, "Do you wish to page Gideon? ",
                               "Marisol Duvane", ExpectPcboardWrittenBack},
                    SignalCase{SIGINT, "pcboard14", kPcboardSys, "Do you wish to page Gideon? ",
                               "Marisol Duvane", ExpectPcboardWrittenBack},
                    SignalCase{SIGTERM, "pcboard14", kPcboardSys, "Do you wish to page Gideon? ",
                               "Marisol Duvane", ExpectPcboardWrittenBack, true},
                    SignalCase{SIGHUP, "callinfo", kCallInfo, "Do you wish to page Ada? ",
                               "Philippa Grant", ExpectCallInfoWrittenBack},
                    SignalCase{SIGTERM, "callinfo", kCallInfo, "Do you wish to page Ada? ",
                               "Philippa Grant", ExpectCallInfoWrittenBack}),
    CaseName);

// A caller on the door's own terminal (stdio on a pty): when that terminal
// goes away the kernel sends the door SIGHUP, which must not cost the
// write-back.
TEST(Hangup, TheCallersTerminalGoingAwayEndsAsALostCarrierDoes) {
  Installation installation("pcboard14");
  const std::string before = installation.Read(kPcboardSys);
  DoorProcess::Options options;
  options.caller_on_stdio = true;
  DoorProcess door(installation, options);
  ASSERT_TRUE(door.WaitForCaller("Do you wish to page Gideon? "))
      << door.caller_bytes() << door.Stderr();

  door.CloseCallerTerminal();
  ExpectEnd(door, 0);
  ExpectPcboardWrittenBack(before, installation.Read(kPcboardSys));
  ExpectLogOfALostCarrier(installation, "Marisol Duvane");
}

// Local mode: no line, so no carrier to lose. The signal ends the door at
// its next idle call, and the sysop's terminal is as it was before.
class SignalInLocalModeTest : public testing::TestWithParam<int> {};

TEST_P(SignalInLocalModeTest, EndsWithTheTerminalPutBack) {
  const int signal_number = GetParam();
  Installation installation("pcboard14");
  DoorProcess::Options options;
  options.config = "BELLHOP.CFG";
  options.caller = false;
  options.console = e2e::Console::kPty;
  DoorProcess door(installation, options);
  const termios before = door.console_modes_at_start();
  ASSERT_TRUE(door.WaitForConsole("Do you wish to page Gideon?"))
      << door.console_screen().Dump() << door.Stderr();
  EXPECT_TRUE(door.console_screen().alt_screen());
  EXPECT_FALSE(testing_support::SameModes(door.console_pty().SlaveModes(), before));

  door.Signal(signal_number);
  ExpectEnd(door, 128 + signal_number);
  EXPECT_TRUE(testing_support::SameModes(door.console_pty().SlaveModes(), before));
  EXPECT_FALSE(door.console_screen().alt_screen());
  EXPECT_TRUE(door.console_screen().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInLocalModeTest, testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
