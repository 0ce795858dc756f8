#include "platform/host/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/inherited_descriptor.h"
#include "platform/host/socket_console.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

class HeadlessConsole final : public ConsoleFrontEnd {
 public:
  bool IsHeadless() const override { return true; }
  void Beep() override {}
  bool RunEvents(int64_t) override { return false; }
  int64_t QuietUntil(int64_t) const override { return kNever; }
};

// True when both descriptors are the same terminal device: the sysop's
// console must never be drawn on, or read from, the caller's line.
bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Opens the controlling terminal only to look at it; invalid when there is
// none.
UniqueFd ProbeTerminal(const TtyConsoleOptions& tty) {
  if (tty.fd >= 0) return UniqueFd(fcntl(tty.fd, F_DUPFD_CLOEXEC, 0));
  return UniqueFd(open(tty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

void Report(const std::string& message) {
  std::fprintf(stderr, "PORTICO_CONSOLE: %s\n", message.c_str());
}

// Several front ends showing the same screen: each draws, each one's keys
// reach the keyboard, each hears the beep.
class ConsoleGroup final : public ConsoleFrontEnd {
 public:
  explicit ConsoleGroup(std::vector<std::unique_ptr<ConsoleFrontEnd>> members)
      : members_(std::move(members)) {}

  bool IsHeadless() const override {
    return std::all_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->IsHeadless(); });
  }
  bool SomebodyHears() const override {
    return std::any_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->SomebodyHears(); });
  }
  void Beep() override {
    for (auto& m : members_)
      m->Beep();
  }
  void SetState(const ConsoleState& state) override {
    for (auto& m : members_)
      m->SetState(state);
  }
  void KeepLastScreen() override {
    for (auto& m : members_)
      m->KeepLastScreen();
  }
  bool UsesTerminal() const override {
    return std::any_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->UsesTerminal(); });
  }
  bool ReleaseTerminal() override {
    std::erase_if(members_, [](const auto& m) { return m->UsesTerminal(); });
    return true;
  }
  bool RunEvents(int64_t now) override {
    bool any = false;
    for (auto& m : members_)
      any |= m->RunEvents(now);
    return any;
  }
  int64_t NextDeadline(int64_t now) const override {
    int64_t next = kNever;
    for (const auto& m : members_)
      next = std::min(next, m->NextDeadline(now));
    return next;
  }
  void CollectWaits(std::vector<pollfd>& fds) override {
    for (auto& m : members_)
      m->CollectWaits(fds);
  }
  void OnReady(const pollfd& fd) override {
    for (auto& m : members_)
      m->OnReady(fd);
  }
  void Flush() override {
    for (auto& m : members_)
      m->Flush();
  }

 private:
  std::vector<std::unique_ptr<ConsoleFrontEnd>> members_;
};

// The default terminal, or the one asked for; null after a report when it
// was asked for and cannot be had, headless when it was not asked for.
std::unique_ptr<ConsoleFrontEnd> TerminalConsole(Machine& machine, bool asked, int caller_line_fd,
                                                 const TtyConsoleOptions& tty) {
  UniqueFd probe = ProbeTerminal(tty);
  if (!probe.valid()) {
    if (!asked) return OpenHeadlessConsole();
    Report("tty asked for, but there is no terminal at " + tty.path);
    return nullptr;
  }
  // /dev/tty itself is a device of its own (5,0), so the default terminal is
  // the caller's line when the line is this process's controlling terminal.
  const bool is_caller_line =
      caller_line_fd >= 0 && (SameTerminal(probe.get(), caller_line_fd) ||
                              (tty.fd < 0 && IsControllingTerminal(caller_line_fd)));
  probe.Reset();
  if (is_caller_line) {
    if (!asked) return OpenHeadlessConsole();
    Report("tty asked for, but the terminal is the caller's line");
    return nullptr;
  }
  try {
    return OpenTtyConsole(machine, tty);
  } catch (const TtyError& e) {
    if (!asked) {
      Report(std::string(e.what()) + "; the console is headless");
      return OpenHeadlessConsole();
    }
    Report(std::string("tty asked for, but ") + e.what());
    return nullptr;
  }
}

// The socket, or headless after a note when it cannot be had: the door
// runs without it.
std::unique_ptr<ConsoleFrontEnd> ServedConsole(Machine& machine,
                                               const SocketConsoleOptions* given) {
  std::string problem;
  std::optional<SocketConsoleOptions> options;
  if (given) {
    options = *given;
  } else {
    options = SocketConsoleFromEnvironment(problem);
  }
  std::unique_ptr<ConsoleFrontEnd> console;
  if (options) console = OpenSocketConsole(machine, *options, problem);
  if (console) return console;
  Report(problem + "; the console is not served on a socket");
  return OpenHeadlessConsole();
}

}  // namespace

std::unique_ptr<ConsoleFrontEnd> OpenHeadlessConsole() {
  return std::make_unique<HeadlessConsole>();
}

std::unique_ptr<ConsoleFrontEnd> OpenConsole(Machine& machine, const char* env_value,
                                             int caller_line_fd, const TtyConsoleOptions& tty,
                                             const SocketConsoleOptions* socket) {
  const std::string_view value = env_value ? env_value : "";
  if (value == "none") return OpenHeadlessConsole();
  bool want_tty = value.empty();
  bool asked_tty = false;
  bool want_socket = value.empty();
  for (size_t at = 0; at <= value.size() && !value.empty();) {
    const size_t comma = std::min(value.find(',', at), value.size());
    const std::string_view item = value.substr(at, comma - at);
    if (item == "tty") {
      want_tty = asked_tty = true;
    } else if (item == "socket") {
      want_socket = true;
    } else {
      Report("unknown value \"" + std::string(value) + "\"; use tty, socket, tty,socket or none");
      return nullptr;
    }
    at = comma + 1;
  }
  std::vector<std::unique_ptr<ConsoleFrontEnd>> members;
  if (want_tty) {
    auto terminal = TerminalConsole(machine, asked_tty, caller_line_fd, tty);
    if (!terminal) return nullptr;
    members.push_back(std::move(terminal));
  }
  if (want_socket) members.push_back(ServedConsole(machine, socket));
  if (members.size() == 1) return std::move(members.front());
  return std::make_unique<ConsoleGroup>(std::move(members));
}

}  // namespace platform
