/*
 * Starts a program by fork and execve and follows it with one poll loop. The constructor opens the
 * socket pair, pipes and files in the parent, has the child place them on the chosen numbers, and
 * keeps its own ends non-blocking. Pump is the centre: it polls the watched streams and the pidfd,
 * lets ReadReady pass bytes to the sinks, and at the process's end has Reaped record the status
 * and Drain read the rest. WaitUntil, WaitExit and Send all go through Pump, so sinks run while a
 * test waits. Once status_ is set, wait4 is not called again.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include "tests/support/child_fds.h"
#include "tests/support/exec_args.h"

extern char** environ;

namespace testing_support {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  // The pointer arrays point into these local copies, so the texts must stay untouched until
  // execve. They are built before the fork because allocating memory in the child is not
  // async-signal-safe.
  std::vector<std::string> args = options.args;
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : options.env)
    env_texts.push_back(name + "=" + value);
  std::vector<char*> argv = ExecPointers(args);
  std::vector<char*> envp = ExecPointers(env_texts);

  int pair[2] = {-1, -1};
  // pair[0] stays on this side and pair[1] is the program's end. Both close at exec, so the
  // program holds just the copy placed at caller_fd.
  if (options.caller_fd >= 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    Fail("socketpair");
  int out[2] = {-1, -1};
  if (options.out == Output::kPipe && pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  int errors[2] = {-1, -1};
  if (options.err == Output::kPipe && pipe2(errors, O_CLOEXEC) != 0) Fail("pipe");
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err_file =
      options.err == Output::kFile
          ? open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
          : -1;
  const int stdio = options.stdio >= 0 ? options.stdio : devnull;
  // The descriptor each output goes to; -1 leaves it as it is.
  const auto target = [&](Output output, const int(&pipe)[2]) {
    switch (output) {
      case Output::kNull:
        return devnull;
      case Output::kStdio:
        return stdio;
      case Output::kPipe:
        return pipe[1];
      case Output::kFile:
        return err_file;
      case Output::kInherit:
        break;
    }
    return -1;
  };
  // What the child needs is worked out into plain locals before the fork, leaving it nothing but
  // system calls.
  const int out_fd = target(options.out, out);
  const int err_fd = target(options.err, errors);
  const int caller_fd = options.caller_fd;
  const int handed = options.handed;
  const int handed_at = options.handed_at;
  const int terminal = options.terminal;
  const char* dir = options.dir.empty() ? nullptr : options.dir.c_str();
  const char* binary = options.binary.c_str();
  const bool drop = options.user.has_value();
  const User user = options.user.value_or(User{});
  const gid_t extra = user.extra_group.value_or(0);

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec. The program starts
    // with the signals as a BBS leaves them: default and unblocked.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // Exec resets caught signals by itself but keeps ignored ones ignored, hence the loop. SIGKILL
    // and SIGSTOP refuse the change, and that failure does not matter.
    for (int s = 1; s < NSIG; ++s)
      sigaction(s, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    // A terminal can be taken as the controlling one only by a session leader that has none yet,
    // so this must follow setsid.
    if (terminal >= 0) ioctl(terminal, TIOCSCTTY, 0);
    if (!MoveDescriptors(
            {{pair[1], caller_fd}, {handed, handed_at}, {stdio, 0}, {out_fd, 1}, {err_fd, 2}}))
      _exit(125);
    // Closes whatever this process had left open at that number, so the program really finds
    // nothing there.
    if (handed_at >= 0 && handed < 0) close(handed_at);
    // Groups go first: after setuid to an ordinary user the process may no longer change them.
    // Without an extra group the list is set to empty, which drops the inherited ones.
    if (drop && (setgroups(user.extra_group ? 1 : 0, &extra) != 0 || setgid(user.gid) != 0 ||
                 setuid(user.uid) != 0))
      _exit(121);
    if (dir && chdir(dir) != 0) _exit(126);
    execve(binary, argv.data(), envp.data());
    // Failures in the child come back as ordinary exit codes (125 descriptors, 121 credentials,
    // 126 directory, 127 exec), not as an exception. _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    _exit(127);
  }
  if (devnull >= 0) close(devnull);
  if (err_file >= 0) close(err_file);
  // The parent's copy of the write end must be closed, or reading the pipe would never reach its
  // end. The pipe is read only once a test passes output() to Watch.
  if (out[1] >= 0) {
    close(out[1]);
    output_ = out[0];
    SetNonBlocking(output_);
  }
  if (errors[1] >= 0) {
    close(errors[1]);
    errors_ = errors[0];
    SetNonBlocking(errors_);
  }
  if (pair[1] >= 0) {
    close(pair[1]);
    caller_ = pair[0];
    SetNonBlocking(caller_);
  }
  // A pidfd becomes readable when the process ends. If the call fails, pidfd_ is -1 and Pump asks
  // wait4 instead.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) Kill();
  if (caller_ >= 0) close(caller_);
  if (output_ >= 0) close(output_);
  if (errors_ >= 0) close(errors_);
  if (pidfd_ >= 0) close(pidfd_);
}

void ChildProcess::Watch(int fd, Sink sink) {
  SetNonBlocking(fd);
  streams_.push_back(Stream{fd, std::move(sink)});
}

void ChildProcess::Unwatch(int fd) {
  std::erase_if(streams_, [fd](const Stream& s) { return s.fd == fd; });
}

bool ChildProcess::AtEnd(int fd) const {
  const auto s = std::find_if(streams_.begin(), streams_.end(),
                              [fd](const Stream& stream) { return stream.fd == fd; });
  return s == streams_.end() || s->at_end;
}

bool ChildProcess::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (caller_ < 0) return false;
    const ssize_t n = send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The program may itself be stuck writing to us, so its output is read while the line is
      // full. A sink run here may hang up, which is why caller_ is tested again on each turn.
      Pump(100);
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ChildProcess::HangUp() {
  if (caller_ < 0) return;
  // Unwatched before the close, so that no later poll looks at a number that may by then belong to
  // another descriptor.
  Unwatch(caller_);
  close(caller_);
  caller_ = -1;
}

void ChildProcess::Signal(int signal_number) const {
  kill(pid_, signal_number);
}

bool ChildProcess::ReadReady(const std::vector<std::pair<int, short>>& ready) {
  char buffer[65536];
  bool any = false;
  for (const auto& [fd, events] : ready) {
    if (!(events & (POLLIN | POLLHUP | POLLERR))) continue;
    // Looked up afresh for each: a sink before may have stopped watching
    // it, and a sink may pump again (to answer the program).
    const auto stream = std::find_if(streams_.begin(), streams_.end(),
                                     [fd = fd](const Stream& s) { return s.fd == fd; });
    if (stream == streams_.end() || stream->at_end) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // A copy, because the sink may call Watch or Unwatch and so move or destroy the entry it was
      // stored in. For the same reason `stream` is not used after the call.
      const Sink sink = stream->sink;
      sink(std::string_view(buffer, static_cast<size_t>(n)));
      any = true;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // An error counts as the end too: a pty master, for one, reads EIO once the slave side is
      // closed.
      stream->at_end = true;
    }
  }
  return any;
}

bool ChildProcess::Reaped(int options) {
  if (status_) return true;
  int status = 0;
  // With WNOHANG, wait4 returns 0 while the process runs, which gives false; with 0 it blocks
  // until the end.
  if (wait4(pid_, &status, options, &usage_) != pid_) return false;
  status_ = status;
  return true;
}

// Reads until nothing is ready at once, not until end of file, so a descendant that holds a pipe
// open without writing cannot stall it.
void ChildProcess::Drain() {
  for (;;) {
    std::vector<pollfd> fds;
    for (const Stream& s : streams_) {
      if (!s.at_end) fds.push_back(pollfd{s.fd, POLLIN, 0});
    }
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
    std::vector<std::pair<int, short>> ready;
    for (const pollfd& p : fds)
      ready.emplace_back(p.fd, p.revents);
    if (!ReadReady(ready)) return;
  }
}

bool ChildProcess::Pump(int timeout_ms) {
  const bool waiting_end = !status_ && pidfd_ >= 0;
  std::vector<pollfd> fds;
  for (const Stream& s : streams_) {
    if (!s.at_end) fds.push_back(pollfd{s.fd, POLLIN, 0});
  }
  // The pidfd goes last so the loop below can leave it out: two streams and the pidfd make three
  // entries, of which 0 and 1 go to ReadReady.
  if (waiting_end) fds.push_back(pollfd{pidfd_, POLLIN, 0});
  // Without a pidfd the end is looked for after every poll.
  const int wait_ms = pidfd_ >= 0 || status_ ? timeout_ms : std::min(timeout_ms, 20);
  const int ready = poll(fds.data(), fds.size(), wait_ms);
  bool any = false;
  if (ready > 0) {
    std::vector<std::pair<int, short>> events;
    for (size_t i = 0; i < fds.size() - (waiting_end ? 1 : 0); ++i)
      events.emplace_back(fds[i].fd, fds[i].revents);
    any = ReadReady(events);
  }
  const bool ended = waiting_end ? ready > 0 && (fds.back().revents & POLLIN) : pidfd_ < 0;
  // status_ is tested again because a sink may have pumped and reaped the process inside
  // ReadReady.
  if (!status_ && ended && Reaped(WNOHANG)) {
    // What the program wrote before it ended is all there to be read.
    Drain();
  }
  return any;
}

bool ChildProcess::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0. Polls are cut to 200 ms so that `done` is asked again regularly: 500 ms of
  // silence takes waits of about 200, 200 and 100.
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    Pump(static_cast<int>(std::min<int64_t>(left, 200)));
  }
  return true;
}

std::optional<int> ChildProcess::exit_code() const {
  if (!status_) return std::nullopt;
  // A process killed by SIGKILL, signal 9, gives 137.
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

std::optional<int> ChildProcess::WaitExit(int timeout_ms) {
  WaitUntil([&] { return status_.has_value(); }, timeout_ms);
  return exit_code();
}

rusage ChildProcess::Reap() {
  Reaped(0);
  return usage_;
}

void ChildProcess::Kill() {
  if (status_) return;
  kill(pid_, SIGKILL);
  Reaped(0);
}

std::map<std::string, std::string> InheritedEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Split at the first '=', so "A=b=c" gives A the value "b=c". Entries without one are skipped,
    // and the first of two equal names wins.
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    env.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return env;
}

}  // namespace testing_support
