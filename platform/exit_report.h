// Messages kept for after the screen. A start-up failure or a fatal report
// shown on a console that is a terminal is drawn on the console's own
// screen, which the terminal leaves when the program ends: the sysop would
// never read it. Kept here as well, it goes to stderr once the program has
// ended and the terminal is restored (RunOnHost prints them, one a line).
#ifndef PORTICO_PLATFORM_EXIT_REPORT_H_
#define PORTICO_PLATFORM_EXIT_REPORT_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace platform {

struct ExitReports {
  std::vector<std::string> lines;
};

// Keeps `text` (one line, no line end) for stderr after the run.
inline void KeepForAfterTheScreen(std::string text) {
  TheMachine().Resident<ExitReports>().lines.push_back(std::move(text));
}

// The kept lines, taken out of `machine`.
inline std::vector<std::string> TakeExitReports(Machine& machine) {
  return std::exchange(machine.Resident<ExitReports>().lines, {});
}

}  // namespace platform

#endif  // PORTICO_PLATFORM_EXIT_REPORT_H_
