// What the host sets for the DOS side of the machine: the drive letters, the
// printers and whether file sharing is offered.
//
//   PORTICO_DRIVES  C=/srv/bbs,D=/mnt/d   no drive is mapped by default
//   PORTICO_LPTn    a device or file       /dev/lp0 .. /dev/lp2
//   PORTICO_SHARE   1 or 0                 1: sharing and record locks offered
//
// The machine's DOS reads them once when it is made; tests change
// Dos::settings() directly.
#ifndef PORTICO_PLATFORM_DOS_SETTINGS_H_
#define PORTICO_PLATFORM_DOS_SETTINGS_H_

#include <array>
#include <string>
#include <string_view>

#include "platform/error_sink.h"

namespace platform {

struct DosSettings {
  // Host directory of drive A..Z; empty for a drive that is not mapped.
  std::array<std::string, 26> drives{};
  // Host path behind LPT1..LPT3. A path named by PORTICO_LPTn is created when
  // missing (a printer that is a file); a default device never is.
  std::array<std::string, 3> printers{"/dev/lp0", "/dev/lp1", "/dev/lp2"};
  std::array<bool, 3> printer_named{};
  bool share = true;
};

// Parses a PORTICO_DRIVES value into `drives`. On a bad entry returns false
// and says why in `problem`; `drives` is then unchanged.
bool ParseDriveMap(std::string_view text, std::array<std::string, 26>& drives,
                   std::string& problem);

// Reads the variables into `settings`. Each bad value is reported on `errors`
// as one line that names the variable, and leaves its default; returns false
// when any value was bad.
bool ReadDosSettings(DosSettings& settings, ErrorSink& errors);

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_SETTINGS_H_
