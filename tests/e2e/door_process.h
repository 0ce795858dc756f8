// The real `bellhop` binary run on a copy of a sample installation.
//
// The caller is the test's end of a socket pair, handed to the door as
// PORTICO_COM1=fd:10; the console is headless or a pty that the test owns
// and that is the door's controlling terminal. Everything the door writes
// is drained as it comes and read through libvterm: the caller's screen in
// CP437 (or UTF-8, for a caller on a UTF-8 terminal; either answers the
// door's status requests), the sysop's in UTF-8. Every wait is a poll with a bounded timeout,
// on the caller's line, the pty and the process itself (a pidfd).
#ifndef PORTICO_TESTS_E2E_DOOR_PROCESS_H_
#define PORTICO_TESTS_E2E_DOOR_PROCESS_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/child_fds.h"
#include "tests/support/dos_files.h"
#include "tests/support/exec_args.h"
#include "tests/support/installation.h"
#include "tests/support/pty.h"
#include "tests/support/vterm_screen.h"

namespace e2e {

namespace fs = std::filesystem;

using testing_support::ReadFile;
using testing_support::WriteFile;

// A file's lines without their CR LF (or LF).
inline std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

using testing_support::Installation;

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
    // The caller's terminal: a CP437 BBS client, or a UTF-8 terminal; either
    // answers the door's status requests.
    testing_support::VtermScreen::Charset caller_terminal =
        testing_support::VtermScreen::Charset::kCp437;
    std::map<std::string, std::string> env;
  };

  DoorProcess(const Installation& installation, const Options& options)
      : caller_screen_(25, 80, options.caller_terminal),
        console_screen_(25, 80, testing_support::VtermScreen::Charset::kUtf8) {
    std::vector<std::string> args = {"bellhop", options.config};
    args.insert(args.end(), options.keywords.begin(), options.keywords.end());
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"},
        {"TERM", "xterm"},
        {"PORTICO_COM1", options.caller ? "fd:" + std::to_string(kCallerFd) : "none"},
        {"PORTICO_COM2", "none"},
        {"PORTICO_CONSOLE", options.console == Console::kPty ? "tty" : "none"},
        {"PORTICO_DRIVES", "C=" + installation.dir().string()},
        {"PORTICO_LPT1", (installation.dir() / "printer.txt").string()},
        // The run directory of this installation alone, so that no run
        // meets another's console sockets or alert cool-downs.
        {"PORTICO_RUN_DIR", (installation.dir() / "run").string()},
    };
    for (const auto& [name, value] : options.env)
      env[name] = value;
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : env)
      env_texts.push_back(name + "=" + value);
    std::vector<char*> argv = testing_support::ExecPointers(args);
    std::vector<char*> envp = testing_support::ExecPointers(env_texts);
    const std::string dir = installation.dir().string();
    const std::string stderr_path = (installation.dir() / "stderr.txt").string();
    stderr_path_ = stderr_path;

    int pair[2] = {-1, -1};
    if (options.caller) {
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    if (options.console == Console::kPty) pty_ = std::make_unique<testing_support::Pty>();
    const int slave = pty_ ? pty_->slave() : -1;
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      setsid();
      if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
      if (!testing_support::MoveDescriptors(
              {{pair[1], kCallerFd}, {devnull, 0}, {devnull, 1}, {err, 2}}))
        _exit(125);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(BELLHOP_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    close(devnull);
    close(err);
    if (options.caller) {
      close(pair[1]);
      caller_fd_ = pair[0];
      fcntl(caller_fd_, F_SETFL, fcntl(caller_fd_, F_GETFL) | O_NONBLOCK);
    }
    if (pty_) {
      // The door is the only one left holding the slave open.
      fcntl(pty_->master(), F_SETFL, fcntl(pty_->master(), F_GETFL) | O_NONBLOCK);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~DoorProcess() {
    if (!exit_code_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (caller_fd_ >= 0) close(caller_fd_);
    if (pidfd_ >= 0) close(pidfd_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The caller types.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(caller_fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EAGAIN) {
        Pump(100);
        continue;
      }
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The caller hangs up.
  void HangUp() {
    if (caller_fd_ >= 0) close(caller_fd_);
    caller_fd_ = -1;
    caller_eof_ = true;
  }
  // The sysop types at the console.
  void Key(std::string_view bytes) { pty_->Type(bytes); }

  // Waits until `done` holds, pumping output; false after `timeout_ms`.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Pump(static_cast<int>(std::min<int64_t>(left.count(), 200)));
    }
    return true;
  }
  // Waits until the caller has received `text` (in the bytes as sent).
  bool WaitForCaller(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return caller_bytes_.find(text) != std::string::npos; }, timeout_ms);
  }
  // Waits until the caller's screen shows `text`.
  bool WaitForCallerScreen(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return caller_screen_.Dump().find(text) != std::string::npos; },
                     timeout_ms);
  }
  bool WaitForConsole(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return console_screen_.Dump().find(text) != std::string::npos; },
                     timeout_ms);
  }
  // Waits for the program to end; its exit code, or nothing after the timeout.
  std::optional<int> WaitExit(int timeout_ms = 10000) {
    WaitUntil([&] { return exit_code_.has_value(); }, timeout_ms);
    return exit_code_;
  }

  const std::string& caller_bytes() const { return caller_bytes_; }
  const testing_support::VtermScreen& caller_screen() const { return caller_screen_; }
  const testing_support::VtermScreen& console_screen() const { return console_screen_; }
  std::string CallerText() const { return caller_screen_.Dump(); }
  std::string ConsoleText() const { return console_screen_.Dump(); }
  std::string Stderr() const { return ReadFile(stderr_path_); }

 private:
  // One poll of everything the door writes to and of its end.
  void Pump(int timeout_ms) {
    const bool waiting_exit = !exit_code_ && pidfd_ >= 0;
    pollfd fds[3] = {{caller_eof_ ? -1 : caller_fd_, POLLIN, 0},
                     {pty_ && !console_eof_ ? pty_->master() : -1, POLLIN, 0},
                     {waiting_exit ? pidfd_ : -1, POLLIN, 0}};
    // Without a pidfd the end is looked for after every poll.
    const int ready = poll(fds, 3, pidfd_ >= 0 ? timeout_ms : std::min(timeout_ms, 20));
    if (ready > 0) ReadReady(fds[0].revents, fds[1].revents);
    if (!exit_code_ && (pidfd_ < 0 || (fds[2].revents & POLLIN))) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // What the door wrote before it ended is all there to be read.
        for (;;) {
          pollfd rest[2] = {{caller_eof_ ? -1 : caller_fd_, POLLIN, 0},
                            {pty_ && !console_eof_ ? pty_->master() : -1, POLLIN, 0}};
          if (poll(rest, 2, 0) <= 0 || !ReadReady(rest[0].revents, rest[1].revents)) break;
        }
      }
    }
  }
  // Reads what poll found; true when anything was read.
  bool ReadReady(short caller_events, short console_events) {
    char buffer[65536];
    bool any = false;
    if (caller_events & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(caller_fd_, buffer, sizeof buffer);
      if (n > 0) {
        caller_bytes_.append(buffer, static_cast<size_t>(n));
        caller_screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        const std::string replies = caller_screen_.TakeReplies();
        if (!replies.empty()) Send(replies);
        any = true;
      } else if (n == 0 || errno != EAGAIN) {
        caller_eof_ = true;
      }
    }
    if (console_events & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(pty_->master(), buffer, sizeof buffer);
      if (n > 0) {
        console_screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        // Answers to the front end's questions go back to it.
        const std::string replies = console_screen_.TakeReplies();
        if (!replies.empty()) pty_->Type(replies);
        any = true;
      } else if (n == 0 || errno != EAGAIN) {
        console_eof_ = true;
      }
    }
    return any;
  }

  testing_support::VtermScreen caller_screen_;
  testing_support::VtermScreen console_screen_;
  std::unique_ptr<testing_support::Pty> pty_;
  std::string caller_bytes_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  int caller_fd_ = -1;
  int pidfd_ = -1;
  bool caller_eof_ = false;
  bool console_eof_ = false;
  std::optional<int> exit_code_;
};

}  // namespace e2e

#endif  // PORTICO_TESTS_E2E_DOOR_PROCESS_H_
