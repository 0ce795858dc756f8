// Feeds any bytes to BELLHOP as its configuration file: the kit's four lines
// (the drop file among them) and the door's nine (the week's paging hours,
// the levels that may force a page), on the PCBoard 14 example
// installation. The door runs as a local call with nobody at the keyboard,
// so each run ends by a start-up message, the schedule's verdict or the
// keyboard limit: never by a crash, a hang or an exception of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "fuzz/support/door_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DoorRun run;
  run.CopyExample("pcboard14");
  run.dir().Write("FUZZ.CFG", std::string(reinterpret_cast<const char*>(data), size));
  run.Run([] { door::RunDoor("C:\\FUZZ.CFG"); });
  return 0;
}
