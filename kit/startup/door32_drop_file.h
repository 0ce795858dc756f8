// DOOR32.SYS ("DOOR32"), the drop file current BBS packages write: eleven
// lines, one value each, and the caller's connection handed over by number.
//
// ReadDoor32 reads DropFilePath into TheDoorState() around the common reader
// steps. Line 1 says how the caller is connected: 0 at the BBS's own console
// (local mode), 1 on a serial line, 2 by telnet; for 1 and 2, line 2 is the
// descriptor the BBS left open for the door. COM1 is then bridged to that
// descriptor (with telnet handling for 2) before the port is opened, unless
// PORTICO_COM1 is set: a line named there wins, so that stdio doors and
// hosts that write a placeholder handle work. A handle that is not an open
// socket (or, for a serial line, terminal) the door inherited, a comm type
// other than 0-2, or a file that ends early stops start-up with a message
// naming the file, the line and the value. DOOR32.SYS is not written back:
// the BBS does not read it.
#ifndef PORTICO_KIT_STARTUP_DOOR32_DROP_FILE_H_
#define PORTICO_KIT_STARTUP_DOOR32_DROP_FILE_H_

namespace kit {

void ReadDoor32();

// The lines the layout owns; a BBS may write more, which are not read.
inline constexpr int kDoor32Lines = 11;

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_DOOR32_DROP_FILE_H_
