// A descriptor a parent program (the BBS) left open for this one and named
// by number in a file it wrote, checked before the number becomes a line.
//
// The number is outside input: a wrong one must never turn a file, a pipe
// or one of this program's own descriptors into the caller's line. So the
// descriptor must be open, must have come through exec (everything this
// program opens itself is close-on-exec, so one without the flag was
// inherited), and must be a connected stream socket, or, where a serial
// line may be handed over, a terminal.
#ifndef PORTICO_PLATFORM_HOST_INHERITED_DESCRIPTOR_H_
#define PORTICO_PLATFORM_HOST_INHERITED_DESCRIPTOR_H_

#include <string>

namespace platform {

enum class InheritedLine {
  kSocket,            // a telnet connection
  kSocketOrTerminal,  // a serial line, or a connection standing in for one
};

// Empty when `fd` is such a descriptor; else what it is instead, as a
// phrase to follow "handle N is": "not an open descriptor", "a regular
// file", "not a socket but a pipe", "one this program opened itself", ...
std::string InheritedDescriptorProblem(int fd, InheritedLine wanted);

// True when `fd` is this process's controlling terminal: the one the
// console is drawn on unless it is headless.
bool IsControllingTerminal(int fd);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_INHERITED_DESCRIPTOR_H_
