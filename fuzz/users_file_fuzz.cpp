// Feeds any bytes to the PCBoard users-file reader as the users file, the
// record number and the sharing mode taken from the input's first bytes.
// A record that is read and written back untouched leaves the file as it
// was, byte for byte; anything else may fail, but neither crash nor hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/door_run.h"
#include "kit/startup/door_state.h"
#include "kit/startup/users_file.h"
#include "platform/errors.h"
#include "tests/support/kit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint16_t record = input.Word();
  const uint8_t switches = input.Byte();
  const std::string file(input.Rest());

  fuzz::DoorRun run;
  run.dir().Write("USERS", file);
  testing_support::CallerSetup local;
  local.remote = false;
  testing_support::StartCaller(run.machine(), local);
  kit::DoorState& s = kit::TheDoorState();
  s.BbsKind = "PCB14";
  s.UserFilePath = "C:\\USERS";
  s.UserRecord = record;
  s.MultiNode = switches & 1;
  int status = -1;
  try {
    kit::ReadUserRecord(status);
    if (status != -1) return 0;
    kit::WriteUserRecord(status);
  } catch (const platform::DosError&) {
    return 0;
  }
  if (status != -1 || run.dir().Read("USERS") != file) std::abort();
  return 0;
}
