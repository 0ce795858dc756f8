// What the host made of its lines, for the kit, and the one way a host
// descriptor a drop file names becomes COM1's line.
//
// The host (platform/host/) records its settings when it attaches the
// lines: whether its environment named COM1's line (then a drop file's
// handle is not used) and the caller's character set for a line handed
// over by a drop file. The kit asks HostSetCom1 and calls
// BridgeHandleAsCom1; it never reads the environment for lines itself.
//
// BridgeHandleAsCom1 checks the descriptor as outside input (see
// platform/host/inherited_descriptor.h): it must be open, inherited, and a
// connected stream socket or a terminal. A socket of a telnet handover
// speaks telnet; a terminal (a pty from the host's own telnet or ssh
// server, a serial line) is served as a terminal without telnet either way.
// Handle 0 or 1 that is the door's own standard input and output (the same
// socket or terminal on both) is served as `stdio`: read from 0, written
// to 1, and left open at the end. A handle that is the door's controlling
// terminal takes the console off it (the console goes headless).
#ifndef PORTICO_PLATFORM_LINE_HANDOVER_H_
#define PORTICO_PLATFORM_LINE_HANDOVER_H_

#include <string>

#include "platform/line.h"
#include "platform/machine.h"

namespace platform {

struct HostLineSettings {
  bool com1_set = false;  // the environment named COM1's line
  CallerCharset handed_over_charset = CallerCharset::kCp437;
};

// Kept with the machine; a fresh machine has the defaults.
void SetHostLineSettings(Machine& machine, const HostLineSettings& settings);
const HostLineSettings& GetHostLineSettings(Machine& machine);

// True when the host set COM1's line itself.
inline bool HostSetCom1(Machine& machine) {
  return GetHostLineSettings(machine).com1_set;
}

// How the drop file says the caller came.
enum class Handover { kSerial, kTelnet };

// Attaches `handle` as COM1's line. Empty when done; else what the handle
// is instead, as a phrase to follow "handle N is ": "not an open
// descriptor", "a regular file, neither a socket nor a terminal", "COM2's
// line already", "no line: ...".
std::string BridgeHandleAsCom1(Machine& machine, int handle, Handover kind);

}  // namespace platform

#endif  // PORTICO_PLATFORM_LINE_HANDOVER_H_
