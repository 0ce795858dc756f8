// A host line behind a COM port: a tty, a stream descriptor, stdio, a TCP
// listener; optionally with telnet handling.
#ifndef PORTICO_PLATFORM_HOST_LINE_H_
#define PORTICO_PLATFORM_HOST_LINE_H_

#include "platform/machine.h"

namespace platform {

class LineBackEnd : public Device {
 public:
  bool RunEvents(int64_t) override { return false; }
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_LINE_H_
