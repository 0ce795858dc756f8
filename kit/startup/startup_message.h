// Messages of kit start-up, before the door's error trap is armed: one line
// on the local console in its colour, and, where the console cannot keep it
// for the sysop, on stderr as well: at once when nobody watches the console
// (no console, or a headless one), so that the BBS's log keeps it, and after
// the run when the console is a terminal, whose screen goes when the
// program ends (platform/exit_report.h). A message is not copied to stderr
// when stderr is the caller's own line (a stdio host gives the door one
// terminal for both).
//
// A start-up failure (FailStartup) also leaves a record for the sysop: the
// failure log the door set (the door appends it, with date and time, to its
// error file), and, when the caller is on this process's standard input and
// output (a stdio line), the message as text with a line end to the caller,
// then a pause of kCallerPauseSeconds on the machine clock, so that the
// caller can read it before the BBS draws its menu again. EndStartup ends
// the program.
#ifndef PORTICO_KIT_STARTUP_STARTUP_MESSAGE_H_
#define PORTICO_KIT_STARTUP_STARTUP_MESSAGE_H_

#include <functional>
#include <string>
#include <string_view>

#include "kit/startup/door_state.h"

namespace kit {

// The exit code of a start-up that failed: the BBS takes the line back as
// after any door, so it is the code of a normal end.
inline constexpr int kStartupFailureExitCode = 0;
inline constexpr int kCallerPauseSeconds = 3;
// The most of a name (a file name from the command line or a drop file) a
// message quotes.
inline constexpr size_t kShownNameLength = 80;

// Prints `text` and a line end in the colour (foreground on background),
// and gives it to ReportToSysop.
void StartupMessage(const std::string& text, int foreground, int background = Black);

// `text` (one line) on stderr as above: now when nobody watches the
// console, after the run when it is a terminal, never when stderr is the
// caller's own line.
void ReportToSysop(const std::string& text);

// Ends the program after a failed start-up (throws platform::ProgramEnd).
[[noreturn]] void EndStartup();

// A start-up failure: the message in light red (and `hint` below it in
// yellow), the records above, then the end.
[[noreturn]] void FailStartup(const std::string& text, const std::string& hint = {});

// Where the door keeps its record of failures; none by default.
using FailureLog = std::function<void(const std::string& text)>;
void SetStartupFailureLog(FailureLog log);

// A name as a message quotes it: at most `length` characters ("..." after
// a longer one), control bytes shown as "?". The reasons a message adds
// (a failure's detail, which may quote the name again) are cut at
// kShownDetailLength.
inline constexpr size_t kShownDetailLength = 200;
std::string ShownName(std::string_view name, size_t length = kShownNameLength);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_STARTUP_MESSAGE_H_
