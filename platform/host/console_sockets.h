// The doors' console sockets in the run directory (run_dir.h), as both
// sides see them: the names (`nodeN-PID.sock`), the listing that removes
// stale sockets, the peer check, and a viewer's connection to a door with
// its hello exchanged (docs/console-protocol.md).
//
// A socket is stale when its process is gone or when it refuses a
// connection (a door binds under a temporary name and renames the socket
// into place only once it listens). Whoever finds a stale socket removes it.
#ifndef PORTICO_PLATFORM_HOST_CONSOLE_SOCKETS_H_
#define PORTICO_PLATFORM_HOST_CONSOLE_SOCKETS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_protocol/messages.h"
#include "platform/unique_fd.h"

namespace platform {

struct DoorSocket {
  int node = 0;
  pid_t pid = 0;
  std::string path;
};

std::string DoorSocketName(int node, pid_t pid);
// The node and pid of a socket's file name; nothing for another file.
std::optional<DoorSocket> ParseDoorSocketName(std::string_view name);

// The door sockets of `dir`, by node then pid. Sockets and temporary names
// of processes that are gone are removed on the way.
std::vector<DoorSocket> ListDoorSockets(const std::string& dir);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<PeerCredentials> PeerOf(int fd);

// True when `uid` is `group`'s member in the user database, or has it as
// its primary group.
bool UserInGroup(uid_t uid, gid_t primary, gid_t group);

// "node N (pid P)", for messages.
std::string DoorName(const DoorSocket& socket);

// A viewer's connection to a door.
struct DoorConnection {
  DoorSocket socket;
  UniqueFd fd;
  console_protocol::DoorHello hello;
  bool hello_taken = false;
  console_protocol::MessageDecoder decoder;
};

// Connects to the door (the descriptor then does not block), checks that
// its peer runs as `owner` or root, and sends the hello in `mode`. Nothing,
// with the reason in `problem`, when the door is not there (a stale socket
// is removed) or runs as someone else. A socket gone from its name is
// looked for once under the door's new name (a door renames its socket
// after the node its drop file gives); `moved` marks that second try. A door that closed before the
// hello went out (one refusing this viewer) still gives the connection, so that the reason it sent
// is read.
std::optional<DoorConnection> OpenDoorConnection(const DoorSocket& socket, uid_t owner,
                                                 console_protocol::Mode mode, std::string& problem,
                                                 bool moved = false);

// Takes the door's hello from the front of the first messages read; false
// with the reason when the door refused, closed or spoke something else.
bool TakeHello(DoorConnection& connection, std::vector<console_protocol::Message>& messages,
               std::string& problem);

// OpenDoorConnection, then waits up to `timeout_ms` for the door's hello.
// The messages that came with it are left in `first`.
std::optional<DoorConnection> ConnectToDoor(const DoorSocket& socket, uid_t owner,
                                            console_protocol::Mode mode, int timeout_ms,
                                            std::vector<console_protocol::Message>& first,
                                            std::string& problem);

// Reads what the connection has ready (without blocking) and appends the
// whole messages to `out`. False when the door closed or sent a broken
// stream.
bool ReadMessages(DoorConnection& connection, std::vector<console_protocol::Message>& out);

// Sends one message, waiting up to `timeout_ms` for room. False when the
// door went away or did not take it in time.
bool SendMessage(int fd, const console_protocol::Message& message, int timeout_ms = 1000);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CONSOLE_SOCKETS_H_
