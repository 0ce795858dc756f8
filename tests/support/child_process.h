// One of the project's real programs started as a test or a benchmark
// starts it, the way a BBS or a sysop's shell would: a new session with the
// signals at their defaults and unblocked, an environment of its own, a
// working directory, and the descriptors it is given:
//
//   - the caller's line, one end of a socket pair at a chosen number (the
//     door's PORTICO_COM1=fd:N), the other end here, non-blocking;
//   - a descriptor of this side (a connection accepted elsewhere, a file)
//     at a number of the program's, or that number left closed;
//   - a pseudo-terminal's slave made its controlling terminal;
//   - stdin and stdout on a descriptor of this side (a pty slave for a caller
//     on stdio) or on /dev/null; stdout or stderr into a pipe read here, into
//     a file, or left as this process has them.
//
// What the program writes is read as it comes from the streams watched here
// (the caller's line, the output pipes, a pty master of the test's), each
// byte handed to that stream's sink, in one poll that also watches the
// process end (a pidfd). Every wait is that poll with a bounded timeout.
// The process is killed and reaped with the object if it is still running.
#ifndef PORTICO_TESTS_SUPPORT_CHILD_PROCESS_H_
#define PORTICO_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // Where one of the program's standard outputs goes.
  enum class Output {
    kNull,     // /dev/null
    kStdio,    // the descriptor given as `stdio` (/dev/null when there is none)
    kPipe,     // a pipe of its own read here: output() or errors()
    kFile,     // `stderr_path`, made anew (stderr only)
    kInherit,  // this process's own
  };
  // Credentials the program runs with (this process must be root).
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::optional<gid_t> extra_group;  // its only supplementary group
  };

  struct Options {
    std::string binary;
    std::vector<std::string> args;  // argv, the program's name first
    std::map<std::string, std::string> env;
    std::string dir;     // working directory; "" keeps this process's
    int caller_fd = -1;  // >= 0: a socket pair, the program's end there
    // >= 0: the program finds `handed` at this number (nothing, with
    // `handed` -1).
    int handed_at = -1;
    int handed = -1;
    int terminal = -1;  // a pty slave: the controlling terminal
    int stdio = -1;     // stdin (and stdout) of the program; -1: /dev/null
    Output out = Output::kStdio;
    Output err = Output::kNull;
    std::string stderr_path;  // for Output::kFile
    std::optional<User> user;
  };
  using Sink = std::function<void(std::string_view)>;

  // Throws std::system_error when the program cannot be started.
  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // This side of the caller's line (-1 when there is none or it was hung
  // up), and of the stdout and stderr pipes (-1 when there is none).
  int caller() const { return caller_; }
  int output() const { return output_; }
  int errors() const { return errors_; }

  // Reads `fd` (made non-blocking) in every pump, handing what comes to
  // `sink`; the descriptor stays the caller's to close.
  void Watch(int fd, Sink sink);
  // Stops reading `fd`, as before it is closed.
  void Unwatch(int fd);
  // Whether a watched stream has read its end (or failed); true for one
  // that is not watched.
  bool AtEnd(int fd) const;

  // Writes all of `bytes` to the caller's line, pumping while it is full;
  // false when the line is gone (no SIGPIPE).
  bool Send(std::string_view bytes);
  // Closes this side of the caller's line: the caller hangs up.
  void HangUp();
  void Signal(int signal_number) const;

  // One poll of the watched streams and of the process end, up to
  // `timeout_ms`; reads what is ready, and once the process has ended
  // everything it left to read. True when anything was read.
  bool Pump(int timeout_ms);
  // Pumps until `done` holds; false after `timeout_ms`.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000);

  // The wait status once the process has ended (seen by a pump).
  std::optional<int> status() const { return status_; }
  // Its exit code, 128 + the signal for one killed by a signal.
  std::optional<int> exit_code() const;
  // Waits for the end (pumping); the exit code, or nothing after the timeout.
  std::optional<int> WaitExit(int timeout_ms = 10000);
  // Waits for the end however long it takes, without reading; its
  // resource use.
  rusage Reap();
  // Kills the process and waits for it.
  void Kill();

 private:
  struct Stream {
    int fd;
    Sink sink;
    bool at_end = false;
  };
  // Reads the streams whose poll said so; true when anything was read.
  bool ReadReady(const std::vector<std::pair<int, short>>& ready);
  // Notes the end if the process is gone; true when it is.
  bool Reaped(int options);
  void Drain();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int caller_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::vector<Stream> streams_;
  std::optional<int> status_;
  rusage usage_{};
};

// This process's own environment, for a program that is to run in it.
std::map<std::string, std::string> InheritedEnvironment();

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_CHILD_PROCESS_H_
