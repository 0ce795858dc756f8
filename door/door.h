// BELLHOP, the page door: one run lets the caller page the sysop once.
//
// RunDoor starts the kit from the command line, reads the door's settings,
// arms the error trap (every platform::DosError from then on goes to
// FatalError with the step that failed as its location), decides from the
// schedule and the caller's level whether paging is open, asks the caller,
// rings the sysop, judges the page by its length, logs every step and ends
// through the kit's CloseDoor. It never returns: the program ends by
// platform::ProgramEnd, which main() catches.
#ifndef PORTICO_DOOR_DOOR_H_
#define PORTICO_DOOR_DOOR_H_

#include <string>

namespace door {

inline constexpr const char* kDoorName = "Bellhop";
// "1.0" and the sharp s of code page 437 (byte 225).
inline constexpr const char* kDoorVersion = "1.0\xE1";

// `command_tail` is the text after the program name (platform::CommandLine).
[[noreturn]] void RunDoor(const std::string& command_tail);

// Steps 4 to 18 of the run, for a kit already started and settings already
// read: the trap is armed here.
[[noreturn]] void RunPage();

// The variables of one page.
struct PageFlow {
  std::string TodaySchedule;  // PageSchedule of today's weekday
  std::string HourFlag;       // the hour's schedule character, upper case; "" when none
  bool LevelListed = false;
  std::string PageReason;
  double PageStart = 0;     // seconds since midnight, tick resolution
  double PageDuration = 0;  // seconds
};
// The page of the run on platform::TheMachine().
const PageFlow& ThePageFlow();

}  // namespace door

#endif  // PORTICO_DOOR_DOOR_H_
