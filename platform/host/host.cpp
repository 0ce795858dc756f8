#include "platform/host/host.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/errors.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/host_side_jobs.h"
#include "platform/host/line_setup.h"
#include "platform/host/signal_watch.h"
#include "platform/line.h"
#include "platform/machine.h"

namespace platform {
namespace {

// The console must not be drawn on the caller's own terminal.
int CallerDescriptor(Machine& machine) {
  for (int i = 0; i < 2; ++i) {
    if (machine.line(i) && machine.line(i)->HostDescriptor() >= 0) {
      return machine.line(i)->HostDescriptor();
    }
  }
  return -1;
}

}  // namespace

std::string CommandLine(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

void IgnoreBrokenPipes() {
  static const bool done = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    return true;
  }();
  (void)done;
}

int RunOnHost(const std::function<void()>& program) {
  IgnoreBrokenPipes();
  InstallMachine(std::make_unique<Machine>(std::make_unique<RealClock>()));
  // Programs and HTTP requests beside the door (the page alerts).
  SetSideJobsMaker(&MakeHostSideJobs);
  Machine& machine = TheMachine();
  // Outlives the machine: a signal while the lines are flushed and put back
  // at the end waits for that to finish.
  std::optional<SignalWatch> signals;
  int code = 0;
  try {
    // Bad DOS settings (PORTICO_DRIVES, PORTICO_SHARE, ...) were reported
    // when the machine was made.
    if (machine.dos().settings_ok() && AttachLinesFromEnvironment(machine)) {
      // Before the console, whose terminal restore then leaves the signals
      // to the watch; after the lines, so that a signal while a listener
      // still waits for its caller just ends the run, with nothing to write
      // back yet.
      try {
        signals.emplace();
        signals->Attach(machine);
      } catch (const std::system_error& error) {
        // Out of descriptors: the run goes on, and a signal ends it at once.
        std::fprintf(stderr, "signals are not watched: %s\n", error.what());
      }
      auto console =
          OpenConsole(machine, std::getenv("PORTICO_CONSOLE"), CallerDescriptor(machine));
      if (console) {
        machine.AttachConsole(std::move(console));
        program();
      }
    }
  } catch (const ProgramEnd& end) {
    code = end.code;
  } catch (const DosError& error) {
    // Only failures before a door arms its own error trap get here.
    std::fprintf(stderr, "error %d: %s\n", error.number, error.detail.c_str());
    code = 1;
  }
  if (signals) signals->Detach();
  InstallMachine(nullptr);
  return code;
}

}  // namespace platform
