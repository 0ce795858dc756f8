#include "platform/host/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/errors.h"
#include "platform/host/terminal_restore.h"
#include "platform/line.h"
#include "platform/replace/replace_file.h"

namespace platform {
namespace {

// COM1 and COM2.
constexpr int kPorts = 2;

// Everything the handler reads lives here, written before the handlers are
// installed and not changed while they are.
struct WatchRecord {
  volatile sig_atomic_t caught = 0;
  int wake_read = -1;
  int wake_write = -1;
  int count = 0;
  int signals[SignalWatch::kMaxSignals] = {};
  bool taken[SignalWatch::kMaxSignals] = {};
  struct sigaction previous[SignalWatch::kMaxSignals] = {};
};

WatchRecord g_watch;
bool g_alive = false;

// The second signal: the terminal back, then the signal's default action,
// which ends the process as soon as this handler returns (the signal is
// held until then).
void EndNow(int signal_number) {
  TerminalRestore::RestoreFromSignalHandler();
  RemovePendingReplacement();  // no half-written copy of a file is left
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  if (g_watch.caught == 0) {
    g_watch.caught = signal_number;
    NoteHostSignal();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_watch.wake_write, &byte, 1);
  } else if (signal_number != SIGHUP) {
    EndNow(signal_number);
  }
  errno = saved_errno;
}

bool IsIgnored(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

bool IsOurs(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == OnSignal;
}

void Drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

SignalWatch::SignalWatch(std::initializer_list<int> signals) {
  if (g_alive) throw std::logic_error("signals are already being watched");
  if (signals.size() > static_cast<size_t>(kMaxSignals))
    throw std::invalid_argument("too many signals to watch");
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  g_alive = true;
  g_watch.caught = 0;
  g_watch.wake_read = pipe_fds[0];
  g_watch.wake_write = pipe_fds[1];
  g_watch.count = 0;
  for (const int signal_number : signals) {
    const int i = g_watch.count++;
    g_watch.signals[i] = signal_number;
    sigaction(signal_number, nullptr, &g_watch.previous[i]);
    g_watch.taken[i] = !IsIgnored(g_watch.previous[i]);
    if (!g_watch.taken[i]) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // Nothing else runs inside the handler, so it never sees the record or
    // the terminal's half changed. SA_RESTART: the signal is acted on at the
    // next call boundary, and no other system call needs to see it.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

SignalWatch::~SignalWatch() {
  Detach();
  for (int i = 0; i < g_watch.count; ++i) {
    // Put back only where ours is still installed.
    if (g_watch.taken[i] && IsOurs(g_watch.signals[i]))
      sigaction(g_watch.signals[i], &g_watch.previous[i], nullptr);
    g_watch.taken[i] = false;
  }
  g_watch.count = 0;
  // No handler of ours is left to write to the pipe.
  close(g_watch.wake_read);
  close(g_watch.wake_write);
  g_watch.wake_read = g_watch.wake_write = -1;
  g_watch.caught = 0;
  g_alive = false;
}

void SignalWatch::Attach(Machine& machine) {
  Detach();
  machine_ = &machine;
  machine_->AddDevice(this);
}

void SignalWatch::Detach() {
  if (machine_) machine_->RemoveDevice(this);
  machine_ = nullptr;
}

int SignalWatch::caught() const {
  return g_watch.caught;
}

bool SignalWatch::Catches(int signal_number) const {
  for (int i = 0; i < g_watch.count; ++i) {
    if (g_watch.signals[i] == signal_number) return g_watch.taken[i];
  }
  return false;
}

bool SignalWatch::RunEvents(int64_t now) {
  if (acted_ || !machine_ || g_watch.caught == 0) return false;
  acted_ = true;
  Drain(g_watch.wake_read);
  bool any_line = false;
  for (int i = 0; i < kPorts; ++i) {
    if (LineBackEnd* line = machine_->line(i)) {
      line->ForceCarrierOff();
      any_line = true;
    }
  }
  // The UARTs must see their carrier go.
  machine_->WakeAll();
  end_at_ = any_line ? now + kGrace : now;
  return true;
}

int64_t SignalWatch::QuietUntil(int64_t) const {
  // A signal counts in NoteHostSignal, which wakes every device.
  if (acted_) return end_at_;
  return g_watch.caught == 0 ? kNever : 0;
}

int64_t SignalWatch::NextDeadline(int64_t) const {
  return acted_ ? end_at_ : kNever;
}

void SignalWatch::CollectWaits(std::vector<pollfd>& fds) {
  if (!acted_) {
    // A signal that comes after the last event pass wakes the wait.
    fds.push_back(pollfd{g_watch.wake_read, POLLIN, 0});
    return;
  }
  if (machine_ && machine_->Now() >= end_at_) throw ProgramEnd{128 + g_watch.caught};
}

}  // namespace platform
