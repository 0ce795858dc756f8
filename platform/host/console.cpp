#include "platform/host/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/host/inherited_descriptor.h"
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

}  // namespace

std::unique_ptr<ConsoleFrontEnd> OpenHeadlessConsole() {
  return std::make_unique<HeadlessConsole>();
}

std::unique_ptr<ConsoleFrontEnd> OpenConsole(Machine& machine, const char* env_value,
                                             int caller_line_fd, const TtyConsoleOptions& tty) {
  const std::string_view value = env_value ? env_value : "";
  if (value == "none") return OpenHeadlessConsole();
  const bool asked = value == "tty";
  if (!asked && !value.empty()) {
    Report("unknown value \"" + std::string(value) + "\"; use tty or none");
    return nullptr;
  }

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

}  // namespace platform
