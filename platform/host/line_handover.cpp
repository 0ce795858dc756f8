// The host's side of platform/line_handover.h.
#include "platform/line_handover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/host/console.h"
#include "platform/host/inherited_descriptor.h"
#include "platform/host/line_setup.h"

namespace platform {
namespace {

struct StoredSettings {
  explicit StoredSettings(Machine&) {}
  HostLineSettings settings;
};

// Whether `handle` is 0 or 1 and standard input and output are one and the
// same socket or terminal.
bool IsOwnStdio(int handle) {
  if (handle != STDIN_FILENO && handle != STDOUT_FILENO) return false;
  struct stat in {};
  struct stat out {};
  return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         in.st_dev == out.st_dev && in.st_ino == out.st_ino &&
         (S_ISSOCK(in.st_mode) || isatty(STDIN_FILENO));
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void SetHostLineSettings(Machine& machine, const HostLineSettings& settings) {
  machine.Resident<StoredSettings>().settings = settings;
}

const HostLineSettings& GetHostLineSettings(Machine& machine) {
  return machine.Resident<StoredSettings>().settings;
}

std::string BridgeHandleAsCom1(Machine& machine, int handle, Handover kind) {
  std::string problem = InheritedDescriptorProblem(handle, InheritedLine::kSocketOrTerminal);
  if (!problem.empty()) return problem;
  const LineBackEnd* com2 = machine.line(1);
  if (com2 != nullptr && com2->HostDescriptor() == handle) return "COM2's line already";

  // A line that is the door's own terminal cannot show the console too: the
  // console goes headless rather than draw on the caller's screen, and
  // before the line takes the terminal over, so that the console's leaving
  // cannot put back modes the line has set.
  // The other front ends (the socket's viewers) stay.
  ConsoleFrontEnd* console = machine.console();
  if (IsControllingTerminal(handle) && console != nullptr && console->UsesTerminal() &&
      !console->ReleaseTerminal()) {
    machine.AttachConsole(OpenHeadlessConsole());
  }

  LineSpec handed_over;
  if (IsOwnStdio(handle)) {
    handed_over.kind = LineSpec::Kind::kStdio;
  } else {
    handed_over.kind = LineSpec::Kind::kDescriptor;
    handed_over.fd = handle;
  }
  handed_over.options.telnet = kind == Handover::kTelnet && IsSocket(handle);
  handed_over.options.charset = GetHostLineSettings(machine).handed_over_charset;
  std::string why;
  std::unique_ptr<LineBackEnd> line = OpenLine(handed_over, "COM1", StandardError(), &why);
  if (!line) return "no line: " + why;
  machine.AttachLine(0, std::move(line));
  return "";
}

}  // namespace platform
