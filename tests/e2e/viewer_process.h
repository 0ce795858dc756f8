// The real `portico-console` binary on a pty of the test's, its terminal
// read through libvterm (UTF-8), or with its output captured (list).
#ifndef PORTICO_TESTS_E2E_VIEWER_PROCESS_H_
#define PORTICO_TESTS_E2E_VIEWER_PROCESS_H_

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/child_fds.h"
#include "tests/support/exec_args.h"
#include "tests/support/pty.h"
#include "tests/support/vterm_screen.h"

namespace e2e {

class ViewerProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::string run_dir;
    bool terminal = true;  // false: stdout and stderr captured, no terminal
    // Run as this user and group, with only `group` besides (root only).
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::optional<gid_t> extra_group;
    std::string binary = PORTICO_CONSOLE_BINARY;
  };

  explicit ViewerProcess(const Options& options) : screen_(25, 80) {
    std::vector<std::string> args = {"portico-console"};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                    "TERM=xterm", "PORTICO_RUN_DIR=" + options.run_dir};
    std::vector<char*> argv = testing_support::ExecPointers(args);
    std::vector<char*> envp = testing_support::ExecPointers(env);
    if (options.terminal) pty_ = std::make_unique<testing_support::Pty>();
    int out[2] = {-1, -1};
    if (!options.terminal && pipe2(out, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe");
    }
    const int slave = pty_ ? pty_->slave() : -1;
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::string binary = options.binary;
    const gid_t extra = options.extra_group.value_or(0);
    const bool drop = options.uid.has_value();
    const uid_t uid = options.uid.value_or(0);
    const gid_t gid = options.gid.value_or(0);
    const bool has_extra = options.extra_group.has_value();
    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      setsid();
      if (slave >= 0) {
        ioctl(slave, TIOCSCTTY, 0);
        if (!testing_support::MoveDescriptors({{slave, 0}, {slave, 1}, {slave, 2}})) _exit(125);
      } else if (!testing_support::MoveDescriptors({{devnull, 0}, {out[1], 1}, {out[1], 2}})) {
        _exit(125);
      }
      if (drop) {
        if (setgroups(has_extra ? 1 : 0, &extra) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
          _exit(121);
        }
      }
      execve(binary.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(devnull);
    if (pty_) fcntl(pty_->master(), F_SETFL, fcntl(pty_->master(), F_GETFL) | O_NONBLOCK);
    if (out[1] >= 0) {
      close(out[1]);
      out_fd_ = out[0];
      fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    }
  }
  ~ViewerProcess() {
    if (!exit_code_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  void Type(std::string_view bytes) { pty_->Type(bytes); }
  void Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = 128 + SIGKILL;
  }

  // One poll of the viewer's output, up to `timeout_ms`.
  void Pump(int timeout_ms) {
    pollfd fd{pty_ ? pty_->master() : out_fd_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) > 0) Read();
    if (!exit_code_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Read();
      }
    }
  }
  std::string ScreenText() const { return screen_.Dump(); }
  const testing_support::VtermScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  void Read() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(pty_ ? pty_->master() : out_fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<size_t>(n));
      if (pty_) {
        screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        const std::string replies = screen_.TakeReplies();
        if (!replies.empty()) pty_->Type(replies);
      }
    }
  }

  testing_support::VtermScreen screen_;
  std::unique_ptr<testing_support::Pty> pty_;
  std::string output_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace e2e

#endif  // PORTICO_TESTS_E2E_VIEWER_PROCESS_H_
