// The doors a viewer can reach: the run directory as this user's
// environment names it, checked as viewers check it, and its doors.
#ifndef PORTICO_CONSOLE_DOORS_H_
#define PORTICO_CONSOLE_DOORS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console_protocol/messages.h"
#include "platform/host/console_sockets.h"

namespace console {

// A door answers its hello within this.
constexpr int kAnswerTimeoutMs = 1000;

struct RunDirView {
  std::string path;
  uid_t owner = 0;
  bool exists = false;  // a missing directory means no door has run
};

// Nothing, with the reason in `problem`, when the variables are bad or the
// directory may not be trusted or entered.
std::optional<RunDirView> FindRunDir(std::string& problem);
// FindRunDir for a subcommand: the reason goes to stderr as the program's.
std::optional<RunDirView> FindRunDirOrSay();

struct DoorQuery {
  platform::DoorSocket socket;
  std::optional<platform::console_protocol::DoorHello> hello;
  std::optional<platform::console_protocol::DoorStatus> status;
  std::string problem;  // why there is no status
};

// Every door's hello and state, asked of all at once; a door that does not
// answer within the timeout has its problem set.
std::vector<DoorQuery> QueryDoors(const RunDirView& dir, int timeout_ms = kAnswerTimeoutMs);

// A text for a terminal line: control bytes and bytes above ASCII become
// their CP437 glyphs, so a caller's name never reaches the terminal as a
// control sequence.
std::string Printable(const std::string& cp437);

}  // namespace console

#endif  // PORTICO_CONSOLE_DOORS_H_
