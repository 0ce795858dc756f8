// Messages of kit start-up, before the door's error trap is armed: one line
// on the local console in its colour, and, when nobody watches the console
// (no console, or a headless one), on stderr as well, so that the BBS's log
// keeps it. Nothing goes to the caller. EndStartup ends the program.
#ifndef PORTICO_KIT_STARTUP_STARTUP_MESSAGE_H_
#define PORTICO_KIT_STARTUP_STARTUP_MESSAGE_H_

#include <string>

#include "kit/startup/door_state.h"

namespace kit {

// The exit code of a start-up that failed: the BBS takes the line back as
// after any door, so it is the code of a normal end.
inline constexpr int kStartupFailureExitCode = 0;

// Prints `text` and a line end in the colour (foreground on background).
void StartupMessage(const std::string& text, int foreground, int background = Black);

// Ends the program after a failed start-up (throws platform::ProgramEnd).
[[noreturn]] void EndStartup();

// A start-up failure: the message in light red, then the end.
[[noreturn]] void FailStartup(const std::string& text);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_STARTUP_MESSAGE_H_
