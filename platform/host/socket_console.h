// The `socket` console front end: the machine's screen, beeps and state
// served to any number of viewers on a Unix socket in the run directory
// (run_dir.h, console_sockets.h), in the console protocol
// (docs/console-protocol.md). An attached viewer's keys go through a key
// decoder of its own, the tty front end's, into the machine's keyboard, so
// every sysop key works from a viewer as on the local terminal.
//
// Peers are checked as they are accepted (SO_PEERCRED): this user, root,
// and members of the run directory's group; anyone else gets a refusal and
// nothing of the screen, and the refusal is written to stderr. Each viewer
// has its own picture of the screen and gets the difference to the current
// one at each Flush. Output waiting for a viewer is bounded: past
// kMaxPending bytes it is dropped and the viewer gets a whole screen when
// it reads again. A viewer's hang-up or garbage ends its connection only.
//
// The socket's name follows the node; SetState with another node renames
// it. Destroying the front end sends the last screen and an `ended` state,
// closes every viewer and removes the socket.
#ifndef PORTICO_PLATFORM_HOST_SOCKET_CONSOLE_H_
#define PORTICO_PLATFORM_HOST_SOCKET_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/host/key_decoder.h"
#include "platform/host/run_dir.h"

namespace platform {

struct SocketConsoleOptions {
  RunDirSettings dir;
  // PORTICO_NODE: the node in the socket's name and the state, whatever
  // the program says (the kit's door node says the same).
  std::optional<int> node;
  std::string program;  // until the program's state names it
  int64_t escape_timeout = KeyDecoder::kEscapeTimeout;
  size_t max_viewers = 32;
  // Output allowed to wait for one viewer.
  size_t max_pending = 16384;
};

// PORTICO_NODE: a number from 0 to 65535, or nothing when unset or empty.
// False, with the reason naming the variable in `problem`, for any other
// value.
bool NodeFromEnvironment(std::optional<int>& node, std::string& problem);

// The options the environment gives: the run directory's variables and
// PORTICO_NODE. Nothing, with the reason naming the variable in `problem`,
// when one is bad.
std::optional<SocketConsoleOptions> SocketConsoleFromEnvironment(std::string& problem);

// Prepares the run directory, removes the stale sockets found there and
// listens. Nothing, with the reason in `problem`, when the directory is
// refused or the socket cannot be made.
std::unique_ptr<ConsoleFrontEnd> OpenSocketConsole(Machine& machine,
                                                   const SocketConsoleOptions& options,
                                                   std::string& problem);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_SOCKET_CONSOLE_H_
