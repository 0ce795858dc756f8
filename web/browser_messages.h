// What the web console's page and server say to each other over the
// WebSocket, as text messages.
//
// The page sends one command per message:
//   view PID          show this door's screen (the one viewed before is left)
//   leave             show no screen
//   keys PID BYTES    BYTES as typed on the door's local keyboard (the same
//                     terminal sequences a sysop's xterm sends)
//   answer PID        answer the door's page (SPACE, as the sysop answers)
// The server sends JSON objects, told apart by "type": "hello" (the
// session's role), "nodes" (every door), "screen" (escape sequences for the
// viewed door's screen, "full" when they draw all of it) and "gone" (the
// viewed door ended).
#ifndef PORTICO_WEB_BROWSER_MESSAGES_H_
#define PORTICO_WEB_BROWSER_MESSAGES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PageCommand {
  enum class Kind { kView, kLeave, kKeys, kAnswer };
  Kind kind = Kind::kLeave;
  int pid = 0;
  std::string keys;
};

// A page's message, or nothing when it is none of the above.
std::optional<PageCommand> ParsePageCommand(std::string_view text);

// A door as the pages list it; texts are UTF-8.
struct DoorEntry {
  int pid = 0;
  int node = 0;
  std::string program;
  std::string caller;
  std::string bbs;
  std::string state;   // waiting, ringing, chat, ended
  std::string reason;  // the caller's reason for a page, while ringing
  int minutes_left = 0;
  int rings = 0;  // rings of the current page
  int viewers = 0;
  bool operator==(const DoorEntry&) const = default;
};

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become
// U+FFFD, so the message is always valid text.
std::string JsonString(std::string_view text);

std::string HelloMessage(bool read_only);
std::string NodesMessage(const std::vector<DoorEntry>& doors);
std::string ScreenMessage(int pid, bool full, std::string_view escapes);
std::string GoneMessage(int pid);

}  // namespace web

#endif  // PORTICO_WEB_BROWSER_MESSAGES_H_
