// Feeds any keys to the kit's line input, from the caller's line and from
// the sysop's keyboard (F10 chats, the status-bar and time keys among
// them), at any pace: the input ends or the door closes, never a crash or a
// hang, and a line with a maximum length is never longer.
//
// The input: the mode (0, 1 or 5), the maximum length (-1 to 80), the
// caller's switches (remote, ANSI) and colour, then keys: FEh and a scan
// code is an extended key of the sysop's, FDh and a byte a plain one, FCh
// and a count a pause of that many seconds; any other byte comes from the
// caller (from the sysop in a local call). A remote caller hangs up a
// second after the last key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/door_run.h"
#include "kit/services/input.h"
#include "kit/startup/door_state.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/scripted_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  static constexpr int kModes[] = {0, 1, 5};
  const int mode = kModes[input.Byte() % 3];
  const int max_length = input.Byte() % 82 - 1;
  const uint8_t switches = input.Byte();
  const bool remote = switches & 1;
  const int colour = (switches >> 2) & 15;

  fuzz::DoorRun run;
  testing_support::CallerSetup setup;
  setup.remote = remote;
  setup.baud = remote ? 2400 : 1;
  setup.ansi = (switches >> 1) & 1;
  testing_support::ScriptedLine* line = testing_support::StartCaller(run.machine(), setup);

  int64_t at = 0;
  while (!input.empty()) {
    const uint8_t b = input.Byte();
    if (b == 0xFE) {
      run.keyboard().Press(testing_support::ExtendedKey(input.Byte()), at);
    } else if (b == 0xFD) {
      run.keyboard().Press(std::string(1, static_cast<char>(input.Byte())), at);
    } else if (b == 0xFC) {
      at += testing_support::Seconds(input.Byte());
    } else if (line) {
      line->TypeAt(at, std::string(1, static_cast<char>(b)));
    } else {
      run.keyboard().Press(std::string(1, static_cast<char>(b)), at);
    }
    at += testing_support::Seconds(0.02);
  }
  if (line) line->DropCarrierAt(at + testing_support::Seconds(1));

  const bool returned =
      run.Run([&] { kit::InputLine("Why do you page? ", mode, max_length, colour); });
  if (returned && max_length > 0 &&
      kit::TheDoorState().InputText.size() > static_cast<size_t>(max_length))
    std::abort();
  return 0;
}
