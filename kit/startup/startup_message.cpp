#include "kit/startup/startup_message.h"

#include <cstdio>

#include "kit/services/console_feed.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"

namespace kit {
namespace {

bool ConsoleIsWatched() {
  const platform::ConsoleFrontEnd* console = platform::TheMachine().console();
  return console != nullptr && !console->IsHeadless();
}

}  // namespace

void StartupMessage(const std::string& text, int foreground, int background) {
  platform::ConsoleColour(foreground, background);
  platform::ConsolePrint(text, true);
  if (!ConsoleIsWatched()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

void EndStartup() {
  throw platform::ProgramEnd{kStartupFailureExitCode};
}

void FailStartup(const std::string& text) {
  StartupMessage(text, LightRed);
  KeepConsoleMessage();
  EndStartup();
}

}  // namespace kit
