// Kit start-up: the first thing a door built on the kit does.
//
// KitStartup takes the configuration file name from the command line, reads
// the kit's four lines of that file, decides BbsKind from the drop-file name
// and the command-line keywords, tests for file sharing, sets the
// presentation constants and DoorStartTime, runs the drop-file reader for
// the kind (which opens the caller's port unless the call is local) and
// returns with ConfigFile() open at line 5 for the door's own lines. Every
// failure prints its message (startup_message.h) and ends the program by
// throwing platform::ProgramEnd; nothing reaches the caller.
#ifndef PORTICO_KIT_STARTUP_KIT_STARTUP_H_
#define PORTICO_KIT_STARTUP_KIT_STARTUP_H_

#include <cstdint>
#include <string>

#include "platform/runtime/text_reader.h"

namespace kit {

// `command_tail` is the text after the program name: its first word (in
// upper case, leading blanks skipped) names the configuration file, and the
// whole of it is searched for the BBS-kind keywords.
void KitStartup(const std::string& command_tail);

// The configuration file KitStartup left open, positioned at line 5. The
// door reads its lines and closes it; ConfigFile() throws DosError 75 when
// no configuration file is open.
platform::TextReader& ConfigFile();
// The name the configuration file was opened by, for messages.
const std::string& ConfigFileName();
void CloseConfigFile();

// BbsKind for a drop-file path (configuration line 1) and an upper-case
// command line: by the path's exact ending (DOOR32.SYS in any letter case),
// then each keyword found anywhere in the command line, the later in
// "PCB121", "PCB122", "DOORSYS", "RBBS", "WILDCAT", "DOOR32" winning.
std::string BbsKindFor(const std::string& drop_file_path, const std::string& command_line);

// The driver's baud code for a rate: the rate itself up to 32767, and
// -384, -576, -768 and -1152 for 38400, 57600, 76800 and 115200; 0, which
// no port takes, for any other rate.
int16_t BaudCode(int32_t baud_rate);

// The rate the serial driver programs for a rate a drop file gives: the
// rate itself when the UART can run at it, else the nearest one it can
// (the higher of two as near); no rate at all (0, empty, below 0) is
// kNoGivenRate.
inline constexpr int32_t kNoGivenRate = 115200;
int32_t ProgrammableRate(int32_t baud_rate);

// Opens port ComPort at BaudRate with 8 data bits and no parity, or 7 and
// even parity when DataBits is 7 (one stop bit either way). A rate the UART
// cannot run at is opened at ProgrammableRate: on a line that is no serial
// device (a socket, a pipe) the rate is only a figure and this is silent; on
// a serial device (a line whose modem lines are read) it is said on stderr
// ("COMn: N bit/s is no rate of the port; opened at M"). A port the driver
// refuses: "Error <status>  opening comm port" in light red on black, and
// the end of the program.
void OpenCallerPort();

// The file-existence test of start-up: true when a file (or directory) of
// that DOS name is there.
bool DosFileExists(const std::string& dos_name);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_KIT_STARTUP_H_
