#include "platform/host/host.h"

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/error_sink.h"
#include "platform/errors.h"
#include "platform/exit_report.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/host_side_jobs.h"
#include "platform/host/line_setup.h"
#include "platform/host/signal_watch.h"
#include "platform/host/socket_console.h"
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

// Passes every report of the host side's start-up on to stderr and keeps a
// copy, while it lives.
class KeptErrors final : public ErrorSink {
 public:
  KeptErrors() : previous_(SwapStandardError(this)) {}
  ~KeptErrors() override { SwapStandardError(previous_); }
  KeptErrors(const KeptErrors&) = delete;
  KeptErrors& operator=(const KeptErrors&) = delete;

  void Line(std::string_view line) override {
    const size_t room = kMaxKept - std::min(kMaxKept, kept_.size());
    kept_.append(line.substr(0, room));
    if (kept_.size() < kMaxKept) kept_ += '\n';
    (previous_ ? *previous_ : StderrItself()).Line(line);
  }
  // The lines kept, without their line ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < kept_.size()) {
      size_t end = kept_.find('\n', start);
      if (end == std::string::npos) end = kept_.size();
      if (end > start) lines.push_back(kept_.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  static constexpr size_t kMaxKept = 4096;
  ErrorSink* previous_;
  std::string kept_;
};

// PORTICO_NODE, kept with the machine for the program (platform/console.h);
// false after a bad value is reported.
bool SetNodeFromEnvironment(Machine& machine) {
  std::optional<int> node;
  std::string problem;
  if (!NodeFromEnvironment(node, problem)) {
    StandardError().Line(problem);
    return false;
  }
  SetHostNode(machine, node);
  return true;
}

void PrintExitReports(const std::vector<std::string>& reports) {
  for (const std::string& line : reports) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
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

int RunOnHost(const std::function<void()>& program, const HostFailureLog& failure_log) {
  IgnoreBrokenPipes();
  std::optional<KeptErrors> kept_errors(std::in_place);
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
    // when the machine was made; the node and the lines are read here.
    if (machine.dos().settings_ok() && SetNodeFromEnvironment(machine) &&
        AttachLinesFromEnvironment(machine)) {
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
        kept_errors.reset();
        program();
      }
    }
    if (kept_errors && failure_log) {
      // The program never started: what stopped it is its start-up failure.
      for (const std::string& line : kept_errors->Lines())
        failure_log(line);
    }
  } catch (const ProgramEnd& end) {
    code = end.code;
  } catch (const DosError& error) {
    // Only failures before a door arms its own error trap get here.
    std::fprintf(stderr, "error %d: %s\n", error.number, error.detail.c_str());
    code = 1;
  }
  kept_errors.reset();
  if (signals) signals->Detach();
  const std::vector<std::string> reports = TakeExitReports(machine);
  InstallMachine(nullptr);
  PrintExitReports(reports);
  return code;
}

}  // namespace platform
