// BELLHOP: `bellhop CONFIGFILE [KEYWORDS]`, started by the BBS while a
// caller is on line. The host's lines and console are set up from the
// environment; the door itself runs on the machine they bridge to.
#include "door/activity_log.h"
#include "door/door.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
  const std::string command_tail = platform::CommandLine(argc, argv);
  return platform::RunOnHost([&] { door::RunDoor(command_tail); }, door::RecordStartupFailure);
}
