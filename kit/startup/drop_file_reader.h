// The steps every drop-file reader shares, and the reading of a text drop
// file by a layout table.
//
// BeginDropFileRead: DataBits 8, SysopName from the configured names, and
// the existence test of DropFilePath ("Could not find ( path )!" and the
// end of the program when it fails), and the removal of temporary copies a
// killed write-back of the file left beside it. FinishDropFileRead, once the fields
// are in: the caller's port unless BaudRate is 1, the log-off minute,
// MinutesLeft, EntryTime, DecideCallerIsSysop, LocalPrintOff 0 and
// LastColour 7.
//
// PORTICO_PAGE_BELL ("on" or "off", in any letter case) gives the page bell
// for the drop files that hold none; BeginDropFileRead checks it for every
// kind, so a bad value stops start-up with a message naming the variable.
#ifndef PORTICO_KIT_STARTUP_DROP_FILE_READER_H_
#define PORTICO_KIT_STARTUP_DROP_FILE_READER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/startup/door_state.h"
#include "kit/startup/text_format.h"
#include "platform/console.h"

namespace kit {

void BeginDropFileRead();
void FinishDropFileRead();

// The page bell of a drop file without one, as PORTICO_PAGE_BELL says: on,
// off, or (unset, empty or "auto") following whether somebody hears a page.
// A bad value ends the start-up, naming the variable.
platform::PageBellChoice PageBellDefault();
// Sets PageBell and PageBellFollowsListeners as PageBellDefault says.
void ApplyPageBellDefault(DoorState& s);

// Reads DropFilePath by `format` into TheDoorState() and returns the
// values as taken, one for each field. A UTF-8 byte order mark at the start
// is skipped. A file that cannot be read, or ends before the last value,
// ends the program with a message that names it (and the line that is
// missing); nothing is stored then.
std::vector<TextValue> ReadTextDropFile(const TextFormat& format);

// Record 1 of a PCBOARD.SYS, the first 128 bytes of DropFilePath; a file
// that cannot be read or is shorter ends the program with a message.
using PcboardRecord = std::array<uint8_t, 128>;
PcboardRecord ReadDropFileRecord();

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_DROP_FILE_READER_H_
