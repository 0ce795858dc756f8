// portico-console list
#include <cstdio>
#include <ctime>

#include "console/commands.h"
#include "console/doors.h"

namespace console {
namespace {

namespace cp = platform::console_protocol;

// Shows the time alone for anything under 20 hours (72000 seconds) old. As that is less than a
// day, a bare time can't be taken for the same hour of the day before; older times carry their
// date. Zero or less prints as "-".
std::string Since(int64_t since) {
  if (since <= 0) return "-";
  const time_t t = static_cast<time_t>(since);
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  const time_t now = time(nullptr);
  const char* format = now - t < 20 * 3600 ? "%H:%M:%S" : "%Y-%m-%d %H:%M";
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

int ListMain(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "portico-console list: takes no arguments\n");
    return 2;
  }
  auto dir = FindRunDirOrSay();
  if (!dir) return 1;
  const std::vector<DoorQuery> doors = QueryDoors(*dir);
  // No doors is a normal result here and exits with 0, where attach returns 1 for it.
  if (doors.empty()) {
    std::printf("No door is running (run directory %s).\n", dir->path.c_str());
    return 0;
  }
  std::printf("%-5s %-8s %-10s %-24s %-9s %-10s %s\n", "NODE", "PID", "PROGRAM", "CALLER", "STATE",
              "SINCE", "VIEWERS");
  for (const DoorQuery& door : doors) {
    // A door without a status keeps its row, with the reason in place of the remaining columns.
    if (!door.status) {
      std::printf("%-5d %-8d %s\n", door.socket.node, static_cast<int>(door.socket.pid),
                  door.problem.c_str());
      continue;
    }
    const cp::DoorStatus& s = *door.status;
    std::string state = cp::ActivityName(s.activity);
    // The strings made by Printable and Since live until the whole printf call ends, so their
    // c_str pointers hold.
    std::printf("%-5d %-8d %-10s %-24s %-9s %-10s %d\n", door.socket.node,
                static_cast<int>(door.socket.pid), Printable(s.program).c_str(),
                Printable(s.caller.empty() ? "-" : s.caller).c_str(), state.c_str(),
                Since(s.since).c_str(), s.viewers);
  }
  return 0;
}

}  // namespace console
