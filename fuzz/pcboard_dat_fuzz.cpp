// Feeds any bytes to BELLHOP as PCBOARD.DAT, on the PCBoard 14 example
// installation otherwise whole: the users file, the caller log and the
// printer port it names are read and used by a local call with nobody at
// the keyboard. Each run ends by the door's error trap, the schedule's
// verdict or the keyboard limit: never by a crash, a hang or an exception
// of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "fuzz/support/door_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DoorRun run;
  run.CopyExample("pcboard14");
  run.dir().Write("PCB/NODE1/PCBOARD.DAT", std::string(reinterpret_cast<const char*>(data), size));
  run.Run([] { door::RunDoor("C:\\BELLHOP.CFG"); });
  return 0;
}
