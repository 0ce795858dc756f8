// Feeds any bytes to the DOS console's ANSI interpreter: it must neither
// crash nor hang, and the cursor must stay on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bios/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Screen screen;
  platform::AnsiInterpreter ansi(screen, [] {});
  for (size_t i = 0; i < size; ++i) {
    ansi.Put(data[i]);
    if (screen.cursor_row < 0 || screen.cursor_row >= platform::Screen::kRows ||
        screen.cursor_col < 0 || screen.cursor_col >= platform::Screen::kCols)
      std::abort();
  }
  return 0;
}
