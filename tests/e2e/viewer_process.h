// The real `portico-console` binary on a pty of the test's, its terminal
// read through libvterm (UTF-8), or with its output captured (list).
#ifndef PORTICO_TESTS_E2E_VIEWER_PROCESS_H_
#define PORTICO_TESTS_E2E_VIEWER_PROCESS_H_

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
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

  explicit ViewerProcess(const Options& options)
      : screen_(25, 80),
        pty_(options.terminal ? std::make_unique<testing_support::Pty>() : nullptr),
        child_(Start(options)) {
    if (pty_) {
      child_.Watch(pty_->master(), [this](std::string_view bytes) { Output(bytes); });
    } else {
      child_.Watch(child_.output(), [this](std::string_view bytes) { Output(bytes); });
      child_.Watch(child_.errors(), [this](std::string_view bytes) { Output(bytes); });
    }
  }
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  void Type(std::string_view bytes) { pty_->Type(bytes); }
  void Kill() { child_.Kill(); }

  // One poll of the viewer's output, up to `timeout_ms`.
  void Pump(int timeout_ms) { child_.Pump(timeout_ms); }
  std::string ScreenText() const { return screen_.Dump(); }
  const testing_support::VtermScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  std::optional<int> exit_code() const { return child_.exit_code(); }

 private:
  testing_support::ChildProcess::Options Start(const Options& options) const {
    using Output = testing_support::ChildProcess::Output;
    testing_support::ChildProcess::Options child;
    child.binary = options.binary;
    child.args = {"portico-console"};
    child.args.insert(child.args.end(), options.args.begin(), options.args.end());
    child.env = {{"PATH", "/usr/bin:/bin"},
                 {"LANG", "C.UTF-8"},
                 {"LC_ALL", "C.UTF-8"},
                 {"TERM", "xterm"},
                 {"PORTICO_RUN_DIR", options.run_dir}};
    if (pty_) {
      child.terminal = pty_->slave();
      child.stdio = pty_->slave();
      child.err = Output::kStdio;
    } else {
      child.out = Output::kPipe;
      child.err = Output::kPipe;
    }
    if (options.uid) {
      child.user = testing_support::ChildProcess::User{*options.uid, options.gid.value_or(0),
                                                       options.extra_group};
    }
    return child;
  }
  void Output(std::string_view bytes) {
    output_.append(bytes);
    if (!pty_) return;
    screen_.Feed(bytes);
    const std::string replies = screen_.TakeReplies();
    if (!replies.empty()) pty_->Type(replies);
  }

  testing_support::VtermScreen screen_;
  std::unique_ptr<testing_support::Pty> pty_;
  std::string output_;
  // Last: started once everything above is in place, gone before it.
  testing_support::ChildProcess child_;
};

}  // namespace e2e

#endif  // PORTICO_TESTS_E2E_VIEWER_PROCESS_H_
