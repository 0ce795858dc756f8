// The real `bellhop` binary run on a copy of a sample installation.
//
// The caller is the test's end of a socket pair, handed to the door as
// PORTICO_COM1=fd:10, or a pty that is the door's stdin, stdout and
// controlling terminal (PORTICO_COM1=stdio); the console is headless or a
// pty that the test owns and that is the door's controlling terminal.
// Everything the door writes is drained as it comes and read through
// libvterm: the caller's screen in CP437 (or UTF-8, for a caller on a UTF-8
// terminal; either answers the door's status requests), the sysop's in
// UTF-8. Every wait is a poll with a bounded timeout, on the caller's line,
// the pty and the process itself (testing_support::ChildProcess).
#ifndef PORTICO_TESTS_E2E_DOOR_PROCESS_H_
#define PORTICO_TESTS_E2E_DOOR_PROCESS_H_

#include <termios.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/caller_terminal.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/pty.h"
#include "tests/support/vterm_screen.h"

namespace e2e {

namespace fs = std::filesystem;

using testing_support::ReadFile;
using testing_support::WriteFile;

using testing_support::Installation;
using testing_support::Lines;

enum class Console { kHeadless, kPty };

// Keys of the sysop's terminal, as an xterm sends them.
inline constexpr std::string_view kEscKey = "\x1b";
inline constexpr std::string_view kF4Key = "\x1bOS";
inline constexpr std::string_view kF8Key = "\x1b[19~";
inline constexpr std::string_view kF10Key = "\x1b[21~";

class DoorProcess {
 public:
  static constexpr int kCallerFd = 10;

  struct Options {
    std::string config = "REMOTE.CFG";
    std::vector<std::string> keywords;
    Console console = Console::kHeadless;
    bool caller = true;  // false: no line at all (a local log-on)
    // The caller on a pty that is the door's stdin, stdout and controlling
    // terminal (PORTICO_COM1=stdio) instead of a socket.
    bool caller_on_stdio = false;
    // The caller's terminal: a CP437 BBS client, or a UTF-8 terminal; either
    // answers the door's status requests.
    testing_support::VtermScreen::Charset caller_terminal =
        testing_support::VtermScreen::Charset::kCp437;
    std::map<std::string, std::string> env;
  };

  DoorProcess(const Installation& installation, const Options& options)
      : caller_(options.caller_terminal, [this](std::string_view bytes) { Send(bytes); }),
        console_screen_(25, 80, testing_support::VtermScreen::Charset::kUtf8),
        stderr_path_((installation.dir() / "stderr.txt").string()),
        child_(Start(installation, options)) {
    if (caller_pty_) {
      caller_fd_ = caller_pty_->master();
    } else {
      caller_fd_ = child_.caller();
    }
    if (caller_fd_ >= 0)
      child_.Watch(caller_fd_, [this](std::string_view bytes) { caller_.Receive(bytes); });
    if (console_pty_) {
      child_.Watch(console_pty_->master(), [this](std::string_view bytes) { Console(bytes); });
    }
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return child_.pid(); }

  // The caller types.
  void Send(std::string_view bytes) {
    if (caller_pty_) {
      caller_pty_->Type(bytes);
    } else {
      child_.Send(bytes);
    }
  }
  // The caller hangs up.
  void HangUp() { child_.HangUp(); }
  // The terminal the caller is on goes away (the pty's master closes).
  void CloseCallerTerminal() {
    child_.Unwatch(caller_fd_);
    caller_pty_->CloseMaster();
  }
  // The sysop types at the console.
  void Key(std::string_view bytes) { console_pty_->Type(bytes); }
  void Signal(int signal_number) { child_.Signal(signal_number); }

  // Waits until `done` holds, pumping output; false after `timeout_ms`.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
    return child_.WaitUntil(done, timeout_ms);
  }
  // Waits until the caller has received `text` (in the bytes as sent).
  bool WaitForCaller(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return caller_.bytes().find(text) != std::string::npos; }, timeout_ms);
  }
  // Waits until the caller's screen shows `text`.
  bool WaitForCallerScreen(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return caller_.screen().Dump().find(text) != std::string::npos; },
                     timeout_ms);
  }
  bool WaitForConsole(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return console_screen_.Dump().find(text) != std::string::npos; },
                     timeout_ms);
  }
  // Waits for the program to end; its exit code, or nothing after the timeout.
  std::optional<int> WaitExit(int timeout_ms = 10000) { return child_.WaitExit(timeout_ms); }
  // The same, its wait status.
  std::optional<int> WaitEnd(int timeout_ms = 10000) {
    child_.WaitExit(timeout_ms);
    return child_.status();
  }

  const std::string& caller_bytes() const { return caller_.bytes(); }
  // Whether the door closed the caller's line.
  bool caller_saw_end() const { return child_.AtEnd(caller_fd_); }
  const testing_support::VtermScreen& caller_screen() const { return caller_.screen(); }
  const testing_support::VtermScreen& console_screen() const { return console_screen_; }
  testing_support::Pty& console_pty() { return *console_pty_; }
  // The console terminal's modes before the door started: read later, the
  // door may already have changed them.
  const termios& console_modes_at_start() const { return console_modes_at_start_; }
  std::string CallerText() const { return caller_.screen().Dump(); }
  std::string ConsoleText() const { return console_screen_.Dump(); }
  std::string Stderr() const { return ReadFile(stderr_path_); }

 private:
  testing_support::ChildProcess::Options Start(const Installation& installation,
                                               const Options& options) {
    std::string com1 = "none";
    if (options.caller)
      com1 = options.caller_on_stdio ? "stdio" : "fd:" + std::to_string(kCallerFd);
    testing_support::ChildProcess::Options child;
    child.binary = BELLHOP_BINARY;
    child.args = {"bellhop", options.config};
    child.args.insert(child.args.end(), options.keywords.begin(), options.keywords.end());
    child.env = {
        {"PATH", "/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"},
        {"TERM", "xterm"},
        {"PORTICO_COM1", com1},
        {"PORTICO_COM2", "none"},
        {"PORTICO_CONSOLE", options.console == Console::kPty ? "tty" : "none"},
        {"PORTICO_DRIVES", "C=" + installation.dir().string()},
        {"PORTICO_LPT1", (installation.dir() / "printer.txt").string()},
        // The run directory of this installation alone, so that no run
        // meets another's console sockets or alert cool-downs.
        {"PORTICO_RUN_DIR", (installation.dir() / "run").string()},
    };
    for (const auto& [name, value] : options.env)
      child.env[name] = value;
    child.dir = installation.dir().string();
    if (options.caller && options.caller_on_stdio) {
      caller_pty_ = std::make_unique<testing_support::Pty>();
      child.stdio = caller_pty_->slave();
    } else if (options.caller) {
      child.caller_fd = kCallerFd;
    }
    if (options.console == Console::kPty) {
      console_pty_ = std::make_unique<testing_support::Pty>();
      console_modes_at_start_ = console_pty_->SlaveModes();
    }
    // At most one of them is the door's controlling terminal.
    child.terminal = caller_pty_ ? caller_pty_->slave() : console_pty_ ? console_pty_->slave() : -1;
    child.err = testing_support::ChildProcess::Output::kFile;
    child.stderr_path = stderr_path_;
    return child;
  }

  void Console(std::string_view bytes) {
    console_screen_.Feed(bytes);
    // Answers to the front end's questions go back to it.
    const std::string replies = console_screen_.TakeReplies();
    if (!replies.empty()) console_pty_->Type(replies);
  }

  testing_support::CallerTerminal caller_;
  testing_support::VtermScreen console_screen_;
  std::string stderr_path_;
  std::unique_ptr<testing_support::Pty> caller_pty_;
  std::unique_ptr<testing_support::Pty> console_pty_;
  termios console_modes_at_start_{};
  int caller_fd_ = -1;
  // Last: started once everything above is in place, gone before it.
  testing_support::ChildProcess child_;
};

}  // namespace e2e

#endif  // PORTICO_TESTS_E2E_DOOR_PROCESS_H_
