// portico-console attach [NODE] [--pid PID] [--watch]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/commands.h"
#include "console/doors.h"
#include "console/session.h"

namespace console {
namespace {

namespace cp = platform::console_protocol;

// Accepts a word only when strtol consumes all of it: "12" gives 12, while "12x" stops at the x
// and "-5" is negative, so both give nothing. The empty word needs its own test, because strtol
// leaves `end` on the terminator there too.
std::optional<long> Number(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

// The door the words ask for; nothing after saying why.
std::optional<platform::DoorSocket> Choose(const RunDirView& dir, std::optional<long> node,
                                           std::optional<long> pid) {
  const std::vector<DoorQuery> doors = QueryDoors(dir);
  if (doors.empty()) {
    std::fprintf(stderr, "portico-console: no door is running (run directory %s)\n",
                 dir.path.c_str());
    return std::nullopt;
  }
  // These point into `doors`, which stays unchanged until the function returns.
  std::vector<const DoorQuery*> matches;
  for (const DoorQuery& door : doors) {
    // With both a pid and a node given, a door has to match both.
    if (pid && door.socket.pid != *pid) continue;
    if (node && door.socket.node != *node) continue;
    matches.push_back(&door);
  }
  if (!node && !pid && matches.size() > 1) {
    // Without a node: the ringing one, when one rings.
    std::vector<const DoorQuery*> ringing;
    for (const DoorQuery* door : matches) {
      if (door->status && door->status->activity == cp::Activity::kRinging) {
        ringing.push_back(door);
      }
    }
    // With no door ringing, or two or more, the full set of matches stays and the caller gets the
    // list to choose from.
    if (ringing.size() == 1) matches = ringing;
  }
  // At least one door exists here, so an empty result means a filter removed them all. Without a
  // pid that filter was the node, which is why `*node` holds a value in the else branch.
  if (matches.empty()) {
    if (pid) {
      std::fprintf(stderr, "portico-console: no door with pid %ld\n", *pid);
    } else {
      std::fprintf(stderr, "portico-console: no door on node %ld\n", *node);
    }
    return std::nullopt;
  }
  if (matches.size() > 1) {
    std::fprintf(stderr, "portico-console: %zu doors are running%s; name one:\n", matches.size(),
                 node ? " on that node" : "");
    for (const DoorQuery* door : matches) {
      std::fprintf(stderr, "  node %d  --pid %d\n", door->socket.node,
                   static_cast<int>(door->socket.pid));
    }
    return std::nullopt;
  }
  // Tested only once one door is left, so a door that doesn't answer can't block attaching to
  // another one.
  if (!matches.front()->status) {
    std::fprintf(stderr, "portico-console: %s\n", matches.front()->problem.c_str());
    return std::nullopt;
  }
  return matches.front()->socket;
}

}  // namespace

int AttachMain(const std::vector<std::string>& args) {
  std::optional<long> node;
  std::optional<long> pid;
  SessionOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--watch") {
      options.read_only = true;
    } else if (arg == "--pid" && i + 1 < args.size()) {
      // Takes the next word as well. A `--pid` at the very end fails the length test above, isn't
      // a number either, and ends as an unexpected word.
      pid = Number(args[++i]);
      if (!pid) {
        std::fprintf(stderr, "portico-console attach: --pid takes a process id\n");
        return 2;
      }
    } else if (!node && (node = Number(arg))) {
      // Only the first number becomes the node; a second one finds `node` set and is reported as
      // unexpected.
      continue;
    } else {
      std::fprintf(stderr,
                   "portico-console attach: unexpected \"%s\"; use attach [NODE] [--pid PID] "
                   "[--watch]\n",
                   arg.c_str());
      return 2;
    }
  }
  auto dir = FindRunDirOrSay();
  if (!dir) return 1;
  auto door = Choose(*dir, node, pid);
  if (!door) return 1;
  std::string message;
  const SessionEnd end = RunSession(*dir, *door, options, message);
  std::fprintf(end == SessionEnd::kFailed ? stderr : stdout, "portico-console: %s\n",
               message.c_str());
  // A failed session gives 1, as do a missing door and an unusable run directory; bad words gave 2
  // earlier.
  return end == SessionEnd::kFailed ? 1 : 0;
}

}  // namespace console
