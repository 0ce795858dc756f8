// Feeds any bytes to the kit's display-file routine as the file (and as its
// graphics variant), with the routine's switches and the caller's keys
// (spaces, "More" answers) taken from the input: the file is shown or the
// door closes, never a crash or a hang.
//
// The input: the switches (graphics, pause, press-a-key, ANSI caller), a
// count of caller keys and the keys, then the file. The caller hangs up ten
// seconds after the last key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/door_run.h"
#include "kit/services/display_file.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/scripted_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t switches = input.Byte();
  const std::string keys(input.Take(input.Byte() % 16));
  const std::string file(input.Rest());

  fuzz::DoorRun run;
  run.dir().Write("SCREEN", file);
  if (switches & 1) run.dir().Write("SCREENG", file);
  testing_support::CallerSetup setup;
  setup.ansi = (switches >> 4) & 1;
  testing_support::ScriptedLine* line = testing_support::StartCaller(run.machine(), setup);
  int64_t at = 0;
  for (const char key : keys) {
    at += testing_support::Seconds(0.5);
    line->TypeAt(at, std::string(1, key));
  }
  line->DropCarrierAt(at + testing_support::Seconds(10));

  run.Run([&] {
    kit::DisplayFile("SCREEN", (switches >> 1) & 1, (switches >> 2) & 1, (switches >> 3) & 1);
  });
  return 0;
}
