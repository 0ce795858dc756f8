#include "platform/host/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/replace/replace_file.h"

namespace platform {
namespace {

// The signals whose default action ends the process and that reach a
// program in normal life: kill, a closed terminal, ^C and ^\ from a shell.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr size_t kSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);

// Everything a signal handler reads lives here, written before the handlers
// are armed and, later, only with the signals blocked.
struct RestoreRecord {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios saved{};
  char leave[TerminalRestore::kMaxLeaveSequence];
  size_t leave_length = 0;
  int resize_read = -1;
  int resize_write = -1;
  bool caught[kSignalCount] = {};
  struct sigaction previous_winch {};
};

RestoreRecord g_record;
bool g_alive = false;

void WriteAll(int fd, const char* bytes, size_t length) {
  // A few tries: a terminal that takes nothing must not hold the exit up.
  for (int tries = 0; length > 0 && tries < 8; ++tries) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

void RestoreOnce() {
  if (g_record.armed) {
    g_record.armed = 0;
    WriteAll(g_record.fd, g_record.leave, g_record.leave_length);
    tcsetattr(g_record.fd, TCSANOW, &g_record.saved);
  }
}

void OnEndingSignal(int signal_number) {
  RestoreOnce();
  RemovePendingReplacement();  // no half-written copy of a file is left
  // SA_RESETHAND put the default action back: raised again, the signal ends
  // the process as it would have without us, once this handler returns.
  raise(signal_number);
}

void OnResize(int signal_number) {
  const int saved_errno = errno;
  if (g_record.resize_write >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_record.resize_write, &byte, 1);
  }
  const auto& previous = g_record.previous_winch;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  }
  errno = saved_errno;
}

bool IsHandler(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == handler;
}

// Blocks the caught signals for a scope, so the record is never read half
// written.
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndingSignals)
      sigaddset(&set, s);
    sigaddset(&set, SIGWINCH);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~BlockedSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

TerminalRestore::TerminalRestore(int fd) {
  if (g_alive) throw std::logic_error("a terminal is already being restored");
  termios saved{};
  if (tcgetattr(fd, &saved) != 0)
    throw std::system_error(errno, std::generic_category(), "tcgetattr");
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  g_alive = true;

  BlockedSignals blocked;
  g_record.fd = fd;
  g_record.saved = saved;
  g_record.leave_length = 0;
  g_record.resize_read = pipe_fds[0];
  g_record.resize_write = pipe_fds[1];
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kEndingSignals[i], nullptr, &current);
    g_record.caught[i] = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (!g_record.caught[i]) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kEndingSignals[i], &action, nullptr);
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, &g_record.previous_winch);
  g_record.armed = 1;
}

TerminalRestore::~TerminalRestore() {
  {
    // Modes first, with the signals held: one that comes meanwhile is
    // delivered after, to a terminal already restored.
    BlockedSignals blocked;
    g_record.armed = 0;
    RestoreModes();
    for (size_t i = 0; i < kSignalCount; ++i) {
      // Put the default back only where ours is still installed.
      if (g_record.caught[i] && IsHandler(kEndingSignals[i], OnEndingSignal))
        signal(kEndingSignals[i], SIG_DFL);
      g_record.caught[i] = false;
    }
    if (IsHandler(SIGWINCH, OnResize)) sigaction(SIGWINCH, &g_record.previous_winch, nullptr);
    close(g_record.resize_read);
    close(g_record.resize_write);
    g_record.resize_read = g_record.resize_write = -1;
  }
  g_alive = false;
}

const termios& TerminalRestore::saved() const {
  return g_record.saved;
}

void TerminalRestore::SetLeaveSequence(std::string_view bytes) {
  BlockedSignals blocked;
  const size_t n = std::min(bytes.size(), sizeof(g_record.leave));
  std::memcpy(g_record.leave, bytes.data(), n);
  g_record.leave_length = n;
}

int TerminalRestore::resize_fd() const {
  return g_record.resize_read;
}

bool TerminalRestore::TakeResize() {
  char buffer[64];
  bool any = false;
  while (read(g_record.resize_read, buffer, sizeof buffer) > 0)
    any = true;
  return any;
}

void TerminalRestore::RestoreModes() const {
  tcsetattr(g_record.fd, TCSANOW, &g_record.saved);
}

void TerminalRestore::RestoreFromSignalHandler() {
  const int saved_errno = errno;
  RestoreOnce();
  errno = saved_errno;
}

}  // namespace platform
