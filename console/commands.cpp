/*
 * Holds the one table that ties each subcommand's name and help text to the function that runs it;
 * the usage text and the dispatch in main both walk it, so a new entry reaches both.
 */
#include "console/commands.h"

namespace console {

std::span<const Command> Commands() {
  static constexpr Command kCommands[] = {
      {"list", "", "one line per running door: node, pid, program, caller, state", ListMain},
      {"attach", "[NODE] [--pid PID] [--watch]",
       "show a door's console here and pass the keys (Ctrl-] detaches)", AttachMain},
      {"watch", "", "wait for a page, ring on every ring; SPACE answers, Enter attaches",
       WatchMain},
      {"serve", "[--listen ADDR:PORT] [--origin URL]",
       "the web console: every door in a browser (default 127.0.0.1:8023)", ServeMain},
  };
  return kCommands;
}

}  // namespace console
