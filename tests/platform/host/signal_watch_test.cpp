#include "platform/host/signal_watch.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/errors.h"
#include "platform/host/console.h"
#include "platform/host/stream_line.h"
#include "platform/pc/uart.h"
#include "tests/support/pty.h"
#include "tests/support/test_machine.h"
#include "tests/support/vterm_screen.h"

namespace platform {
namespace {

constexpr uint16_t kMsr[2] = {0x3F8 + kUartModemStatus, 0x2F8 + kUartModemStatus};

std::string SignalName(int signal_number) {
  return sigabbrev_np(signal_number);
}

// A caller on a socket pair behind a COM port; the test keeps the caller's
// end open, so only the watch can take the carrier away.
class SignalWatchTest : public testing_support::MachineTest {
 protected:
  void AttachCaller(int index) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peers_.push_back(fds[1]);
    machine().AttachLine(index, std::make_unique<StreamLine>(fds[0], fds[0], true));
  }
  bool Carrier(int index) { return machine().In(kMsr[index]) & kMsrDcd; }
  // Idles until the program is ended; the end's code, or nothing when it
  // goes on for `passes` idle calls.
  std::optional<int> IdleUntilEnd(int passes) {
    try {
      for (int i = 0; i < passes; ++i)
        machine().Idle();
    } catch (const ProgramEnd& end) {
      return end.code;
    }
    return std::nullopt;
  }
  ~SignalWatchTest() override {
    for (const int fd : peers_)
      close(fd);
  }

 private:
  std::vector<int> peers_;
};

TEST_F(SignalWatchTest, EachSignalTakesTheCarrierOfEveryLineAtTheNextIdle) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(SignalName(signal_number));
    AttachCaller(0);
    AttachCaller(1);
    SignalWatch watch;
    watch.Attach(machine());
    machine().Idle();
    ASSERT_TRUE(Carrier(0));
    ASSERT_TRUE(Carrier(1));
    raise(signal_number);
    EXPECT_EQ(watch.caught(), signal_number);
    machine().Idle();
    // As a hang-up shows: carrier off, and the change noted.
    for (const int index : {0, 1}) {
      const uint8_t msr = machine().In(kMsr[index]);
      EXPECT_EQ(msr & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd) << "COM" << index + 1;
    }
  }
}

TEST_F(SignalWatchTest, WithNoLineTheIdleCallEndsTheProgramAtOnce) {
  SignalWatch watch;
  watch.Attach(machine());
  machine().Idle();
  const int64_t start = machine().Now();
  raise(SIGTERM);
  // Port I/O is no place to end a program: it may be inside a driver.
  for (int i = 0; i < 100; ++i)
    EXPECT_NO_THROW(machine().In(0x3F8));
  const std::optional<int> code = IdleUntilEnd(3);
  ASSERT_TRUE(code.has_value()) << "the program was not ended";
  EXPECT_EQ(*code, 128 + SIGTERM);
  EXPECT_EQ(machine().Now(), start) << "it waited first";
}

TEST_F(SignalWatchTest, AProgramThatDoesNotWatchTheCarrierIsEndedAfterTheGrace) {
  AttachCaller(0);
  SignalWatch watch;
  watch.Attach(machine());
  raise(SIGHUP);
  machine().Idle();  // the carrier is taken here
  const int64_t taken = machine().Now();
  EXPECT_FALSE(Carrier(0));
  // The virtual clock jumps from tick to tick: a few hundred idle calls
  // cover the grace many times over.
  const std::optional<int> code = IdleUntilEnd(100000);
  ASSERT_TRUE(code.has_value()) << "the program was not ended";
  EXPECT_EQ(*code, 128 + SIGHUP);
  EXPECT_EQ(machine().Now(), taken + SignalWatch::kGrace);
}

TEST_F(SignalWatchTest, ASignalWakesTheIdleWait) {
  AttachCaller(0);
  SignalWatch watch;
  watch.Attach(machine());
  std::vector<pollfd> fds;
  watch.CollectWaits(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(poll(fds.data(), fds.size(), 0), 0);
  raise(SIGINT);
  EXPECT_EQ(poll(fds.data(), fds.size(), 0), 1);
  EXPECT_TRUE(fds[0].revents & POLLIN);
  // Once acted on, the watch waits on nothing: idling cannot spin on it.
  EXPECT_TRUE(watch.RunEvents(machine().Now()));
  EXPECT_FALSE(watch.RunEvents(machine().Now()));
  fds.clear();
  watch.CollectWaits(fds);  // the grace has only begun
  EXPECT_TRUE(fds.empty());
}

TEST_F(SignalWatchTest, ASignalBeforeTheWatchIsAttachedIsActedOnWhenItIs) {
  AttachCaller(0);
  SignalWatch watch;
  raise(SIGTERM);
  machine().Idle();
  EXPECT_TRUE(Carrier(0));
  watch.Attach(machine());
  machine().Idle();
  EXPECT_FALSE(Carrier(0));
}

TEST_F(SignalWatchTest, ADetachedWatchLeavesTheMachineAlone) {
  AttachCaller(0);
  SignalWatch watch;
  watch.Attach(machine());
  watch.Detach();
  raise(SIGTERM);
  EXPECT_EQ(IdleUntilEnd(1000), std::nullopt);
  EXPECT_TRUE(Carrier(0));
}

TEST(SignalWatch, AnIgnoredSignalStaysIgnored) {
  testing_support::ScopedTestMachine test_machine;
  signal(SIGHUP, SIG_IGN);
  {
    SignalWatch watch;
    watch.Attach(test_machine.machine());
    EXPECT_FALSE(watch.Catches(SIGHUP));
    EXPECT_TRUE(watch.Catches(SIGTERM));
    raise(SIGHUP);
    EXPECT_EQ(watch.caught(), 0);
    test_machine.machine().Idle();
  }
  struct sigaction action {};
  sigaction(SIGHUP, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
  signal(SIGHUP, SIG_DFL);
}

volatile sig_atomic_t g_own_handler_calls = 0;

TEST(SignalWatch, TheActionsTheSignalsHadComeBack) {
  g_own_handler_calls = 0;
  signal(SIGTERM, [](int) { g_own_handler_calls = g_own_handler_calls + 1; });
  {
    SignalWatch watch;
    raise(SIGTERM);
    EXPECT_EQ(watch.caught(), SIGTERM);
    EXPECT_EQ(g_own_handler_calls, 0);
  }
  raise(SIGTERM);
  EXPECT_EQ(g_own_handler_calls, 1);
  signal(SIGTERM, SIG_DFL);
  // A fresh watch starts with nothing caught.
  SignalWatch again;
  EXPECT_EQ(again.caught(), 0);
}

TEST(SignalWatch, OneAtATime) {
  SignalWatch watch;
  EXPECT_THROW(SignalWatch(), std::logic_error);
}

// A second signal ends the process at once, the way the signal's default
// action does; a hang-up reported again does not.
TEST(SignalWatch, ASecondSignalEndsTheProcess) {
  struct Case {
    int first;
    int second;
    bool ends;
  };
  for (const Case& c : {
           Case{SIGTERM, SIGTERM, true},
           Case{SIGHUP, SIGTERM, true},
           Case{SIGTERM, SIGINT, true},
           Case{SIGINT, SIGINT, true},
           Case{SIGHUP, SIGHUP, false},
           Case{SIGTERM, SIGHUP, false},
       }) {
    SCOPED_TRACE(SignalName(c.first) + " then " + SignalName(c.second));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SignalWatch watch;
      raise(c.first);
      if (watch.caught() != c.first) _exit(3);
      raise(c.second);
      _exit(watch.caught() == c.first ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ends) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.second);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
}

// The sysop's terminal, on a pty, with the console drawing on it: the first
// signal leaves it to the program (which would end and restore it); the
// second ends the process and puts the terminal back as it was found. The
// watch may be made before the console (as the host does) or after.
class SignalWatchTerminalTest : public testing::TestWithParam<bool> {};

TEST_P(SignalWatchTerminalTest, ASecondSignalPutsTheTerminalBack) {
  const bool watch_first = GetParam();
  testing_support::Pty pty;
  testing_support::VtermScreen term;
  const termios before = pty.SlaveModes();
  const std::string drawn = "\x1b]9999;child-drew\x07";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    testing_support::ScopedTestMachine test_machine;
    Machine& machine = test_machine.machine();
    std::optional<SignalWatch> watch;
    if (watch_first) watch.emplace();
    TtyConsoleOptions options;
    options.fd = pty.slave();
    options.term = "xterm-256color";
    try {
      machine.AttachConsole(OpenTtyConsole(machine, options));
    } catch (...) {
      _exit(2);
    }
    if (!watch_first) watch.emplace();
    watch->Attach(machine);
    machine.bios().screen().cells[0][0] = Cell{'X', 0x1E};
    ++machine.bios().screen().generation;
    machine.console()->Flush();
    raise(SIGTERM);
    if (watch->caught() != SIGTERM) _exit(3);
    pty.WriteSlave(drawn);
    for (;;)
      pause();
  }
  bool found = false;
  term.Feed(pty.ReadUntil(drawn, 10000, &found));
  if (!found) kill(child, SIGKILL);
  ASSERT_TRUE(found);
  // The first signal changed nothing on the terminal.
  EXPECT_TRUE(term.alt_screen());
  EXPECT_EQ(term.At(0, 0).ch, U'X');
  EXPECT_FALSE(testing_support::SameModes(pty.SlaveModes(), before));

  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(testing_support::SameModes(pty.SlaveModes(), before));
  term.Feed(pty.Sync());
  EXPECT_FALSE(term.alt_screen());
  EXPECT_TRUE(term.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Order, SignalWatchTerminalTest, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WatchFirst" : "ConsoleFirst");
});

}  // namespace
}  // namespace platform
