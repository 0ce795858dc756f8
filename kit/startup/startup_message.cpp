#include "kit/startup/startup_message.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "kit/services/console_feed.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/exit_report.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

struct FailureLogSlot {
  FailureLog log;
};

FailureLog& TheFailureLog() {
  return platform::TheMachine().Resident<FailureLogSlot>().log;
}

bool ConsoleIsWatched() {
  const platform::ConsoleFrontEnd* console = platform::TheMachine().console();
  return console != nullptr && !console->IsHeadless();
}

// The caller's line when it is this process's standard input and output.
platform::LineBackEnd* StdioCallerLine() {
  platform::Machine& machine = platform::TheMachine();
  for (int i = 0; i < 2; ++i) {
    platform::LineBackEnd* line = machine.line(i);
    if (line != nullptr && line->HostDescriptor() == STDIN_FILENO) return line;
  }
  return nullptr;
}

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// stderr that is the caller's own terminal or pipe would show the message
// to the caller raw; the caller gets it through the line instead.
bool StderrIsTheCallers() {
  return StdioCallerLine() != nullptr && SameFile(STDERR_FILENO, STDOUT_FILENO);
}

void TellTheCaller(platform::LineBackEnd& line, const std::string& text) {
  for (const char c : text)
    line.Send(static_cast<uint8_t>(c));
  line.Send('\r');
  line.Send('\n');
  line.Flush();
}

// The caller's time to read it; the machine flushes the line before it
// blocks, and a wait of the machine's idle calls uses no CPU.
void PauseForTheCaller() {
  platform::Machine& machine = platform::TheMachine();
  const int64_t until = machine.Now() + int64_t{kCallerPauseSeconds} * platform::kMicrosPerSecond;
  while (machine.Now() < until)
    machine.Idle(until);
}

}  // namespace

void StartupMessage(const std::string& text, int foreground, int background) {
  platform::ConsoleColour(foreground, background);
  platform::ConsolePrint(text, true);
  ReportToSysop(text);
}

void ReportToSysop(const std::string& text) {
  if (ConsoleIsWatched()) {
    platform::KeepForAfterTheScreen(text);
  } else if (!StderrIsTheCallers()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

void EndStartup() {
  throw platform::ProgramEnd{kStartupFailureExitCode};
}

void FailStartup(const std::string& text, const std::string& hint) {
  StartupMessage(text, LightRed);
  if (!hint.empty()) StartupMessage(hint, Yellow);
  KeepConsoleMessage();
  if (const FailureLog& log = TheFailureLog()) log(text);
  if (platform::LineBackEnd* line = StdioCallerLine()) {
    TellTheCaller(*line, text);
    if (!hint.empty()) TellTheCaller(*line, hint);
    PauseForTheCaller();
  }
  EndStartup();
}

void SetStartupFailureLog(FailureLog log) {
  TheFailureLog() = std::move(log);
}

std::string ShownName(std::string_view name, size_t length) {
  std::string shown;
  for (const char c : name.substr(0, length)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (name.size() > length) shown += "...";
  return shown;
}

}  // namespace kit
