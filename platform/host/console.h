// Console front ends: where the BIOS screen is shown and keys come from.
//
// `tty` mirrors the machine's Screen on the sysop's terminal and pushes the
// keys typed there into the machine's Keyboard as key texts; `socket`
// serves the same to viewers (socket_console.h); `none` is headless: no
// drawing, no keys. A front end is a Device of the machine it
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

#include "platform/console.h"
#include "platform/host/key_decoder.h"
#include "platform/machine.h"

namespace platform {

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

// The front ends PORTICO_CONSOLE asks for (`env_value`, null when unset), as
// one: "tty", "socket", "tty,socket", "none" (headless), or unset/empty for
// the default: the socket, and the terminal when there is a controlling
// terminal (`tty.path`) that is not the caller's line (`caller_line_fd`, -1
// when there is none) and it can be used. The socket's settings are
// `socket`, or the environment's when null (socket_console.h); a socket
// that cannot be had is noted on stderr and left out. A bad value, or "tty"
// when the terminal is the caller's line or cannot be used, is reported on
// stderr naming the variable, and the result is null: the program ends as a
// start-up failure does.
struct SocketConsoleOptions;
std::unique_ptr<ConsoleFrontEnd> OpenConsole(Machine& machine, const char* env_value,
                                             int caller_line_fd, const TtyConsoleOptions& tty = {},
                                             const SocketConsoleOptions* socket = nullptr);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CONSOLE_H_
