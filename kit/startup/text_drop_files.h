// Readers of the three text drop files: DOOR.SYS ("DOORSYS"), Wildcat's
// CALLINFO.BBS ("WILDCAT") and the RBBS-style DORINFO1.DEF ("RBBS"). Each
// reads DropFilePath into TheDoorState() around the common reader steps and
// opens the caller's port unless the call is local. A missing or unreadable
// file, or one that ends before its last value, stops start-up with a
// message naming the file (and the missing line).
//
// Each format is one table (text_format.h) shared with the write-back.
// DOOR.SYS is read line by line, so a comma never splits a line; it comes
// in the standard layout of today's hosts (52 lines, the page length on line
// 21, the first 31 owned) or the older one of 30 owned lines without the
// page length, told apart by line 21: digits there are a page length.
// CALLINFO.BBS and DORINFO1.DEF are read by item as the BBS's BASIC readers
// did: a comma inside an item shifts every later value.
#ifndef PORTICO_KIT_STARTUP_TEXT_DROP_FILES_H_
#define PORTICO_KIT_STARTUP_TEXT_DROP_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/startup/text_format.h"

namespace kit {

void ReadDoorSys();
void ReadCallInfo();
void ReadDorInfo();

// How many lines each layout owns; the write-backs copy any lines after
// these unchanged.
inline constexpr int kDoorSysLines = 31;
inline constexpr int kDoorSysShortLines = 30;
inline constexpr int kCallInfoLines = 29;
inline constexpr int kDorInfoLines = 12;

// The formats, for the write-back: the DOOR.SYS layout of a file whose line
// 21 is `line21` (DoorSysFormatOf reads it from the file; a file that
// cannot be read or ends before line 21 is taken as the older layout).
const TextFormat& DoorSysFormat(std::string_view line21);
const TextFormat& DoorSysFormatOf(const std::string& path);
const TextFormat& CallInfoFormat();
const TextFormat& DorInfoFormat();

// DOOR.SYS lines 6-9 hold a switch either as "Y" / "N" (either case,
// leading blanks skipped) or as a number: the value, and whether the
// letters were used so the write-back keeps the form.
struct DoorSysSwitch {
  int32_t value = 0;
  bool yes_no = false;
};
DoorSysSwitch ParseDoorSysSwitch(const std::string& item);

// The speed line of DORINFO1.DEF, "2400 BAUD,N,8,1" or "2400 BAUD-R,N,8,1":
// the speed before the first blank, and the data bits from the third comma
// field after it ("N", "8", "1" follow the word), or else from the
// character eight places after the blank. 0 where neither holds a digit; a
// line that is only the speed ("57600") gives 8 data bits.
struct DorInfoSpeed {
  int32_t baud = 0;
  int32_t data_bits = 0;
};
DorInfoSpeed ParseDorInfoSpeed(const std::string& line);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_TEXT_DROP_FILES_H_
