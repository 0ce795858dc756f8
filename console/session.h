// One attached viewer: a door's console drawn on this terminal by the tty
// front end (the same ncursesw renderer and key decoder a door uses for its
// own terminal), fed by the door's socket. The screen the door sends is
// kept in a local machine's screen; the keys the front end decodes are sent
// to the door as PC key texts, except Ctrl-], which detaches. The door's
// beeps ring this terminal.
#ifndef PORTICO_CONSOLE_SESSION_H_
#define PORTICO_CONSOLE_SESSION_H_

#include <string>
#include <string_view>

#include "console/doors.h"

namespace console {

// Ctrl-]: no sysop key uses it.
constexpr char kDetachKey = 0x1D;

struct SessionOptions {
  bool read_only = false;
  // Keys sent as soon as the door has answered (watch's SPACE).
  std::string first_keys;
  // The terminal: /dev/tty unless a test names another.
  std::string terminal = "/dev/tty";
};

enum class SessionEnd {
  kDetached,   // Ctrl-]
  kDoorEnded,  // the door ended or closed the connection
  kFailed,     // could not connect or draw; the reason in `message`
};

// Runs until the viewer detaches or the door ends; the terminal is as it
// was when this returns. `message` says what happened, for the normal
// screen.
SessionEnd RunSession(const RunDirView& dir, const platform::DoorSocket& door,
                      const SessionOptions& options, std::string& message);

}  // namespace console

#endif  // PORTICO_CONSOLE_SESSION_H_
