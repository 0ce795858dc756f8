// What decides whether a caller may page: the door's nine lines of the
// configuration file (a weekly schedule with one character per hour, and the
// security levels that may force a page), the clock as weekday and hour, the
// list splitter, and on PCBoard 14 the BBS's own settings (printer flag,
// users file, caller log, printer port) from PCBOARD.SYS and PCBOARD.DAT.
//
// The settings are one record per run, TheDoorSettings(), on the machine. Paths read
// from the BBS's files are DOS names, found through PORTICO_DRIVES. Failures
// of the files throw platform::DosError for the door's error trap, except in
// ReadDoorSettings, which runs before the trap is armed and ends the program
// with a message of its own.
#ifndef PORTICO_DOOR_SETTINGS_H_
#define PORTICO_DOOR_SETTINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/text_reader.h"

namespace door {

// The most force-page levels the door keeps, and the most pieces SplitList
// ever stores.
inline constexpr size_t kMaxForcePageLevels = 20;
inline constexpr size_t kMaxListPieces = 50;

struct DoorSettings {
  // PageSchedule[1] is Sunday .. PageSchedule[7] Saturday; [0] is unused.
  // Position p (from 1) holds the character for the hour p - 1.
  std::array<std::string, 8> PageSchedule;
  std::string LevelsLine;               // door line 9, as read
  std::vector<double> ForcePageLevels;  // at most kMaxForcePageLevels

  // PCBoard 14 only; otherwise they keep these values.
  double PrinterOn = 0;  // the log is printed only while it is -1
  std::string CallerLogPath;
  std::string PrinterDevice;  // "LPT1" .. or "0" for none
};

// The settings of the run on platform::TheMachine().
DoorSettings& TheDoorSettings();

// Reads the door's nine lines from the configuration file that kit start-up
// left open at line 5: a number that is not used, the seven schedule strings
// (Sunday first; each one item, ending at a comma or the line end) and the
// levels line (whole). A file that ends first stops the program with a
// message naming `config_name` and the missing line. The caller closes the
// file.
void ReadDoorSettings(platform::TextReader& config, const std::string& config_name);

// Splits `text` (trailing blanks removed) at each `separator` into pieces
// in order, empty ones included; a text that does not end with the
// separator gets one. At most `slots` pieces (never more than
// kMaxListPieces); an empty text gives none.
std::vector<std::string> SplitList(std::string_view separator, std::string_view text, size_t slots);

// 1 Sunday .. 7 Saturday; 9 for a date out of range. Years below 100 are
// 1900 + year. Right for every date from 1901 to 2099.
int DayOfWeek(int year, int month, int day);

struct ClockReading {
  double hour = 0;
  double minute = 0;
  double second = 0;
  int32_t seconds_since_midnight = 0;  // fraction dropped
};
// The clock text "hh:mm:ss" taken apart.
ClockReading TimeOfDay();

// PCBoard 14: PrinterOn from PCBOARD.SYS (offset 2), UserFilePath,
// CallerLogPath and PrinterDevice from PCBOARD.DAT beside it (lines 29, 30,
// 90, 91, 119), then the caller's users-file record; that read's status is
// not looked at.
void ReadPcb14Extras();

}  // namespace door

#endif  // PORTICO_DOOR_SETTINGS_H_
