// Console front ends: where the BIOS screen is shown and keys come from.
//
// `tty` mirrors the machine's Screen on the sysop's terminal and pushes the
// keys typed there into the machine's Keyboard as key texts; `none` is
// headless: no drawing, no keys. A front end is a Device of the machine it
// is opened for: it draws on Flush when the Screen's generation moved, reads
// keys when its descriptor is ready and decides a lone Esc by a deadline on
// the machine clock. Bytes of the screen never reach the terminal as
// control sequences: every cell is drawn as its CP437 glyph.
//
// OpenConsole chooses by the value of PORTICO_CONSOLE.
#ifndef PORTICO_PLATFORM_HOST_CONSOLE_H_
#define PORTICO_PLATFORM_HOST_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/host/key_decoder.h"
#include "platform/machine.h"

namespace platform {

class ConsoleFrontEnd : public Device {
 public:
  // True when nobody watches: start-up messages then go to stderr too. A
  // terminal that went away makes its front end headless.
  virtual bool IsHeadless() const = 0;
  // The speaker's beep.
  virtual void Beep() = 0;
};

// Headless: nothing is drawn, no key comes, the beep is silent.
std::unique_ptr<ConsoleFrontEnd> OpenHeadlessConsole();

struct TtyConsoleOptions {
  // The terminal: `fd` when it is 0 or more (duplicated; the caller keeps
  // its own), else `path`, opened without becoming the controlling terminal.
  std::string path = "/dev/tty";
  int fd = -1;
  // The terminal type as terminfo names it; empty takes $TERM.
  std::string term;
  int64_t escape_timeout = KeyDecoder::kEscapeTimeout;
};

// Why a terminal could not be used; the message names the terminal.
class TtyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sysop's terminal, in the alternate screen, with keys read raw (^C is
// a key). The terminal is taken to be UTF-8 and is restored when the front
// end is destroyed and when SIGTERM, SIGHUP, SIGINT or SIGQUIT end the
// program. One at a time per process. Throws TtyError.
std::unique_ptr<ConsoleFrontEnd> OpenTtyConsole(Machine& machine,
                                                const TtyConsoleOptions& options = {});

// The front end PORTICO_CONSOLE asks for (`env_value`, null when unset):
// "tty", "none", or unset/empty for the default: the terminal when there is
// a controlling terminal (`tty.path`) that is not the caller's line
// (`caller_line_fd`, -1 when there is none) and it can be used, else
// headless. A bad value, or "tty" when the terminal is the caller's line or
// cannot be used, is reported on stderr naming the variable, and the result
// is null: the program ends as a start-up failure does.
std::unique_ptr<ConsoleFrontEnd> OpenConsole(Machine& machine, const char* env_value,
                                             int caller_line_fd, const TtyConsoleOptions& tty = {});

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CONSOLE_H_
