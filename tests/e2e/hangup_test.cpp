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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/e2e/door_process.h"
#include "tests/support/child_fds.h"
#include "tests/support/exec_args.h"
#include "tests/support/pty.h"
#include "tests/support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Pty;
using testing_support::VtermScreen;

constexpr int kCallerFd = 10;
// From the signal to the end of the process; the lost-carrier way out takes
// a fraction of a second.
constexpr int kEndMillis = 5000;

using e2e::Installation;
using e2e::Lines;
using e2e::ReadFile;

enum class Caller { kSocket, kPtyStdio, kNone };

struct RunOptions {
  std::string config = "REMOTE.CFG";
  Caller caller = Caller::kSocket;
  bool console_pty = false;  // else headless
};

class DoorRun {
 public:
  DoorRun(const Installation& installation, const RunOptions& options)
      : console_screen_(25, 80, VtermScreen::Charset::kUtf8) {
    std::string com1 = "none";
    if (options.caller == Caller::kSocket) com1 = "fd:" + std::to_string(kCallerFd);
    if (options.caller == Caller::kPtyStdio) com1 = "stdio";
    std::vector<std::string> args = {"bellhop", options.config};
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8",
        "TERM=xterm",
        "PORTICO_COM1=" + com1,
        "PORTICO_COM2=none",
        std::string("PORTICO_CONSOLE=") + (options.console_pty ? "tty" : "none"),
        "PORTICO_DRIVES=C=" + installation.dir().string(),
        "PORTICO_RUN_DIR=" + (installation.dir() / "run").string(),
    };
    std::vector<char*> argv = testing_support::ExecPointers(args);
    std::vector<char*> envp = testing_support::ExecPointers(env);
    const std::string dir = installation.dir().string();
    stderr_path_ = installation.dir() / "stderr.txt";

    int pair[2] = {-1, -1};
    if (options.caller == Caller::kSocket &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      throw std::system_error(errno, std::generic_category(), "socketpair");
    if (options.caller == Caller::kPtyStdio) caller_pty_ = std::make_unique<Pty>();
    if (options.console_pty) {
      console_pty_ = std::make_unique<Pty>();
      console_modes_at_start_ = console_pty_->SlaveModes();
    }
    // At most one of them is the door's controlling terminal.
    const int terminal = caller_pty_    ? caller_pty_->slave()
                         : console_pty_ ? console_pty_->slave()
                                        : -1;
    const int stdio = caller_pty_ ? caller_pty_->slave() : open("/dev/null", O_RDWR | O_CLOEXEC);
    const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec. The door starts
      // with the signals as a BBS leaves them: default and unblocked.
      struct sigaction default_action {};
      default_action.sa_handler = SIG_DFL;
      for (const int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
        sigaction(s, &default_action, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      setsid();
      if (terminal >= 0) ioctl(terminal, TIOCSCTTY, 0);
      if (!testing_support::MoveDescriptors(
              {{pair[1], kCallerFd}, {stdio, 0}, {stdio, 1}, {err, 2}}))
        _exit(125);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(BELLHOP_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    if (!caller_pty_) close(stdio);
    close(err);
    if (pair[1] >= 0) {
      close(pair[1]);
      caller_fd_ = pair[0];
    }
    if (caller_pty_) caller_fd_ = caller_pty_->master();
    if (caller_fd_ >= 0) fcntl(caller_fd_, F_SETFL, fcntl(caller_fd_, F_GETFL) | O_NONBLOCK);
    if (console_pty_) {
      const int master = console_pty_->master();
      fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~DoorRun() {
    if (!status_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (pair_owned() && caller_fd_ >= 0) close(caller_fd_);
    if (pidfd_ >= 0) close(pidfd_);
  }
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  void Signal(int signal_number) { kill(pid_, signal_number); }
  // The terminal the caller is on goes away (the pty's master closes).
  void CloseCallerTerminal() {
    caller_pty_->CloseMaster();
    caller_fd_ = -1;
  }

  // Waits until `done` holds, reading what the door writes; false after
  // `timeout_ms`.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      Pump(static_cast<int>(std::min<int64_t>(left, 200)));
    }
    return true;
  }
  // The caller has received `text`, in the bytes as sent.
  bool WaitForCaller(std::string_view text) {
    return WaitUntil([&] { return caller_bytes_.find(text) != std::string::npos; });
  }
  bool WaitForConsole(std::string_view text) {
    return WaitUntil([&] { return console_screen_.Dump().find(text) != std::string::npos; });
  }
  // The wait status once the process ended; nothing after `timeout_ms`.
  std::optional<int> WaitEnd(int timeout_ms) {
    WaitUntil([&] { return status_.has_value(); }, timeout_ms);
    return status_;
  }

  const std::string& caller_bytes() const { return caller_bytes_; }
  bool caller_saw_end() const { return caller_eof_; }
  const VtermScreen& console_screen() const { return console_screen_; }
  Pty& console_pty() { return *console_pty_; }
  // The console terminal's modes before the door started: read later, the
  // door may already have changed them.
  const termios& console_modes_at_start() const { return console_modes_at_start_; }
  std::string Stderr() const { return ReadFile(stderr_path_); }

 private:
  bool pair_owned() const { return !caller_pty_; }

  void Pump(int timeout_ms) {
    const int console = console_pty_ && !console_eof_ ? console_pty_->master() : -1;
    pollfd fds[3] = {{caller_eof_ ? -1 : caller_fd_, POLLIN, 0},
                     {console, POLLIN, 0},
                     {status_ ? -1 : pidfd_, POLLIN, 0}};
    if (poll(fds, 3, timeout_ms) <= 0) return;
    ReadReady(fds[0].revents, fds[1].revents);
    if (fds[2].revents & POLLIN) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        // What the door wrote before it ended is all there to be read.
        for (;;) {
          pollfd rest[2] = {
              {caller_eof_ ? -1 : caller_fd_, POLLIN, 0},
              {console_pty_ && !console_eof_ ? console_pty_->master() : -1, POLLIN, 0}};
          if (poll(rest, 2, 0) <= 0 || !ReadReady(rest[0].revents, rest[1].revents)) break;
        }
      }
    }
  }
  // True when anything was read.
  bool ReadReady(short caller_events, short console_events) {
    char buffer[65536];
    bool any = false;
    if (caller_fd_ >= 0 && (caller_events & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = read(caller_fd_, buffer, sizeof buffer);
      if (n > 0) {
        caller_bytes_.append(buffer, static_cast<size_t>(n));
        any = true;
      } else if (n == 0 || errno != EAGAIN) {
        caller_eof_ = true;
      }
    }
    if (console_events & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(console_pty_->master(), buffer, sizeof buffer);
      if (n > 0) {
        console_screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        // Answers to the front end's questions go back to it.
        const std::string replies = console_screen_.TakeReplies();
        if (!replies.empty()) console_pty_->Type(replies);
        any = true;
      } else if (n == 0 || errno != EAGAIN) {
        console_eof_ = true;
      }
    }
    return any;
  }

  VtermScreen console_screen_;
  std::unique_ptr<Pty> caller_pty_;
  std::unique_ptr<Pty> console_pty_;
  termios console_modes_at_start_{};
  fs::path stderr_path_;
  std::string caller_bytes_;
  pid_t pid_ = -1;
  int caller_fd_ = -1;
  int pidfd_ = -1;
  bool caller_eof_ = false;
  bool console_eof_ = false;
  std::optional<int> status_;
};

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by SIG") + sigabbrev_np(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Ends within the bound, by exiting with `code` (not by the signal's default
// action).
void ExpectEnd(DoorRun& door, int code) {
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
  RunOptions options;
  options.console_pty = c.console_pty;
  DoorRun door(installation, options);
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
  RunOptions options;
  options.caller = Caller::kPtyStdio;
  DoorRun door(installation, options);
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
  RunOptions options;
  options.config = "BELLHOP.CFG";
  options.caller = Caller::kNone;
  options.console_pty = true;
  DoorRun door(installation, options);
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
