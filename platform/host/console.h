// Console front ends: where the BIOS screen is shown and keys come from.
// `tty` draws the screen on the sysop's terminal; `none` is headless.
#ifndef PORTICO_PLATFORM_HOST_CONSOLE_H_
#define PORTICO_PLATFORM_HOST_CONSOLE_H_

#include "platform/machine.h"

namespace platform {

class ConsoleFrontEnd : public Device {
 public:
  // True when nobody watches: start-up messages then go to stderr too.
  virtual bool IsHeadless() const = 0;
  // The speaker's beep.
  virtual void Beep() = 0;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CONSOLE_H_
